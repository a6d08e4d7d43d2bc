#include "Host/IRenderImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "Core/DataTreeCheck.h"
#include "Core/DebugConsole.h"
#include "Core/ErrorReport.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/TextureScale.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/PixelFormat.h"
#include "Device/RenderWindow.h"
#include "Entity/Character/Cloth.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"
#include "Host/CreateDisplaySettings.h"
#include "Host/EntryPoints.h"
#include "Host/HostMainLock.h"
#include "Host/IGlobalConfigImpl.h"
#include "Host/IRenderImpl_Eff.h"
#include "Host/IVBImplRC.h"
#include "Host/InterfaceBinders.h"
#include "Host/TextureWrappers.h"
#include "Math/AABB.h"
#include "Pipeline/PostEffects.h"
#include "Pipeline/RenderSystem.h"
#include "Platform/D3D9/D3D9Module.h"
#include "Platform/Win32/Win32Files.h"
#include "Platform/Win32/Win32System.h"
#include "Platform/Win32/Win32Time.h"
#include "Platform/Win32/Win32Window.h"
#include "Interface/NativeWindow.h"

namespace Zel {
namespace {

constexpr int kCreated = 100;
constexpr int kNoRenderSystem = -101;
constexpr int kNoDataDirectories = -201;
constexpr int kNoMainWindow = -301;

// Milliseconds since the timer's previous tick.
double TickMs(Timer& timer) {
    timer.Tick();
    return static_cast<double>(timer.GetDelta()) * 1000.0;
}

bool ReadPerformanceCounter(std::int64_t* count, std::int64_t* frequency) {
    LARGE_INTEGER value;
    LARGE_INTEGER rate;
    if (!QueryPerformanceFrequency(&rate) || !QueryPerformanceCounter(&value) || rate.QuadPart <= 0)
        return false;
    *count = value.QuadPart;
    *frequency = rate.QuadPart;
    return true;
}

// The window creation's place in its log, as earlier builds wrote it.
void LogLocation(int line) {
    LogTyped(LOG_ENGINE_INIT, "fn=%s[%d]", "Engine\\Render\\RenderCore\\IRenderImpl", line);
}

SceneManager* Scene() {
    return Globals::Find(&Globals::GetSceneManager);
}

// The operating system's version query; without it the library takes the older road.
bool QueryPreVistaWindows() {
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return true;
    using VersionQuery = void (*)(DWORD*, DWORD*, DWORD*);
    auto query = reinterpret_cast<VersionQuery>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    if (!query)
        return true;
    DWORD major = 0, minor = 0, build = 0;
    query(&major, &minor, &build);
    return major < 6;
}

// The library brings its own "d3d9.dll": its entry points are published once per process,
// unless the module was published or withdrawn before (a host or a test choosing its own).
void PublishDeviceModule() {
    static const bool published = [] {
        HMODULE module = LoadLibraryA(D3D9Module::kModuleName);
        if (!module || GetProcAddress(module, "Direct3DCreate9") ||
            GetProcAddress(module, "Direct3DCreate9Ex"))
            return false;
        D3D9Module::Install();
        return true;
    }();
    (void)published;
}

const float* CopyOut(const float* from, float* out, int count) {
    if (!out)
        return nullptr;
    std::copy(from, from + count, out);
    return out;
}

}  // namespace

FrameTimeCounter::FrameTimeCounter(Clock clock) : clock_(clock ? clock : &ReadPerformanceCounter) {}

void FrameTimeCounter::SetClock(Clock clock) {
    clock_ = clock ? clock : &ReadPerformanceCounter;
    started_ = false;
}

void FrameTimeCounter::Add(std::uint32_t* sum) {
    std::int64_t count = 0;
    std::int64_t frequency = 0;
    if (!clock_(&count, &frequency))
        return;
    // Before the first reading there is no frame to measure: counting from 0 would add the
    // whole uptime of the machine.
    if (started_ && sum) {
        const double ms =
            static_cast<double>(count - previous_) * 1000.0 / static_cast<double>(frequency);
        *sum = static_cast<std::uint32_t>(static_cast<double>(*sum) + ms);
    }
    started_ = true;
    previous_ = count;
}

IRenderImpl::IRenderImpl() : isPreVistaWindows_(QueryPreVistaWindows()) {
    PublishDeviceModule();
    InstallInterfaceBinders();
    // Host targets are drawn into once the render window exists.
    RenderTargetImplRC::SetAllowedCheck([] {
        IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface);
        return render && render->renderSystem_ != nullptr;
    });
}

IRenderImpl::~IRenderImpl() {
    delete effRender_;
    // The post effects made with the window give their targets and materials back while the
    // managers are still there (the interface goes first at shutdown).
    PostEffects::Instance().Release();
    pickMaterial_.Reset();
    if (renderSystem_) {
        renderSystem_->RemoveRecreateHook(this);
        renderSystem_->GetColorStylizedRenderer().Release();
    }
    if (ivb_) {
        ivb_->Release();
        delete ivb_;
        ivb_ = nullptr;
    }
    if (ownsWindow_)
        DestroyWindow(static_cast<HWND>(window_));
}

