/*
 * Wraps one render device for a scene manager: it makes or takes the device, builds the swap-chain
 * windows, forwards viewport, fog, light and target state, and carries the device through loss,
 * reset and display changes. Every draw ends in DrawOperation, which sets the render state, the
 * shader constants, the matrices or vertex declaration and the program's pass, then calls DrawOnce
 * once per repeat and FinishRenderOperation to unbind. Host primitives reach it through
 * DrawUserPrimitive, either from a vertex record or copied into a staging buffer and drawn from
 * memory. Draws do nothing outside BeginScene/EndScene or without a device. Init must come before
 * drawing, OnLostDevice before OnResetDevice, and ReleaseResources destroys the windows before the
 * device they live on.
 */
#include "Pipeline/RenderSystem.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Core/DeviceCaps.h"
#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/SectionGuard.h"
#include "Core/SystemReports.h"
#include "Core/CollectionDeferral.h"
#include "Core/threadmng.h"
#include "Device/ClearRecord.h"
#include "Device/HardwareBufferManager.h"
#include "Device/RenderCodes.h"
#include "Device/RenderDevice.h"
#include "Device/RenderOperation.h"
#include "Device/RenderResourceRegistry.h"
#include "Device/RenderWindow.h"
#include "Device/d3d9/GraphicsAPIManagerD3D9.h"
#include "Device/d3d9/OcclusionQueryD3D9.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/VertexBufferByFormat.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/LegacyShaderCompiler.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Material/RenderState.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/ZelShaderConstFiller.h"
#include "Entity/Texture/TextureManager.h"
#include "Math/MathUtil.h"
#include "Math/MatrixBuilders.h"
#include "Pipeline/DebugDraw.h"
#include "Platform/Win32/Win32Sync.h"
#include "Platform/Win32/Win32Time.h"