FrameTimeCounter& IRenderImpl::GetFrameTimeCounter() {
    static FrameTimeCounter counter;
    return counter;
}

void IRenderImpl::ForgetGoneCameras() {
    SceneManager* scene = Scene();
    const std::pair<Camera**, std::uint32_t> slots[] = {{&mainCamera_, mainCameraSerial_},
                                                        {&secondCamera_, secondCameraSerial_}};
    // The scene still listing the address makes reading the camera safe.
    for (const auto& [slot, serial] : slots)
        if (*slot && (!scene || !scene->Contains(*slot) || (*slot)->GetSerialId() != serial))
            *slot = nullptr;
}

void IRenderImpl::HoldCamera(Camera*& slot, Camera* camera) {
    slot = camera;
    (&slot == &mainCamera_ ? mainCameraSerial_ : secondCameraSerial_) =
        camera ? camera->GetSerialId() : 0;
}

template <class Fn>
void IRenderImpl::ForEachCamera(Fn fn) {
    ForgetGoneCameras();
    if (secondCamera_ && mirrorSecondCamera_)
        fn(secondCamera_);
    if (mainCamera_)
        fn(mainCamera_);
}

// ---- Window ---------------------------------------------------------------------------------

void* IRenderImpl::GetWindowHandle() {
    return window_;
}