namespace Zel {

namespace {

// Source tag printed with __LINE__ in Init's trace lines, so a log shows how far start-up got.
constexpr const char* kRenderSystemSource = "Engine/Render/RenderSystem";

// Milliseconds from the performance counter; a zero frequency gives 0.0 instead of a division by
// zero. Used only for timing logs and for the present time.
double NowMs() {
    LARGE_INTEGER count{}, frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart ? double(count.QuadPart) * 1000.0 / double(frequency.QuadPart) : 0.0;
}

// Default wait stored in displayChangeWait_ by the constructor; ChangeDisplay calls it only when
// that pointer is set.
void SleepWait(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

// Exact compare of every field and all four colour components: any difference, however small,
// counts as a change, and SetFog skips the device call only when all are equal.
bool SameFog(const FogRecord& a, const FogRecord& b) {
    return a.mode == b.mode && a.start == b.start && a.end == b.end && a.density == b.density &&
           std::equal(a.colour, a.colour + 4, b.colour);
}

// The device's own window and targets after a reset or mode switch come from the windows; the
// display change waits this long for the device to settle.
constexpr std::uint32_t kDisplayChangeWaitMs = 200;

}  // namespace

// owner may be null; every later use of owner_ checks it first.
RenderSystem::RenderSystem(SceneManager* owner) : owner_(owner), displayChangeWait_(&SleepWait) {}

// Releases only when something was owned or the staging buffer exists, so a system that never ran
// Init touches no manager on deletion.
RenderSystem::~RenderSystem() {
    if (ownsDevice_ || !ownedWindows_.empty() || ownedCompiler_ || staging_)
        ReleaseResources();
}

// Heap-made: the matching end is Destroy, which detaches from the owner and deletes the object.
IRenderSystem* RenderSystem::Make(SceneManager* owner) {
    return new RenderSystem(owner);
}

void RenderSystem::MakeLookAtMatrix(const float* eye, const float* target, const float* up,
                                    float* out) const {
    BuildLookAtRH(eye, target, up, out);
}

void RenderSystem::MakePerspectiveMatrix(float fovDegrees, float aspect, float nearClip,
                                         float farClip, float* out) const {
    BuildPerspectiveFovRH(fovDegrees, aspect, nearClip, farClip, out);
}

// Goes through MakePerspectiveMatrix, so a camera's projection and a hand-built one come from the
// same right-handed builder.
void RenderSystem::MakeProjectionFromCamera(const Camera& camera, float* out) const {
    MakePerspectiveMatrix(camera.GetFOV(), camera.GetAspectRatio(), camera.GetNearClip(),
                          camera.GetFarClip(), out);
}

// View built from the camera's world position and orientation, not its local ones.
void RenderSystem::MakeViewFromCamera(Camera& camera, float* out) const {
    Frustum::BuildView(camera.GetWorldPosition(), camera.GetWorldOrientation(), out);
}

// Also called with null during teardown and after a failed device Init; the buffer and program
// managers are rebound in the same call so they never point at another device than this one.
void RenderSystem::SetRenderDevice(RenderDevice* device) {
    // The queries belong to the device they came from.
    if (device != device_)
        ReleaseQueries();
    device_ = device;
    if (HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager))
        buffers->SetRenderDevice(device);
    if (GpuProgramManager* programs = Globals::Find(&Globals::GetGpuProgramManager))
        programs->SetDeviceBinding(device);
}

// Ignores null and a window already listed, so the loss and reset loops visit each window exactly
// once.
void RenderSystem::AddRenderWindow(RenderWindow* window) {
    if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

// Removes every copy and clears the active window if it was this one, so Present then skips;
// ownedWindows_ and mainWindow_ are left as they are.
void RenderSystem::RemoveRenderWindow(RenderWindow* window) {
    std::erase(windows_, window);
    if (activeWindow_ == window)
        activeWindow_ = nullptr;
}

// ---- The device's target slots (render-target block).

RenderTarget* RenderSystem::GetRenderTarget(std::uint32_t index) const {
    // The target-slot calls forward to the device and give null or do nothing when there is none.
    return device_ ? device_->GetRenderTarget(index) : nullptr;
}

void RenderSystem::SetRenderTarget(std::uint32_t index, RenderTarget* target) {
    if (device_)
        device_->SetRenderTarget(index, target);
}

RenderTarget* RenderSystem::GetDepthStencilSurface() const {
    return device_ ? device_->GetDepthStencilSurface() : nullptr;
}

void RenderSystem::SetDepthStencilSurface(RenderTarget* target) {
    if (device_)
        device_->SetDepthStencilSurface(target);
}

// Without a device it returns before reading rgba; otherwise rgba must point to four floats,
// copied with depth, stencil and flags into one ClearRecord.
void RenderSystem::Clear(std::uint32_t flags, const float* rgba, float depth,
                         std::uint32_t stencil) {
    if (!device_)
        return;
    ClearRecord record;
    record.flags = flags;
    for (int i = 0; i < 4; ++i) record.colour[i] = rgba[i];
    record.depth = depth;
    record.stencil = stencil;
    device_->Clear(record);
}

// ---- Start-up and shutdown

bool RenderSystem::Init(const DisplaySettings& settings) {
    // start is only kept for timing; the compiler and constant filler are made once and reused by
    // a second Init.
    const double start = NowMs();
    LogTyped(LOG_ENGINE_INIT, "fn=%s[%d]", kRenderSystemSource, __LINE__);
    windowHandle_ = settings.window;
    windowed_ = settings.windowed;

    const double compilerStart = NowMs();
    // On a repeated Init the owned compiler and filler are kept and only the borrowed pointers are
    // set again.
    if (!ownedCompiler_) {
        ownedCompiler_ = std::make_unique<LegacyShaderCompiler>();
        ownedFiller_ = std::make_unique<ZelShaderConstFiller>();
    }
    shaderCompiler_ = ownedCompiler_.get();
    constFiller_ = ownedFiller_.get();
    LogTyped(LOG_ENGINE_INIT, "\t创建Shader编译器耗时：%5.2f ms", NowMs() - compilerStart);

    displaySettings_ = settings;
    requested_ = settings;
    // The machine's power and form reports go with the device's start-up report.
    LogBatteryStatus();
    LogChassisType();

    // A device given earlier through SetRenderDevice is used as it is and not owned; only one made
    // here sets ownsDevice_, which decides whether teardown destroys it.
    if (!device_) {
        GraphicsAPIManagerD3D9* maker = Globals::Find(&Globals::GetGraphicsAPIManager);
        device_ = maker ? maker->NewRenderDevice() : nullptr;
        ownsDevice_ = device_ != nullptr;
    }
    if (!device_) {
        ReportError("创建渲染设备失败！Creating RenderDevice Failed");
        return false;
    }
    LogTyped(LOG_ENGINE_INIT, "fn=%s[%d]", kRenderSystemSource, __LINE__);
    // The managers are bound to the device before its Init, so a failed Init must unbind them
    // again.
    SetRenderDevice(device_);

    const double deviceStart = NowMs();
    // On failure the managers let go first, the device is destroyed only when this system made it,
    // and device_ is already null from SetRenderDevice(nullptr), so Init returns false.
    if (!device_->Init(settings)) {
        ReportError("创建渲染设备失败！Creating RenderDevice Failed");
        RenderDevice* failed = device_;
        SetRenderDevice(nullptr);
        if (ownsDevice_)
            failed->Destroy();
        ownsDevice_ = false;
        return false;
    }
    // The texture manager receives a device only when it is the D3D9 one, with its native device
    // beside it.
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        if (auto* d3d9 = dynamic_cast<RenderDeviceD3D9*>(device_))
            textures->SetDevice(d3d9->GetD3DDevice(), device_);
    if (DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps))
        device_->ReportCaps(*caps, settings);
    // Both the reported figure and the cache that GetAvailableTextureMemory refreshes start from
    // this first query.
    textureMemory_ = textureMemoryCache_ = device_->GetAvailableTextureMem();
    LogTyped(LOG_ENGINE_INIT, "\tCreateRenderDevice耗时：%5.2f ms", NowMs() - deviceStart);
    auxRenderer_ = std::make_unique<AuxRenderImpl>(device_);
    LogTyped(LOG_ENGINE_INIT, "fn=%s[%d]", kRenderSystemSource, __LINE__);
    // The result is not checked: a failed main window leaves mainWindow_ null and Init still
    // returns true, after which a full-screen CreateRenderWindow call makes the main window.
    CreateMainWindow();
    (void)start;
    return device_ != nullptr;
}

// The window handle is passed both as owner and as HWND, at the size in displaySettings_; on
// failure the new window is destroyed and no member changes.
bool RenderSystem::CreateMainWindow() {
    GraphicsAPIManagerD3D9* maker = Globals::Find(&Globals::GetGraphicsAPIManager);
    RenderWindow* window = maker ? maker->NewRenderWindow(this, MP_DEFAULT, device_) : nullptr;
    if (!window || !window->CreateSwapChain(windowHandle_, static_cast<HWND>(windowHandle_),
                                            displaySettings_.width, displaySettings_.height, 1)) {
        LogTyped(LOG_ENGINE_INIT, "RenderWindow创建失败，可能是内存不足！");
        if (window)
            window->Destroy();
        return false;
    }
    // On success the window is listed, owned, made main and active, and the viewport covers all of
    // it.
    AddRenderWindow(window);
    ownedWindows_.push_back(window);
    mainWindow_ = window;
    activeWindow_ = window;
    SetViewport(0, 0, displaySettings_.width, displaySettings_.height);
    return true;
}

// In full-screen mode with no main window yet, the first call becomes the main window and its size
// overwrites displaySettings_; otherwise it adds a further owned swap-chain window that is not
// made active.
RenderWindow* RenderSystem::CreateRenderWindow(void* windowHandle, std::uint32_t width,
                                               std::uint32_t height) {
    if (!windowed_ && !mainWindow_ && device_) {
        windowHandle_ = windowHandle;
        displaySettings_.width = width;
        displaySettings_.height = height;
        return CreateMainWindow() ? mainWindow_ : nullptr;
    }
    if (!device_)
        return nullptr;
    GraphicsAPIManagerD3D9* maker = Globals::Find(&Globals::GetGraphicsAPIManager);
    RenderWindow* window = maker ? maker->NewRenderWindow(this, MP_DEFAULT, device_) : nullptr;
    if (!window)
        return nullptr;
    if (!window->CreateSwapChain(windowHandle, static_cast<HWND>(windowHandle), width, height, 1)) {
        window->Destroy();
        return nullptr;
    }
    AddRenderWindow(window);
    ownedWindows_.push_back(window);
    return window;
}

// Both out-pointers must be valid; the main window's size wins over the settings once it exists.
void RenderSystem::GetBackBufferSize(std::uint32_t* width, std::uint32_t* height) const {
    *width = mainWindow_ ? mainWindow_->GetWidth() : displaySettings_.width;
    *height = mainWindow_ ? mainWindow_->GetHeight() : displaySettings_.height;
}

// Both query slots are cleared even when the device is not D3D9, in which case nothing is handed
// back to a device.
void RenderSystem::ReleaseQueries() {
    auto* device = dynamic_cast<RenderDeviceD3D9*>(device_);
    for (OcclusionQueryD3D9** query : {&query_, &drawQuery_}) {
        if (*query && device)
            device->ReleaseOcclusionQuery(*query);
        *query = nullptr;
    }
}

// Detaches from the owner only if the owner still points at this system; after delete the caller's
// pointer must not be used, and the destructor runs ReleaseResources when anything is owned.
void RenderSystem::Destroy() {
    ReleaseQueries();
    if (owner_ && owner_->GetRenderSystem() == this)
        owner_->SetRenderSystem(nullptr);
    delete this;
}

void RenderSystem::ReleaseResources() {
    ReleaseQueries();
    // Its targets are device objects and its light a scene object: both go while the managers
    // are there.
    colorStylized_.Release();
    // The render images are dropped before the device goes.
    for (auto& image : renderImages_) image = nullptr;
    // Windows first: their targets are device objects the texture manager counts.
    std::vector<RenderWindow*> windows;
    // Swapped into a local, so ownedWindows_ is already empty while each window is destroyed and a
    // later call or the destructor's check finds nothing to destroy twice.
    windows.swap(ownedWindows_);
    for (RenderWindow* window : windows) window->Destroy();
    mainWindow_ = nullptr;
    activeWindow_ = nullptr;
    // The host-primitive staging buffer is freed; BuildUserVertices makes it again on next use.
    staging_.reset();
    if (RenderDevice* device = device_) {
        // Every device object the managers still hold lets go of the device while it exists:
        // a texture, buffer or declaration released after it would reach a freed device.
        if (RenderResourceRegistry* registry = Globals::Find(&Globals::GetRenderResourceRegistry))
            registry->NotifyDeviceLost();
        device->ReleaseDebugDrawResources();
        SetRenderDevice(nullptr);
        if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager)) {
            // Render targets clear their slots on the device when they die: they forget it now.
            textures->DetachRenderTargets();
            if (textures->GetRenderDevice() == device)
                textures->SetDevice(nullptr, nullptr);
        }
        // A device handed in from outside is unbound here but not destroyed.
        if (ownsDevice_)
            device->Destroy();
    }
    device_ = nullptr;
    ownsDevice_ = false;
    // A compiler or filler set from elsewhere stays; only pointers to the owned ones are cleared
    // before those are freed.
    if (shaderCompiler_ == ownedCompiler_.get())
        shaderCompiler_ = nullptr;
    if (constFiller_ == ownedFiller_.get())
        constFiller_ = nullptr;
    ownedCompiler_.reset();
    ownedFiller_.reset();
    // The host may still hold the debug drawing once the renderer is deleted: having let go of
    // it, the drawing stays for the host until the library's unload deletes it.
    if (auxRenderer_ && auxRenderer_->HasLetGoOfRenderer())
        (void)auxRenderer_.release();
    auxRenderer_.reset();
}

// ---- Frame

void RenderSystem::BeginScene() {
    // A second BeginScene inside a scene does nothing, which lets DrawFullScreenPass open a scene
    // only when none is open.
    if (inScene_ || !device_)
        return;
    device_->BeginScene();
    inScene_ = true;
}

// The auxiliary renderer's queued draws are flushed before the device's EndScene, so they still
// land inside the scene.
void RenderSystem::EndScene() {
    if (!inScene_)
        return;
    if (auxRenderer_)
        auxRenderer_->Flush();
    if (device_)
        device_->EndScene();
    inScene_ = false;
}

// Times only the active window's present; with no active window the stored time is near zero. The
// owner is handed the same figure.
void RenderSystem::Present() {
    const double start = NowMs();
    if (activeWindow_)
        activeWindow_->Present();
    lastPresentMs_ = float(NowMs() - start);
    if (owner_)
        owner_->SetLastPresentTime(lastPresentMs_);
}

// ---- Loss, reset and display settings

void RenderSystem::OnLostDevice() {
    // The loss and the reset walk the managers' lists of device objects, which a loading step
    // appends to as it makes buffers and textures on the device: never beside a step.
    SectionGuard guard(*threadmng::GetInstance()->GetLock(threadmng::kMainLock));
    // Order: the flag, then every registered device object, the stylized colour targets, then each
    // window's own device objects.
    deviceLost_ = true;
    if (RenderResourceRegistry* registry = Globals::Find(&Globals::GetRenderResourceRegistry))
        registry->NotifyDeviceLost();
    colorStylized_.ReleaseRenderTargets();
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        LogTyped(LOG_ENGINE_INIT, "OnLostDevice Begin,窗口Index=%d", int(i));
        windows_[i]->ReleaseDeviceObjects();
        LogTyped(LOG_ENGINE_INIT, "OnLostDevice End");
    }
}

// deviceLost_ is cleared even when the reset fails; a failed reset returns before anything is
// rebuilt. Without a device the reset is skipped and the rebuild still runs.
void RenderSystem::OnResetDevice() {
    SectionGuard guard(*threadmng::GetInstance()->GetLock(threadmng::kMainLock));
    deviceLost_ = false;
    if (device_) {
        LogTyped(LOG_ENGINE_INIT, "D3D Device Reset Begin");
        const bool reset = device_->ResetDevice(displaySettings_);
        LogTyped(LOG_ENGINE_INIT, "D3D Device Reset End");
        if (!reset)
            return;
    }
    colorStylized_.CreateRenderTargets();
    if (RenderResourceRegistry* registry = Globals::Find(&Globals::GetRenderResourceRegistry))
        registry->NotifyDeviceReset();
    // Each window is activated to rebuild it; the frames then go on to the one the host had.
    RenderWindow* const active = activeWindow_;
    // After this loop the last listed window is active; re-activating the saved one restores the
    // host's choice, only if it is still registered.
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        LogTyped(LOG_ENGINE_INIT, "OnResetDevice,Activeate Begin,窗口Index=%d", int(i));
        windows_[i]->RecreateDeviceObjects();
        windows_[i]->Activate();
        LogTyped(LOG_ENGINE_INIT, "OnResetDevice,Activeate End");
    }
    if (active && std::find(windows_.begin(), windows_.end(), active) != windows_.end())
        active->Activate();
    // A hook may add or remove hooks: walk a copy.
    const auto hooks = recreateHooks_;
    for (const auto& [hook, object] : hooks) hook(object);
}