int IRenderImpl::CreateRenderWindow(const ZelI::RenderWindowParams* params) {
    // The renderer is made once; a later call finds everything in place.
    if (renderSystem_ && mainWindow_) {
        LogTyped(LOG_ENGINE_INIT, "CreateRenderWindow: the render window exists already");
        // The loading thread starts with the render window: one the host stopped (StopWorker)
        // runs again, so the queued calls queue their tasks once more, its waits paced by the
        // file found now, as a window starting it for the first time reads it.
        threadio* worker = threadmng::GetInstance()->GetThread(0);
        if (worker && !worker->IsStarted() && !threadmng::GetInstance()->CallerIsWorker()) {
            threadmng::GetInstance()->ReadPacingFile();
            if (worker->Start(nullptr) == 0)
                LogTyped(LOG_ENGINE_INIT, "CreateRenderWindow: loading thread 0 started again");
            else
                ReportError("CreateRenderWindow: loading thread 0 could not be started again");
        }
        return kCreated;
    }
    Timer timer;
    timer.Reset();
    LoadShaderCompilerLibrary();
    if (params)
        params_ = *params;
    LogTyped(LOG_ENGINE_INIT, "InitGlobalObj耗时：%5.2f ms", TickMs(timer));

    const std::string root = WorkingDirectoryParent();
    if (!CheckDataTree(DataTreeUnder(root, root + "/data/Effects/Legacy5/"),
                       CacheDirectoryFailure::Refuses))
        return kNoDataDirectories;

    // Without a host window the library draws into a window stand-in of the requested size; a
    // host's X11 window gets a stand-in of its own whose presents also reach the screen; any
    // other handle the host passes must be one of the window layer's.
    if (!window_) {
        if (ZelI::IsX11Window(params_.window)) {
            const int number = ZelI::X11DisplayNumber(params_.window);
            const std::string display = number < 0 ? std::string() : ":" + std::to_string(number);
            std::string why;
            window_ = Win32Window::CreateOnX11(number < 0 ? nullptr : display.c_str(),
                                               ZelI::X11WindowId(params_.window), &why);
            ownsWindow_ = window_ != nullptr;
            if (!window_) {
                ReportError("CreateRenderWindow: the X11 window %u cannot be drawn into: %s",
                            ZelI::X11WindowId(params_.window), why.c_str());
                return kNoRenderSystem;
            }
        } else if (params_.window) {
            if (!IsWindow(static_cast<HWND>(params_.window))) {
                ReportError("CreateRenderWindow: the window handle is not a window");
                return kNoRenderSystem;
            }
            window_ = params_.window;
        } else {
            window_ = Win32Window::Create(params_.width, params_.height);
            ownsWindow_ = window_ != nullptr;
            if (!window_) {
                ReportError("CreateRenderWindow: no window of %u x %u", params_.width,
                            params_.height);
                return kNoRenderSystem;
            }
        }
    }
    DisplaySettings settings = ToCreateDisplaySettings(params_);
    settings.window = window_;
    // The display flag the host chose before the window: the device is made with it.
    if (hostDisplayFlag_)
        settings.displayFlag = *std::exchange(hostDisplayFlag_, std::nullopt);

    frameTimer_.Reset();
    if (GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager))
        config->Reload("EngineConfig.txt");
    LogTyped(LOG_ENGINE_INIT, "加载EngineConfig.xml耗时：%5.2f ms", TickMs(timer));
    LogLocation(533);

    SceneManager* scene = Scene();
    RenderSystem* system = scene ? AsRenderSystem(scene->CreateRenderSystem(settings)) : nullptr;
    LogTyped(LOG_ENGINE_INIT, "CreateRenderSystem耗时：%5.2f ms", TickMs(timer));
    LogLocation(539);

    if (scene) {
        scene->Init(nullptr);
        LogTyped(LOG_ENGINE_INIT, "SceneManager::Init耗时：%5.2f ms", TickMs(timer));
        // The start-up chose texture settings from the video memory and the cloth switch from
        // the physics runtime; what the host chose before the window stays its choice. Cloth
        // still needs the runtime.
        if (GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager))
            config->ApplyHostChoices();
        if (hostTextureScale_)
            Zel::SetTextureScaleLevel(*hostTextureScale_);
        if (hostCloth_)
            Cloth::SetGlobalEnabled(*hostCloth_ && scene->IsPhysicsAvailable());
        if (hostShadowQuality_)
            scene->SetShadowQuality(*std::exchange(hostShadowQuality_, std::nullopt));
        root_ = scene->GetRootNode();
        LogLocation(550);
        if (!mainCamera_) {
            HoldCamera(mainCamera_, scene->CreateCamera());
            if (mainCamera_)
                mainCamera_->AttachToRoot();
            scene->SetMainCamera(mainCamera_);
            HoldCamera(secondCamera_, scene->CreateCamera());
            if (secondCamera_)
                secondCamera_->AttachToRoot();
        }
        LogTyped(LOG_ENGINE_INIT, "创建两个相机耗时：%5.2f ms", TickMs(timer));
    }

    if (!system) {
        ReportError("致命错误，renderSystem指针为空！引擎初始化失败!");
        return kNoRenderSystem;
    }
    renderSystem_ = system;
    system->RemoveRecreateHook(this);
    system->AddRecreateHook(&IRenderImpl::ReapplyHostStates, this);
    mainWindow_ = system->GetMainWindow();
    if (!mainWindow_) {
        ReportError("错误！未激活当前渲染窗口!");
        return kNoMainWindow;
    }
    LogLocation(571);
    mainWindow_->Activate();
    // The fog and fill mode the host chose before there was a render system to take them.
    if (hostFog_)
        system->SetFog(*hostFog_);
    if (hostWireframe_)
        system->SetWireframeMode(*hostWireframe_);
    hostFog_.reset();
    hostWireframe_.reset();
    // The anisotropy chosen before the window, now that the device's capabilities are known
    // (a level the device lacks is logged and the default stays).
    if (const std::optional<int> anisotropy = std::exchange(hostAnisotropy_, std::nullopt))
        system->SetAnisotropy(static_cast<std::uint32_t>(*anisotropy));
    // Clip planes handed over before the window clip its first frames.
    if (AreClipPlanesOn())
        ApplyClipPlanes();
    LogTyped(LOG_ENGINE_INIT, "激活渲染窗口耗时：%5.2f ms", TickMs(timer));
    PostEffects::Instance().Init();
    system->GetColorStylizedRenderer().Init(system);
    LogTyped(LOG_ENGINE_INIT, "初始化后处理耗时：%5.2f ms", TickMs(timer));
    ivb_ = new IVBImplRC(scene->IsDX7Mode());

    LogTyped(LOG_ENGINE_INIT, "引擎初始化结束.");
    LogTyped(LOG_ENGINE_INIT, "%s", std::string(57, '#').c_str());
    LogTyped(LOG_ENGINE_INIT, "CreateRenderWindow总耗时：%5.2f ms",
             static_cast<double>(timer.GetElapsed()) * 1000.0);
    return kCreated;
}

void IRenderImpl::GetCreateParams(ZelI::RenderWindowParams* out) {
    if (out)
        *out = params_;
}

void IRenderImpl::SetDisplayMode(const ZelI::RenderWindowParams* params) {
    if (!params || !renderSystem_ || RefusedInsideFrame("IRender::SetDisplayMode"))
        return;
    DisplaySettings settings = ToCreateDisplaySettings(*params);
    // A host without a window of its own keeps drawing into the library's, as does a host whose
    // X11 window the library's stand-in already serves.
    if (!settings.window || ZelI::IsX11Window(settings.window))
        settings.window = window_;
    settings.verticalSync = 0;
    // The anti-aliasing and display flag stay the host's last choice (SetAntiAliasing,
    // SetDisplayFlag, or the window's parameters): a new mode changes the size and the screen.
    const DisplaySettings& current = renderSystem_->GetDisplaySettings();
    settings.antialiasMode = current.antialiasMode;
    settings.displayFlag = current.displayFlag;
    renderSystem_->ResetDevice(settings);
}

int IRenderImpl::ResizeWindow(int width, int height) {
    return ResizeWindowForEditor(width, height, 0);
}