// Null hooks are ignored; the same pair added twice is called twice.
void RenderSystem::AddRecreateHook(RecreateHook hook, void* object) {
    if (hook)
        recreateHooks_.emplace_back(hook, object);
}

// Removes every hook registered with this object, whatever the hook.
void RenderSystem::RemoveRecreateHook(void* object) {
    std::erase_if(recreateHooks_, [object](const auto& entry) { return entry.second == object; });
}

// Order: loss, a 200 ms wait, the main window resized, reset, then the viewport sent. Example: a
// 800 × 600 main window with settings of 1024 × 768 is resized, viewport_ becomes {0, 0, 1024,
// 768} before the reset, and SetViewport hands it to the device after.
void RenderSystem::ChangeDisplay() {
    OnLostDevice();
    if (displayChangeWait_)
        displayChangeWait_(kDisplayChangeWaitMs);
    // The main window's swap chain is made again at the display's size with the others; as
    // after a resize, the viewport then covers the window.
    const bool resized = mainWindow_ && (mainWindow_->GetWidth() != displaySettings_.width ||
                                         mainWindow_->GetHeight() != displaySettings_.height);
    if (resized) {
        mainWindow_->SetSize(displaySettings_.width, displaySettings_.height);
        // The full-screen targets the reset makes again take the viewport's size: the new one.
        viewport_ = ViewportRect{0, 0, displaySettings_.width, displaySettings_.height};
    }
    OnResetDevice();
    if (resized)
        SetViewport(0, 0, displaySettings_.width, displaySettings_.height);
}

// Window handle, mode and size are taken from the settings; for example width 0 with a main window
// of 1280 × 720 keeps 1280 × 720 in both displaySettings_ and requested_.
void RenderSystem::ResetDevice(const DisplaySettings& settings) {
    windowHandle_ = settings.window;
    windowed_ = settings.windowed;
    requested_ = settings;
    displaySettings_ = settings;
    // The main window draws into a swap chain of its own: it is made again at the mode's size,
    // so that the back buffer size, the viewport and the frames presented are the device's. A
    // mode without a size keeps the window's.
    if (mainWindow_ && (settings.width == 0 || settings.height == 0)) {
        displaySettings_.width = requested_.width = mainWindow_->GetWidth();
        displaySettings_.height = requested_.height = mainWindow_->GetHeight();
    }
    ChangeDisplay();
}

void RenderSystem::ApplyDisplaySettings() {
    // Does nothing unless a change is pending.
    if (!IsDisplayChangePending())
        return;
    // The requested size is replaced by the main window's current size, so only the other
    // requested fields (such as anti-aliasing) change the device.
    if (mainWindow_) {
        requested_.width = mainWindow_->GetWidth();
        requested_.height = mainWindow_->GetHeight();
    }
    displaySettings_ = requested_;
    ChangeDisplay();
}

// windowed_ holds 0 or 1 and is compared with the same encoding; switching to the mode already set
// does nothing.
void RenderSystem::ChangeWindowMode(bool windowed) {
    const std::uint8_t mode = windowed ? 1 : 0;
    if (mode == windowed_)
        return;
    LogTyped(LOG_ENGINE_INIT, "Change Window Mode to : %d", int(mode));
    windowed_ = mode;
    // The device objects are released before the main window is resized, and displaySettings_ gets
    // the new mode before the reset reads it.
    OnLostDevice();
    if (mainWindow_)
        mainWindow_->ResizeWindowedEx(displaySettings_.width, displaySettings_.height, windowed, 0);
    displaySettings_.windowed = mode;
    OnResetDevice();
}

// Clears the hold and goes windowed; the settings are marked windowed even when ChangeWindowMode
// returned early.
void RenderSystem::RestoreWindowMode() {
    windowModeHold_ = 0;
    ChangeWindowMode(true);
    displaySettings_.windowed = 1;
}

// mode is tested as bits against the caps mask, so 0 always fails. It is only stored in requested_
// and reaches the device at the next ApplyDisplaySettings.
bool RenderSystem::SetAntiAliasing(std::uint32_t mode) {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    if (!caps || (caps->multisampleMask & mode) == 0) {
        LogTyped(LOG_ENGINE_INIT, "设备不支持抗锯齿，无法完成设置！");
        return false;
    }
    requested_.antialiasMode = mode;
    return true;
}

// Same bit test against the anisotropy mask; the level is stored directly with no device call.
bool RenderSystem::SetAnisotropy(std::uint32_t level) {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    if (!caps || (caps->anisotropyMask & level) == 0) {
        LogTyped(LOG_ENGINE_INIT, "设备不支持各向异性过滤，无法完成设置！");
        return false;
    }
    anisotropy_ = level;
    return true;
}

// Without a device it returns the last figure read.
std::uint32_t RenderSystem::GetAvailableTextureMemory() {
    if (device_)
        textureMemoryCache_ = device_->GetAvailableTextureMem();
    return textureMemoryCache_;
}

// ---- State forwarded to the device

void RenderSystem::SetFog(const FogRecord& fog) {
    // The device is called only when the record differs from the stored one.
    if (SameFog(fog, fog_))
        return;
    fog_ = fog;
    if (device_)
        device_->SetFog(fog_);
}

// Sends the stored fog unconditionally, for use after DisableFog or another state change;
// DisableFog leaves fog_ as it is, so this restores it.
void RenderSystem::ApplyFog() {
    if (device_)
        device_->SetFog(fog_);
}

void RenderSystem::DisableFog() {
    if (device_)
        device_->DisableFog();
}

void RenderSystem::SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height) {
    // Stored even without a device, so a later reset or resize path can rely on viewport_.
    viewport_ = ViewportRect{x, y, width, height};
    if (device_)
        device_->SetViewport(viewport_);
}

void RenderSystem::SetLight(const Light* light, const DeviceLight* state) {
    light_ = light;
    if (device_)
        device_->SetLight(light, state);
}

void RenderSystem::SetWireframeMode(bool on) {
    if (device_)
        device_->SetWireframe(on);
}

void RenderSystem::RestoreDefaultRenderTargets() {
    if (device_)
        device_->RestoreRenderTargets();
}

void RenderSystem::MakeOrthoOffCenterMatrix(float left, float right, float bottom, float top,
                                            float nearClip, float farClip, float* out) const {
    if (device_)
        device_->OrthoOffCenterRH(left, right, bottom, top, nearClip, farClip, out);
}

void RenderSystem::MakeOrthoMatrix(float width, float height, float nearClip, float farClip,
                                   float* out) const {
    if (device_)
        device_->OrthoRH(width, height, nearClip, farClip, out);
}

// Without a device out receives the identity matrix.
void RenderSystem::GetDeviceMatrix(float* out) const {
    if (device_)
        device_->GetViewportMatrix(out);
    else
        std::memcpy(out, kIdentityMatrix, sizeof kIdentityMatrix);
}

std::uint32_t RenderSystem::GetDeviceState() const {
    return device_ ? device_->GetDeviceState() : 0;
}

// ---- Occlusion queries

std::uint32_t RenderSystem::PollQueryResult(Query& query) {
    // At most kMaxQueryPolls tries; the warning is logged once per process because the flag is a
    // function-local static.
    std::uint32_t pixels = 0;
    for (std::uint32_t poll = 0; poll < kMaxQueryPolls; ++poll)
        if (query.GetResult(&pixels, sizeof pixels))
            return pixels;
    // A driver that never answers must not hang the frame: the object counts as visible.
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogTyped(LOG_ENGINE_INIT, "Occlusion query gave no result after %u polls", kMaxQueryPolls);
    }
    return 0xFFFFFFFFu;
}

// Ends the pending query and reads it; at least 5 pixels marks lastQueried_ visible, fewer leave
// visible_ at its earlier value. A timed-out poll gives 0xFFFFFFFF and so also marks it visible.
void RenderSystem::ReadQuery() {
    query_->End();
    const std::uint32_t pixels = PollQueryResult(*query_);
    if (pixels >= 5)
        visible_ = lastQueried_;
}

// One query object is reused: a query still begun is read first, so each object's count is read
// before the next object's begins.
void RenderSystem::BeginPixelCountQuery(std::intptr_t object) {
    auto* device = dynamic_cast<RenderDeviceD3D9*>(device_);
    if (!query_ && device)
        query_ = device->AcquireOcclusionQuery();
    if (!query_)
        return;
    if (query_->GetState() == OcclusionQueryD3D9::STATE_BEGUN)
        ReadQuery();
    lastQueried_ = object;
    query_->Begin();
}

// -1 when no query is pending; otherwise the result may name an earlier object if this one drew
// fewer than 5 pixels.
std::intptr_t RenderSystem::GetVisibleQueryObject() {
    if (!query_ || query_->GetState() != OcclusionQueryD3D9::STATE_BEGUN)
        return -1;
    ReadQuery();
    return visible_;
}

// ---- Host primitives

std::uint32_t RenderSystem::ComputeUserVertexFormat(const UserPrimitive& primitive,
                                                    std::uint32_t* stride) const {
    std::uint32_t flags = VF_POSITION;
    *stride = 12;
    if (primitive.normalOffset) {
        flags |= VF_NORMAL;
        *stride += 12;
    }
    if (primitive.uv0Offset) {
        flags |= VF_TEXCOORD0;
        *stride += 8;
    }
    if (primitive.uv1Offset) {
        flags |= VF_TEXCOORD1;
        *stride += 8;
    }
    if (primitive.colourOffset) {
        const bool fixedFunction = device_ && device_->GetFixedFunctionMode() != MODE_SHADER;
        flags |= fixedFunction ? VF_DIFFUSE : VF_COLOUR;
        *stride += fixedFunction ? 4 : 16;
    }
    return flags;
}

// The staging buffer is made once at kStagingBytes; the size check multiplies in 64 bits so a huge
// count cannot wrap past it.
bool RenderSystem::BuildUserVertices(const UserPrimitive& primitive, std::uint32_t stride,
                                     std::uint32_t flags) {
    if (!staging_)
        staging_ = std::make_unique<std::uint8_t[]>(kStagingBytes);
    if (std::uint64_t(primitive.vertexCount) * stride > kStagingBytes) {
        LogTyped(LOG_ENGINE_INIT,
                 "DrawUserPrimitive: %u vertices of %u bytes exceed the %u-byte "
                 "vertex buffer",
                 primitive.vertexCount, stride, kStagingBytes);
        return false;
    }
    // A source stride of 0 is read as 12 bytes, positions only.
    const std::size_t sourceStride = primitive.sourceStride ? primitive.sourceStride : 12;
    std::uint8_t* out = staging_.get();
    auto put = [&out](const void* data, std::size_t bytes) {
        std::memcpy(out, data, bytes);
        out += bytes;
    };
    // Fields are written position, normal, packed or float colour, uv0, uv1; the stride from
    // ComputeUserVertexFormat counts the same fields.
    for (std::uint32_t i = 0; i < primitive.vertexCount; ++i) {
        const std::uint8_t* base = primitive.vertices + i * sourceStride;
        put(base, 12);
        static constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
        if (flags & VF_NORMAL)
            put(primitive.normalOffset ? static_cast<const void*>(base + primitive.normalOffset)
                                       : kUp,
                12);
        // Without a colour offset the packed colour is 0xFFFFFFFF.
        std::uint32_t packed = 0xFFFFFFFFu;
        if (primitive.colourOffset)
            std::memcpy(&packed, base + primitive.colourOffset, 4);
        if (flags & VF_DIFFUSE)
            put(&packed, 4);
        if (flags & VF_COLOUR) {
            // The packed colour is read as alpha in bits 24–31, then red, green, blue; for example
            // 0x80FF0000 becomes (1, 0, 0, 0.502).
            const float rgba[4] = {
                float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                float(packed & 0xFF) / 255.0f, float((packed >> 24) & 0xFF) / 255.0f};
            put(rgba, sizeof rgba);
        }
        static constexpr float kZero[2] = {0.0f, 0.0f};
        if (flags & VF_TEXCOORD0)
            put(primitive.uv0Offset ? static_cast<const void*>(base + primitive.uv0Offset) : kZero,
                8);
        if (flags & VF_TEXCOORD1)
            put(primitive.uv1Offset ? static_cast<const void*>(base + primitive.uv1Offset) : kZero,
                8);
    }
    return true;
}