bool IRenderImpl::IsWindowed() {
    return renderSystem_ && renderSystem_->IsWindowed();
}

bool IRenderImpl::RefusedInsideFrame(const char* call) const {
    const SceneManager* scene = Scene();
    if (!insideFrame_ && !(scene && scene->IsPipeOpen()))
        return false;
    LogError("%s refused inside the host's frame (call it before FrameBegin or after FrameEnd)",
             call);
    return true;
}

bool IRenderImpl::RefusedWhileDrawing(const char* call) {
    if (!DrawingPipes())
        return false;
    LogError("%s: called while the frame draws its pipes; refused", call);
    return true;
}

int IRenderImpl::ResizeWindowForEditor(int width, int height, int windowId) {
    LogTyped(LOG_ENGINE_INIT, "ResizeWindowForEditor ,w=%d,h=%d,winID=%d", width, height, windowId);
    // The window's swap chain and the device's targets are made again: inside the host's frame
    // what it drew so far would be lost, and the rest drawn into targets made mid-frame.
    if (RefusedInsideFrame("IRender::ResizeWindowForEditor"))
        return 0;
    RenderWindow* active = renderSystem_ ? renderSystem_->GetActiveRenderWindow() : nullptr;
    // A size the device cannot make a swap chain of is refused like a non-positive one; the
    // window then keeps its size.
    if (width <= 0 || height <= 0 || !active ||
        !active->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) {
        LogTyped(LOG_ENGINE_INIT,
                 "IRenderImpl::ResizeWindowForEditor失败,w=%d,h=%d,pRenderSystem=%p", width, height,
                 static_cast<void*>(renderSystem_));
        return 0;
    }
    renderSystem_->SetViewport(0, 0, static_cast<std::uint32_t>(width),
                               static_cast<std::uint32_t>(height));
    if (!isPreVistaWindows_) {
        renderSystem_->GetColorStylizedRenderer().ReleaseRenderTargets();
        renderSystem_->GetColorStylizedRenderer().CreateRenderTargets();
    } else {
        LogTyped(LOG_ENGINE_INIT, "XP,将进行额外的Device Lost处理 beg");
        renderSystem_->OnLostDevice();
        renderSystem_->OnResetDevice();
        LogTyped(LOG_ENGINE_INIT, "Device Lost处理 end");
    }
    LogTyped(LOG_ENGINE_INIT, "ResizeWindowForEditor end");
    return 1;
}

int IRenderImpl::ResizeWindowAll(int width, int height, int, int, int, int, int) {
    return ResizeWindowForEditor(width, height, -1);
}