// Loads the pass's textures and points the operation at the pass and its state; view and
// projection come from the owner and stay at the operation's own values without one.
void RenderSystem::FillUserOperation(Pass& pass, RenderOperation& operation) const {
    pass.LoadTextures();
    operation.renderState = &pass.renderState;
    operation.pass = &pass;
    if (owner_) {
        std::memcpy(operation.viewMatrix, owner_->GetViewMatrix(), sizeof operation.viewMatrix);
        std::memcpy(operation.projectionMatrix, owner_->GetProjectionMatrix(),
                    sizeof operation.projectionMatrix);
    }
}

// Returns the primitives drawn, or 0 for no pass, no vertices or a rejected request.
std::uint32_t RenderSystem::DrawUserPrimitive(Pass* pass, const UserPrimitive& primitive) {
    if (!pass || primitive.vertexCount == 0 || (!primitive.vertices && !primitive.vertexData))
        return 0;
    // Vertex-record path: the asked vertex and index counts must fit what the records hold, else
    // nothing is drawn.
    if (primitive.vertexData) {
        const IndexData* indices = primitive.indexData;
        if (primitive.vertexData->GetVertexCount() < primitive.vertexCount ||
            (indices && indices->GetIndexCount() < primitive.indexCount)) {
            LogTyped(
                LOG_ENGINE_INIT, "DrawUserPrimitive: %u vertices and %u indices asked of %u and %u",
                primitive.vertexCount, primitive.indexCount, primitive.vertexData->GetVertexCount(),
                indices ? indices->GetIndexCount() : 0);
            return 0;
        }
        RenderOperation operation;
        FillUserOperation(*pass, operation);
        operation.primitiveType = primitive.primitiveType;
        operation.vertexData = primitive.vertexData;
        operation.vertexCount = primitive.vertexCount;
        operation.indexData = primitive.indexData;
        operation.indexCount = primitive.indexData ? primitive.indexCount : 0;
        Material* material = pass->GetOwner();
        operation.program = material ? material->GetProgram() : nullptr;
        return ProcessRenderOperation(operation);
    }
    // Memory path: each index must name a vertex below vertexCount; with 4 vertices an index of 4
    // refuses the whole draw.
    if (primitive.indices && primitive.indexCount) {
        for (std::uint32_t i = 0; i < primitive.indexCount; ++i)
            if (primitive.indices[i] >= primitive.vertexCount) {
                LogTyped(LOG_ENGINE_INIT, "DrawUserPrimitive: index %u names vertex %u of %u", i,
                         unsigned(primitive.indices[i]), primitive.vertexCount);
                return 0;
            }
    }
    std::uint32_t stride = 0;
    const std::uint32_t flags = ComputeUserVertexFormat(primitive, &stride);
    if (!BuildUserVertices(primitive, stride, flags))
        return 0;
    Material* material = pass->GetOwner();
    RenderOperation operation;
    FillUserOperation(*pass, operation);
    MemoryDraw draw;
    // The host's primitives lie in the scene's world: the fixed-function path sees its view and
    // projection too (the world stays identity).
    draw.view = operation.viewMatrix;
    draw.projection = operation.projectionMatrix;
    draw.primitiveType = primitive.primitiveType;
    draw.vertices = staging_.get();
    draw.vertexFlags = flags;
    draw.stride = stride;
    draw.vertexCount = primitive.vertexCount;
    // Indices are passed only with a nonzero count, so a count of 0 draws the vertices unindexed.
    draw.indices = primitive.indexCount ? primitive.indices : nullptr;
    draw.indexCount = primitive.indexCount;
    return ProcessRenderOperation(operation, material ? material->GetProgram() : nullptr, draw);
}

// ---- The draw path over memory geometry

std::uint32_t RenderSystem::PrimitiveCountFromIndexCount(std::uint32_t primitiveType,
                                                         std::uint32_t count) {
    switch (primitiveType) {
        case PT_POINT_LIST:
            return count;
        case PT_LINE_LIST:
            return count / 2;
        case PT_LINE_STRIP:
            return count >= 1 ? count - 1 : 0;
        case PT_TRIANGLE_LIST:
            return count / 3;
        case PT_TRIANGLE_STRIP:
        case PT_TRIANGLE_FAN:
            return count >= 2 ? count - 2 : 0;
        default:
            return 0;
    }
}

// Every call sets each state below outright, so nothing depends on what the previous draw left.
void RenderSystem::ApplyRenderState(const RenderOperation& operation) {
    const RenderState* state = operation.renderState;
    if (!device_ || !state)
        return;
    const std::uint32_t flags = state->flags;
    device_->SetCullMode(state->cullMode);
    device_->SetZEnable((flags & RSF_DEPTH_TEST) != 0);
    device_->SetZFunc(state->depthFunc);
    device_->SetAlphaTestEnable((flags & RSF_ALPHA_TEST) != 0);
    if (flags & RSF_ALPHA_TEST) {
        device_->SetAlphaFunc(state->alphaFunc);
        device_->SetAlphaRef(state->alphaRef);
    }
    device_->SetStencilEnable((flags & RSF_STENCIL) != 0);
    device_->SetStencilFunc(state->stencilFunc);
    device_->SetZWriteEnable((flags & RSF_DEPTH_WRITE) != 0);
    const std::uint32_t mask = state->colourWriteMask;
    // Bits 1, 2, 4 and 8 of the mask each switch one colour channel.
    device_->SetColorWriteMask(mask & 1, mask & 2, mask & 4, mask & 8);
    if (IsGlobalSwitchOn(78)) {
        // Transparent drawn as opaque: the factors are left as they are.
        device_->SetAlphaBlendEnable(false);
    } else if (operation.accumulation > 0) {
        // Added onto what the earlier passes of the piece drew.
        device_->SetAlphaBlendEnable(true);
        // Source factor from the state when blending is on, else one; destination one, so the pass
        // is summed onto what is there.
        device_->SetSrcBlend((flags & RSF_ALPHA_BLEND) ? state->srcBlend : BLEND_ONE);
        device_->SetDestBlend(BLEND_ONE);
    } else {
        device_->SetAlphaBlendEnable((flags & RSF_ALPHA_BLEND) != 0);
        device_->SetSrcBlend(state->srcBlend);
        device_->SetDestBlend(state->destBlend);
    }
    // With fog off globally the device's fog is left untouched.
    if (fog_.mode == FOG_NONE)
        return;
    if (!(flags & RSF_FOG)) {
        device_->DisableFog();
    } else if (operation.accumulation > 0) {
        // An added pass must not add the fog colour a second time.
        FogRecord black = fog_;
        std::fill(black.colour, black.colour + 4, 0.0f);
        device_->SetFog(black);
    } else {
        device_->SetFog(fog_);
    }
}

// Buffer draw with no overrides: matrices and layout come from the operation and the pass.
std::uint32_t RenderSystem::ProcessRenderOperation(RenderOperation& operation) {
    return DrawOperation(operation, nullptr);
}

// Memory draw: null vertices draw nothing; indices are always read as 16-bit and the overrides
// carry the vertex format and matrices.
std::uint32_t RenderSystem::ProcessRenderOperation(RenderOperation& operation, GpuProgram* program,
                                                   const MemoryDraw& draw) {
    if (!draw.vertices)
        return 0;
    operation.program = program;
    operation.primitiveType = draw.primitiveType;
    operation.userVertices = draw.vertices;
    operation.userVertexStride = draw.stride;
    operation.vertexCount = draw.vertexCount;
    operation.userIndices = draw.indices;
    operation.userIndexFormat = IS_16BIT;
    operation.indexCount = draw.indices ? draw.indexCount : 0;
    DrawOverrides overrides;
    overrides.vertexFlags = draw.vertexFlags;
    overrides.world = draw.world;
    overrides.view = draw.view;
    overrides.projection = draw.projection;
    overrides.modulateVertexColour = draw.modulateByColour;
    return DrawOperation(operation, &overrides);
}

// Nothing is drawn outside a scene, without a device, or without a state and pass; the operation's
// program wins over the pass's.
std::uint32_t RenderSystem::DrawOperation(RenderOperation& operation,
                                          const DrawOverrides* overrides) {
    if (!inScene_ || !device_ || !operation.renderState || !operation.pass)
        return 0;
    Pass& pass = *operation.pass;
    GpuProgram* program = operation.program;
    if (!program)
        program = pass.GetProgram();
    const bool fixedFunction = device_->GetFixedFunctionMode() != MODE_SHADER;

    // The layout the pass reads, made (or rebuilt after a reset) before anything is set.
    VertexBufferByFormat* buffer = operation.vertexBinding;
    // Buffers are built and refreshed only for buffer draws, never for memory ones.
    if (!overrides && !operation.userVertices) {
        if (!buffer && operation.vertexData)
            buffer = operation.vertexData->GetBufferByFormat(pass.GetVertexFlags(), true);
        if (buffer) {
            buffer->Build();
            buffer->Refresh();
        }
    }

    ApplyRenderState(operation);
    if (program && constFiller_)
        constFiller_->Fill(operation, *program);
    const std::uint32_t vertexFlags = overrides ? overrides->vertexFlags : pass.GetVertexFlags();
    // Fixed-function memory draws use the given matrices, with a null one read as identity; buffer
    // draws use the operation's own.
    if (fixedFunction) {
        const auto matrix = [](const float* given, const float* own) {
            return given ? given : own;
        };
        device_->SetWorldMatrix(overrides ? matrix(overrides->world, kIdentityMatrix)
                                          : operation.worldMatrix);
        device_->SetViewMatrix(overrides ? matrix(overrides->view, kIdentityMatrix)
                                         : operation.viewMatrix);
        device_->SetProjectionMatrix(overrides ? matrix(overrides->projection, kIdentityMatrix)
                                               : operation.projectionMatrix);
        device_->SetFVF(device_->FvfFromVertexFormat(vertexFlags));
    } else if (buffer && buffer->GetDeclaration()) {
        device_->SetVertexDeclaration(buffer->GetDeclaration());
    } else if (HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager)) {
        device_->SetVertexDeclaration(buffers->GetVertexDeclaration(vertexFlags));
    }
    // A Begin result of at least 1 counts as begun; the pass is then begun by the pass's index.
    const bool programBegun = program && program->Begin() >= 1;
    const bool begun = programBegun && program->BeginPass(pass.passIndex);
    if (fixedFunction) {
        if (overrides && overrides->modulateVertexColour)
            ModulateStageZero(operation.vertexColourModulate, D3DTA_DIFFUSE);
        ApplyFixedFunctionStages(operation);
    }
    // A pass whose index names no pass of the effect has no programs to draw with: drawing the
    // geometry anyway would light it wherever its positions land, so nothing of it is drawn.
    const bool passMissing = programBegun && !begun;
    if (passMissing && !missingPassLogged_) {
        missingPassLogged_ = true;
        LogError("draw of pass %u refused: its effect has no such pass", pass.passIndex);
    }
    std::uint32_t primitives = 0;
    // A repeat count of 0 draws nothing; each repeat adds its primitives to the returned total.
    for (std::uint32_t repeat = 0; repeat < operation.repeatCount && !passMissing; ++repeat)
        primitives += DrawOnce(operation, buffer);
    if (begun)
        program->EndPass();
    // Ended even when the pass failed: an effect left begun refuses every later Begin.
    if (programBegun)
        program->End();
    FinishRenderOperation(operation, program);
    return primitives;
}

std::uint32_t RenderSystem::DrawOnce(const RenderOperation& operation,
                                     VertexBufferByFormat* buffer) {
    const std::uint32_t type = operation.primitiveType;
    std::uint32_t primitives = 0;
    if (operation.userVertices) {
        if (operation.userIndices && operation.indexCount > 0) {
            primitives = PrimitiveCountFromIndexCount(type, operation.indexCount);
            // The draw starts at the record's first index, as a buffer draw does.
            const std::size_t indexBytes = operation.userIndexFormat == IS_32BIT ? 4 : 2;
            // The offset is in bytes: start index 6 with 16-bit indices begins 12 bytes in.
            const void* first = static_cast<const std::uint8_t*>(operation.userIndices) +
                                std::size_t{operation.startIndex} * indexBytes;
            if (primitives)
                device_->DrawIndexedPrimitiveUP(type, 0, operation.vertexCount, primitives, first,
                                                operation.userIndexFormat, operation.userVertices,
                                                operation.userVertexStride);
        } else {
            primitives = PrimitiveCountFromIndexCount(type, operation.vertexCount);
            if (primitives)
                device_->DrawPrimitiveUP(type, primitives, operation.userVertices,
                                         operation.userVertexStride);
        }
        return primitives;
    }
    // A buffer draw needs a built binding; without one it returns 0.
    if (!buffer || !buffer->GetBinding())
        return 0;
    device_->SetStreamSource(*buffer->GetBinding(), operation.vertexCount);
    // Index data is uploaded before use, and an empty index buffer draws nothing.
    if (IndexData* indices = operation.indexData) {
        indices->Upload();
        if (indices->GetIndexCount() == 0)
            return 0;
        device_->SetIndices(indices->GetBuffer(), operation.indexCount);
        primitives = PrimitiveCountFromIndexCount(type, operation.indexCount);
        if (primitives)
            device_->DrawIndexedPrimitive(type, operation.baseVertex, 0, operation.vertexCount,
                                          operation.startIndex, primitives);
        return primitives;
    }
    primitives = PrimitiveCountFromIndexCount(type, operation.vertexCount);
    if (primitives)
        device_->DrawPrimitive(type, 0, primitives);
    return primitives;
}