void IRenderImpl::ResetDevice() {
    LogTyped(LOG_ENGINE_INIT, "ResetDevice Begin");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char buildLab[256] = {};
    DWORD size = sizeof(buildLab) - 1;
    const bool read = RegQueryValueExA(key, "BuildLab", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(buildLab), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (read && std::strstr(buildLab, "vista") && mainWindow_)
        ResizeWindowAll(static_cast<int>(mainWindow_->GetWidth()),
                        static_cast<int>(mainWindow_->GetHeight()), 0, 0, 0, 0, 0);
    LogTyped(LOG_ENGINE_INIT, "ResetDevice End");
}

// ---- Frame ------------------------------------------------------------------------------------

bool IRenderImpl::InsideOwnersFrame() {
    IRenderImpl* owner = FrameOwner();
    return owner != this && owner->insideFrame_;
}

void IRenderImpl::FrameBegin() {
    if (RefusedWhileDrawing("FrameBegin"))
        return;
    // Inside the owner's frame this object draws into that frame: the scene's frame stays as the
    // owner's pipes and runs left it, and this object's pipe calls draw as the owner's frame may.
    if (InsideOwnersFrame()) {
        frameBegan_ = FrameOwner()->frameBegan_.load();
        return;
    }
    // The console has no window of its own to pump: the frame is where the host's thread reads
    // what was typed at its terminal, whether or not the frame can be drawn.
    if (DebugConsole* console = Globals::Find(&Globals::GetDebugConsole))
        console->PollTerminal();
    SceneManager* scene = Scene();
    insideFrame_ = false;
    if (!scene) {
        frameBegan_ = 0;
        return;
    }
    scene->CheckRenderSystem();
    // What the last frame queued and never drew or cleaned is not this frame's; what the host
    // queued between frames is.
    scene->DropUndrawnFrame();
    // The particle runs given since the last frame are handed back, and what a release retired
    // while the last frame held it goes, when the host cleared, whether or not this frame may be
    // drawn: a host that goes on giving runs and writing their buffers while the device stays
    // lost keeps no more of them than one frame's.
    ReleaseFrameParticleInstances();
    scene->LetGoOfRetired();
    frameBegan_ = scene->IsRenderReady() ? 1 : 0;
    if (!frameBegan_)
        return;
    insideFrame_ = true;
    AdvanceFixedStepClock();
    frameTimer_.Tick();
    scene->SetUpdateTimeStep(frameTimer_.GetDelta());
    // The scene time moves on with every begun frame: animated texture stages and generated
    // colours are functions of it, and would stand still at 0 otherwise. Under the fixed-step
    // clock a frame is exactly one step, whatever clock readings other threads made in between,
    // so that every run sees the same time.
    const DWORD fixedStepMs = GetFixedClockStepMs();
    const float timeStep =
        fixedStepMs ? static_cast<float>(fixedStepMs) * 0.001f : frameTimer_.GetDelta();
    scene->SetTimeValue(scene->GetTimeValue() + timeStep);
    if (renderSystem_)
        renderSystem_->BeginScene();
    scene->CountFrame();
}

void IRenderImpl::FrameEnd() {
    if (RefusedWhileDrawing("FrameEnd") || InsideOwnersFrame())
        return;
    FrameStats* stats = Globals::Find(&Globals::GetFrameStats);
    GetFrameTimeCounter().Add(stats ? &stats->words[FRAME_TIME_MS] : nullptr);
    insideFrame_ = false;
    if (SceneManager* scene = Scene())
        scene->NoteFrameEnded();
    if (!frameBegan_)
        return;
    if (SceneManager* scene = Scene())
        scene->UpdateFrameRate();
    if (renderSystem_)
        renderSystem_->EndScene();
}

void IRenderImpl::SwapBuffer() {
    if (RefusedWhileDrawing("SwapBuffer") || InsideOwnersFrame())
        return;
    SceneManager* scene = Scene();
    if (frameBegan_ && scene) {
        if (renderSystem_)
            renderSystem_->Present();
        scene->CountFrame();
        scene->CheckRenderSystem();
    }
    ClearTransparentPipeline();
}

int IRenderImpl::GetClearFlags() {
    return static_cast<int>(clearFlags_);
}

int IRenderImpl::SetClearFlags(int flags) {
    clearFlags_ = static_cast<std::uint32_t>(flags);
    return flags;
}

void IRenderImpl::Clear() {
    if (!frameBegan_ || !renderSystem_ || RefusedWhileDrawing("Clear"))
        return;
    // The device refuses a whole clear that names a buffer the bound targets lack: a host target
    // made with a 16-bit depth has no stencil, so the stencil bit is dropped there.
    std::uint32_t flags = clearFlags_ & 7u;
    const RenderTarget* depth = renderSystem_->GetDepthStencilSurface();
    if (!depth)
        flags &= 1u;
    else if (depth->GetFormat() != PF_D24S8)
        flags &= 3u;
    renderSystem_->Clear(flags, clearColour_, 1.0f, 0);
}

const float* IRenderImpl::SetClearColor(const float* rgba) {
    if (rgba)
        std::copy(rgba, rgba + 4, clearColour_);
    return clearColour_;
}

std::uint8_t IRenderImpl::SetRenderFlag(std::uint8_t flag) {
    renderFlag_ = flag;
    return flag;
}

// The pipe calls draw only inside a frame the device allowed to begin.
void IRenderImpl::PushToPipe(ZelI::IMoveObject* node) {
    if (RefusedWhileDrawing("PushToPipe"))
        return;
    if (SceneManager* scene = FrameScene())
        scene->PushRenderable(UnwrapInterface<Entity, ZelI::IMoveObject>(node));
}

void IRenderImpl::PushRenderable(ZelI::IMoveObject* node) {
    if (RefusedWhileDrawing("PushRenderable"))
        return;
    if (SceneManager* scene = FrameScene(); scene && IsGlobalSwitchOn(18))
        scene->PushRenderableImpl(UnwrapInterface<Entity, ZelI::IMoveObject>(node));
}

void IRenderImpl::PushNewPipe(int mode, std::intptr_t target, std::intptr_t third, std::intptr_t,
                              std::intptr_t) {
    if (RefusedWhileDrawing("PushNewPipe"))
        return;
    SceneManager* scene = FrameScene();
    // A mode the scene opens no pipe in changes nothing, not even the view the open pipe draws
    // with.
    if (!scene || !SceneManager::OpensPipe(mode))
        return;
    scene->UseFrameView();
    // The target word is the host's interface of the pipe's object (the light of a light pipe).
    auto* object = reinterpret_cast<ZelI::IMoveObject*>(target);
    scene->PushNewPipe(mode, static_cast<std::int32_t>(third),
                       UnwrapInterface<SceneNode, ZelI::IMoveObject>(object));
}

void IRenderImpl::ProcessCurrentPipe() {
    if (RefusedWhileDrawing("ProcessCurrentPipe"))
        return;
    if (SceneManager* scene = FrameScene())
        scene->ProcessCurrentPipe();
}

void IRenderImpl::RenderPushedPipes() {
    if (RefusedWhileDrawing("RenderPushedPipes"))
        return;
    if (SceneManager* scene = FrameScene()) {
        DrawingScope drawing(*this);
        scene->RenderPushedPipes();
    }
}

void IRenderImpl::CleanPushedObjsAndSubModels() {
    if (RefusedWhileDrawing("CleanPushedObjsAndSubModels"))
        return;
    if (SceneManager* scene = FrameScene())
        scene->CleanPushedObjsAndSubModels();
}

void IRenderImpl::RenderTransparentPipeline() {
    if (RefusedWhileDrawing("RenderTransparentPipeline"))
        return;
    if (SceneManager* scene = FrameScene()) {
        DrawingScope drawing(*this);
        scene->RenderTransparentPipeline();
    }
}

void IRenderImpl::ClearTransparentPipeline() {
    if (RefusedWhileDrawing("ClearTransparentPipeline"))
        return;
    if (SceneManager* scene = Scene())
        scene->ClearTransparentPipeline();
}

SceneManager* IRenderImpl::FrameScene() const {
    return frameBegan_ ? Scene() : nullptr;
}

bool IRenderImpl::RenderScene(ZelI::IMoveObject* scene) {
    if (!scene || RefusedWhileDrawing("RenderScene"))
        return false;
    FrameBegin();
    PushNewPipe(0, 0, 0, 0, 0);
    PushToPipe(scene);
    ProcessCurrentPipe();
    RenderPushedPipes();
    RenderTransparentPipeline();
    ClearTransparentPipeline();
    CleanPushedObjsAndSubModels();
    FrameEnd();
    return true;
}

bool IRenderImpl::RenderPipe(ZelI::IMoveObject* object) {
    SceneManager* scene = Scene();
    if (!object || !scene || RefusedWhileDrawing("RenderPipe"))
        return false;
    scene->PushRenderable(UnwrapInterface<Entity, ZelI::IMoveObject>(object));
    scene->ProcessCurrentPipe();
    {
        DrawingScope drawing(*this);
        scene->RenderPushedPipes();
        scene->RenderTransparentPipeline();
    }
    scene->CleanPushedObjsAndSubModels();
    scene->ClearTransparentPipeline();
    return false;
}

// ---- Scene switches and matrices --------------------------------------------------------------

void IRenderImpl::SetPhysicsEnabled(int on) {
    if (SceneManager* scene = Scene())
        scene->SetPhysicsEnabled(on == 1);
}

bool IRenderImpl::IsPhysicsEnabled() {
    SceneManager* scene = Scene();
    return scene && scene->IsPhysicsEnabled();
}

bool IRenderImpl::IsProjectionDepthOffsetZero() {
    SceneManager* scene = Scene();
    // The depth offset: row 4, column 3 in the row-vector form, element 11 here, where matrices
    // apply to column vectors.
    return scene && scene->GetProjectionMatrix()[11] == 0.0f;
}

void IRenderImpl::SetProjectionMatrix(const float* m) {
    if (SceneManager* scene = Scene(); scene && m) {
        scene->SetProjectionMatrix(m);
        SetHostProjection(true);
        // Set inside an open pipe, before its pushes, the projection is the one the pipe culls
        // by as well as draws with, as a view set there is.
        FollowPoppedCamera(*scene, true, true);
    }
}

const float* IRenderImpl::GetProjectionMatrix(float* out) {
    SceneManager* scene = Scene();
    return scene ? CopyOut(scene->GetProjectionMatrix(), out, 16) : nullptr;
}

void IRenderImpl::SetViewMatrix(const float* m) {
    if (SceneManager* scene = Scene(); scene && m) {
        scene->SetViewMatrix(m);
        SetHostView(true);
        // The scene's camera stands where this view puts it at once, as the next pipe puts it:
        // what turns to the camera when the host updates it (a billboard) turns to the view the
        // frame is drawn with, not to the main camera's. The projection read back stays as it
        // is; the next pipe chooses it.
        if (!DrawingPipes())
            scene->UseMainCameraView(true, true);
    }
}

const float* IRenderImpl::GetViewMatrix(float* out) {
    SceneManager* scene = Scene();
    return scene ? CopyOut(scene->GetViewMatrix(), out, 16) : nullptr;
}

bool IRenderImpl::IsDX7Mode() {
    SceneManager* scene = Scene();
    return !scene || scene->IsDX7Mode();
}

void IRenderImpl::PushViewMatrix() {
    if (SceneManager* scene = Scene())
        scene->PushViewMatrix();
}

void IRenderImpl::PopViewMatrix() {
    if (SceneManager* scene = Scene()) {
        scene->PopViewMatrix();
        // A view of the host's brought back is the one the pipe culls by, as when it was set.
        FollowPoppedCamera(*scene, scene->HasHostView(), true);
    }
}

void IRenderImpl::PushProjectionMatrix() {
    if (SceneManager* scene = Scene())
        scene->PushProjectionMatrix();
}

void IRenderImpl::PopProjectionMatrix() {
    if (SceneManager* scene = Scene()) {
        scene->PopProjectionMatrix();
        FollowPoppedCamera(*scene, true, scene->HasHostProjection());
    }
}

void IRenderImpl::FollowPoppedCamera(SceneManager& scene, bool keepView, bool keepProjection) {
    // A matrix popped back that is the camera's, not the host's own, is the camera's as it
    // stands now, which the host may have moved (or its lens changed) since the push: what it
    // reads back and picks through is the view the next frame draws with, not the one pushed.
    // One kept (the host's) stays as it is. Either way the render camera stands for the matrices
    // now current, so that an open pipe culls by them. Inside the pipes' drawing the matrices
    // stay as the drawing set them.
    if (!DrawingPipes())
        scene.UseMainCameraView(keepView, keepProjection);
}

void IRenderImpl::SetShadowQuality(int quality) {
    static const char* const kNames[] = {"off", "hard", "soft", "fake"};
    SceneManager* scene = Scene();
    if (!scene || quality < 0 || quality > 3)
        return;
    // The window's start-up sets the scene's default quality: a choice made before it is kept
    // and put back after.
    if (!renderSystem_)
        hostShadowQuality_ = quality;
    scene->SetShadowQuality(quality);
    LogTyped(LOG_ENGINE_INIT, "Set shadow quality : %s", kNames[quality]);
}

int IRenderImpl::GetShadowQuality() {
    SceneManager* scene = Scene();
    const int quality = scene ? scene->GetShadowQuality() : 0;
    // Fake shadows (3) are the default: a host that saves the setting and restores it must get
    // them back, not shadows turned off.
    return quality >= 0 && quality <= 3 ? quality : 0;
}

// ---- Cameras ----------------------------------------------------------------------------------

void IRenderImpl::SetHostView(bool own) {
    if (SceneManager* scene = Scene())
        scene->SetHostView(own);
}

void IRenderImpl::SetHostProjection(bool own) {
    if (SceneManager* scene = Scene())
        scene->SetHostProjection(own);
}

int IRenderImpl::UpdateCameras() {
    SetHostView(false);
    SetHostProjection(false);
    ForEachCamera([](Camera* camera) { camera->UpdateView(); });
    // The main camera's view and projection become the current ones at once, not only when the
    // next pipe opens: what the host reads back (GetViewMatrix, ScreenToWorldRay, a selection)
    // is the camera it has just placed, also before the first frame.
    if (SceneManager* scene = Scene(); scene && mainCamera_) {
        if (scene->GetMainCamera() == mainCamera_)
            scene->UseMainCameraView();
        else
            scene->SetRenderCamera(mainCamera_);
    }
    return 0;
}

void IRenderImpl::SetCameraMode(int mode) {
    if (!mainCamera_ && !renderSystem_)
        LogNotKeptBeforeWindow("IRender::SetCameraMode");
    ForEachCamera([mode](Camera* camera) { camera->SetMode(mode); });
}

const float* IRenderImpl::GetCameraPosition(float* out) {
    SceneManager* scene = Scene();
    static const float kZero[3] = {};
    return CopyOut(scene ? scene->GetMainCameraPosition() : kZero, out, 3);
}

const float* IRenderImpl::LookAt(const float* eye, const float* target, const float* up) {
    if (!eye || !target || !up)
        return nullptr;
    if (!mainCamera_ && !renderSystem_)
        LogNotKeptBeforeWindow("IRender::LookAt");
    const float* orientation = nullptr;
    SetHostView(false);
    ForEachCamera([&](Camera* camera) { orientation = camera->LookAt(eye, target, up); });
    return orientation;
}

void IRenderImpl::RotateCamera(float yaw, float pitch, float roll) {
    if (!mainCamera_ && !renderSystem_)
        LogNotKeptBeforeWindow("IRender::RotateCamera");
    SetHostView(false);
    ForEachCamera([&](Camera* camera) {
        camera->Yaw(yaw);
        camera->Pitch(pitch);
        camera->Roll(roll);
    });
}

const float* IRenderImpl::GetCameraDirection(float* out) {
    ForgetGoneCameras();
    static const float kAlongX[3] = {1.0f, 0.0f, 0.0f};
    return CopyOut(mainCamera_ ? mainCamera_->GetDirection() : kAlongX, out, 3);
}

void IRenderImpl::SetCameraFov(float horizontalFov, float aspect, float nearClip, float farClip) {
    if (!mainCamera_ && !renderSystem_)
        LogNotKeptBeforeWindow("IRender::SetCameraFov");
    SetHostProjection(false);
    ForEachCamera([&](Camera* camera) {
        camera->SetFOV(VerticalFovFromHorizontal(horizontalFov, aspect));
        camera->SetAspectRatio(aspect);
        camera->SetNearClip(nearClip);
        camera->SetFarClip(farClip);
    });
}

void IRenderImpl::GetCameraFov(float* horizontalFov, float* aspect, float* nearClip,
                               float* farClip) {
    ForgetGoneCameras();
    if (!mainCamera_)
        return;
    if (horizontalFov)
        *horizontalFov =
            HorizontalFovFromVertical(mainCamera_->GetFOV(), mainCamera_->GetAspectRatio());
    if (aspect)
        *aspect = mainCamera_->GetAspectRatio();
    if (nearClip)
        *nearClip = mainCamera_->GetNearClip();
    if (farClip)
        *farClip = mainCamera_->GetFarClip();
}

const float* IRenderImpl::GetSecondCameraFrustum(float* out) {
    ForgetGoneCameras();
    if (!secondCamera_)
        return nullptr;
    secondCamera_->UpdateView();
    return CopyOut(secondCamera_->GetCorners(), out, 24);
}

const float* IRenderImpl::GetCameraFrustum(float* out) {
    ForgetGoneCameras();
    if (!mainCamera_)
        return nullptr;
    // The corners of the camera as the host last placed it, not as the last scene update saw it.
    mainCamera_->UpdateView();
    return CopyOut(mainCamera_->GetCorners(), out, 24);
}

void IRenderImpl::SetCameraFarPlane(float farClip) {
    if (!mainCamera_ && !renderSystem_)
        LogNotKeptBeforeWindow("IRender::SetCameraFarPlane");
    SetHostProjection(false);
    ForEachCamera([&](Camera* camera) { camera->SetFarClip(farClip); });
}

bool IRenderImpl::IsBoxVisible(const float* box) {
    ForgetGoneCameras();
    if (!mainCamera_ || !box)
        return false;
    // The host may have moved the camera since the scene last updated it.
    mainCamera_->UpdateView();
    return mainCamera_->IntersectAABB(AABB(box, box + 3)) != 1;
}

ZelI::ICamera* IRenderImpl::GetCamera() {
    SceneManager* scene = Scene();
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    // Under a view the host set, the camera the host steers is still the main one.
    if (scene && scene->IsViewCamera(camera))
        camera = scene->GetMainCamera();
    return camera ? static_cast<ZelI::ICamera*>(camera->GetInterface()) : nullptr;
}

ZelI::ICamera* IRenderImpl::CreateCamera() {
    SceneManager* scene = Scene();
    Camera* camera = scene ? scene->CreateCamera() : nullptr;
    return camera ? static_cast<ZelI::ICamera*>(camera->GetInterface()) : nullptr;
}

void IRenderImpl::SetMainCamera(ZelI::ICamera* camera) {
    HoldCamera(mainCamera_, UnwrapInterface<Camera, ZelI::IMoveObject>(camera));
    if (SceneManager* scene = Scene())
        scene->SetMainCamera(mainCamera_);
}

ZelI::ICamera* IRenderImpl::GetMainCamera() {
    SceneManager* scene = Scene();
    Camera* camera = scene ? scene->GetMainCamera() : nullptr;
    return camera ? static_cast<ZelI::ICamera*>(camera->GetInterface()) : nullptr;
}

void IRenderImpl::SetSecondCamera(ZelI::ICamera* camera) {
    HoldCamera(secondCamera_, UnwrapInterface<Camera, ZelI::IMoveObject>(camera));
}

ZelI::ICamera* IRenderImpl::GetSecondCamera() {
    ForgetGoneCameras();
    return secondCamera_ ? static_cast<ZelI::ICamera*>(secondCamera_->GetInterface()) : nullptr;
}

// ---- Objects ----------------------------------------------------------------------------------

ZelI::ILight* IRenderImpl::CreateLight(int kind) {
    SceneManager* scene = Scene();
    if (!scene)
        return nullptr;
    // The host numbers light kinds as ILight reports them; the scene's kind 2 is not reachable.
    static const std::int32_t kSceneKinds[] = {0, 1, 3};
    const std::int32_t sceneKind = kind >= 0 && kind <= 2 ? kSceneKinds[kind] : 0;
    HostCallLock<"IRender::CreateLight"> lock;
    Light* light = scene->CreateUnnamedLight(sceneKind);
    return light ? static_cast<ZelI::ILight*>(light->GetInterface()) : nullptr;
}

int IRenderImpl::GetMaxLights() {
    return 1000;
}

int IRenderImpl::GetReserved(std::intptr_t) {
    return -1;
}

std::intptr_t IRenderImpl::SetUserWord(std::intptr_t word) {
    userWord_ = word;
    return word;
}

std::intptr_t IRenderImpl::GetUserWord() {
    return userWord_;
}

ZelI::IRender* IRenderImpl::GetEffRender() {
    if (!effRender_)
        effRender_ = new IRenderImpl_Eff(this);
    return effRender_;
}

void IRenderImpl::SetSpecialEffectManager(ZelI::ISpecialEffectManager* manager) {
    specialEffectManager_ = manager;
}

ZelI::IGlobalConfig* IRenderImpl::GetGlobalConfig() {
    return Globals::Find(&Globals::GetGlobalConfigImpl);
}

}  // namespace Zel