void RenderSystem::ApplyFixedFunctionStages(const RenderOperation& operation) {
    // Bit 0 of the flags multiplies the operation's modulate colour into stage zero over the
    // texture.
    if (operation.flags & 1u) {
        float modulate[4];
        operation.ColourTimes(operation.vertexColourModulate, modulate);
        ModulateStageZero(modulate, D3DTA_TEXTURE);
    }
}

// Texture transforms are turned off on each stage that modified its coordinates; fixed-function
// mode then unbinds textures and resets stages, shader mode lets the program unbind its own.
void RenderSystem::FinishRenderOperation(const RenderOperation& operation, GpuProgram* program) {
    const auto& stages = operation.renderState->stages;
    for (std::uint32_t i = 0; i < std::size(stages); ++i)
        if (stages[i].HasTexCoordMods())
            device_->DisableTextureTransform(i);
    if (device_->GetFixedFunctionMode() != MODE_SHADER) {
        device_->UnbindTextures();
        device_->ResetStageStates();
    } else if (program) {
        program->UnbindTextures();
    }
}

// pixels is 0 when no query exists; a query is acquired only inside a scene, and a timed-out poll
// reports 0xFFFFFFFF.
std::uint32_t RenderSystem::ProcessRenderOperationWithQuery(RenderOperation& operation,
                                                            std::uint32_t* pixels) {
    *pixels = 0;
    auto* device = dynamic_cast<RenderDeviceD3D9*>(device_);
    if (!drawQuery_ && device && inScene_)
        drawQuery_ = device->AcquireOcclusionQuery();
    if (!drawQuery_)
        return ProcessRenderOperation(operation);
    drawQuery_->Begin();
    const std::uint32_t primitives = ProcessRenderOperation(operation);
    drawQuery_->End();
    *pixels = PollQueryResult(*drawQuery_);
    return primitives;
}

// Stage zero's colour and alpha become the texture factor times the given argument; nothing is set
// without a D3D9 device.
void RenderSystem::ModulateStageZero(const float* colour, std::uint32_t argument) {
    auto* device = dynamic_cast<RenderDeviceD3D9*>(device_);
    if (!device)
        return;
    RenderStateCache& cache = device->GetStateCache();
    cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    cache.SetTextureStageState(0, D3DTSS_COLORARG2, argument);
    cache.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    cache.SetTextureStageState(0, D3DTSS_ALPHAARG2, argument);
    cache.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureFactor(colour);
}

// ---- Debug draws

void RenderSystem::DrawQuad(const float* rect, const float* uvRect, Material* material,
                            const float* colour, const ShaderParamTable* parameters,
                            std::uint32_t technique) {
    if (device_)
        DebugDraw::DrawQuad(*device_, rect, uvRect, material, colour, parameters, technique);
}

bool RenderSystem::DrawFullScreenPass(Material* material, std::uint32_t width,
                                      std::uint32_t height) {
    if (!device_ || width == 0 || height == 0)
        return false;
    // Opens a scene when none is open and closes only the one it opened.
    const bool openScene = !inScene_;
    BeginScene();
    // Pixel centres sit at integer coordinates: moving the quad half a pixel up and left puts
    // each texel centre on its pixel's centre.
    const float rect[4] = {-1.0f - 1.0f / float(width), -1.0f + 1.0f / float(height), 2.0f, 2.0f};
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const bool drawn = DebugDraw::DrawQuad(*device_, rect, uv, material, white) > 0;
    if (openScene)
        EndScene();
    return drawn;
}

void RenderSystem::DrawAABB(const float* minimum, const float* maximum, const float* colour) {
    if (device_)
        DebugDraw::DrawAABB(*device_, minimum, maximum, colour);
}

void RenderSystem::DrawDebugBox(const float* corners, const float* colour) {
    if (device_)
        DebugDraw::DrawAABBCorners(*device_, corners, colour);
}

void RenderSystem::DrawWireFrame(const float* from, const float* to, const float* colour) {
    if (device_)
        DebugDraw::DrawWireFrame(*device_, from, to, colour);
}

void RenderSystem::DrawSimple(const float* points, const float* colour) {
    if (device_)
        DebugDraw::DrawSimple(*device_, points, colour);
}

// ---- Purge

void RenderSystem::PurgeUnusedResources() {
    // A worker step (a level's load begins with a purge) hands the purge to the host's next
    // pump: the host may be loading beside the step without the main lock, and a resource it
    // has just made is not counted by its caller yet. So does a purge asked inside a host
    // listener (a level released or loaded there): the library's work the listener was told
    // from still holds what it is making unreferenced.
    if (CollectionLeftToLater(nullptr, [] {
            // The deferred purge looks the render system up again through the scene manager when
            // it runs, rather than keeping this one.
            if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
                if (IRenderSystem* system = scene->GetRenderSystem())
                    system->PurgeUnusedResources();
        }))
        return;
    // Under the main lock: geometry, hardware buffers, materials, textures and images are
    // collected or purged in that order, and the device evicts its managed resources after all of
    // them have let go.
    SectionGuard guard(*threadmng::GetInstance()->GetLock(threadmng::kMainLock));
    if (GeometryManager* geometry = Globals::Find(&Globals::GetGeometryManager)) {
        geometry->Collect();
        geometry->Purge();
    }
    if (HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager))
        buffers->PurgeUnused();
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager)) {
        materials->Collect();
        materials->Purge();
    }
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        textures->PurgeUnused();
    if (ImageManager* images = Globals::Find(&Globals::GetImageManager)) {
        images->Collect();
        images->Purge();
    }
    if (device_)
        device_->EvictManagedResources();
}

}  // namespace Zel
