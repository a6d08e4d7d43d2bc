/*
 * Drives one Direct3D 9 additional swap chain on a host window. CreateSwapChain builds the chain,
 * attaches its back buffer to an owned colour target and a new D24S8 surface to an owned depth
 * target, and charges both byte sizes to the texture manager. While the device's A8R8G8B8 switch
 * is on, two held targets A and B (post_[front_] and the other) receive the frame:
 * SwapPostProcessTargets draws A into B, and Present copies A onto the back buffer before
 * presenting. Changes of render target 0 mostly go through TakeSlot0, so the scissor rectangle
 * survives moves between the window's own targets.
 */
#include "Entity/Material/d3d9/RenderWindowD3D9.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "Core/ErrorReport.h"
#include "Core/FrameStats.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/IRenderSystem.h"
#include "Device/PixelFormat.h"
#include "Device/ViewportRect.h"
#include "Device/d3d9/D3D9Mapping.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Texture/TextureManager.h"
#include "Entity/Texture/d3d9/RenderTargetD3D9.h"
#include "Platform/D3DX9/D3DX9Save.h"
#include "Platform/Win32/Win32Time.h"
#include "Platform/Win32/Win32Window.h"

namespace Zel {
namespace {

// Byte size of a single level of depth 1 in the engine pixel format; this exact figure is both
// recorded on the target and charged to the budget.
std::uint32_t SurfaceBytes(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
    return static_cast<std::uint32_t>(GetPixelFormatByteSize(width, height, 1, format));
}

// Level 0 of a texture's device texture (one reference for the caller); null when it has none.
IDirect3DSurface9* TopLevel(const TextureBase* texture) {
    // A null texture, or one without a device texture, gives null without touching Direct3D.
    IDirect3DTexture9* d3d = texture ? texture->GetDeviceTexture() : nullptr;
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference the caller must Release; on failure the pointer is cleared
    // so no value from a failed call escapes.
    if (d3d && FAILED(d3d->GetSurfaceLevel(0, &surface)))
        surface = nullptr;
    return surface;
}

}  // namespace

RenderWindowD3D9::RenderWindowD3D9(IRenderSystem* renderSystem, std::uint32_t poolCode,
                                   RenderDevice* device)
    : RenderWindow(renderSystem, poolCode, device),
      d3dDevice_(dynamic_cast<RenderDeviceD3D9*>(device)) {
    // Without a texture manager post_ stays empty, A() and B() are null and the window always
    // draws into the colour target.
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager)) {
        // The targets exist as objects only; CreatePostProcessSurfaces gives them surfaces later.
        for (HeldRenderTarget& target : post_) target.Assign(textures->CreateRenderTarget(false));
    }
}

RenderWindowD3D9::~RenderWindowD3D9() {
    // Runs before the targets are dropped, because releasing the post-process surfaces may first
    // move slot 0 off A.
    ReleaseDeviceObjects();
    for (HeldRenderTarget& target : post_) target.Reset();
}

RenderTargetD3D9* RenderWindowD3D9::Colour() const {
    return colourOwned_.get();
}

RenderTargetD3D9* RenderWindowD3D9::Depth() const {
    return depthOwned_.get();
}

// Post-process targets exist as objects long before they have surfaces, so only the surface counts
// as made.
bool RenderWindowD3D9::HasSurface(const RenderTarget* target) {
    return target && target->GetD3DSurface() != nullptr;
}

IDirect3DSurface9* RenderWindowD3D9::BackBuffer() const {
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference the caller must Release.
    if (swapChain_ && FAILED(swapChain_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)))
        back = nullptr;
    return back;
}

bool RenderWindowD3D9::CreateSwapChain(void* hostValue, HWND deviceWindow, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t /*presentCount*/) {
    // A chain made before goes first, with everything charged for it.
    if (swapChain_)
        ReleaseDeviceObjects();
    // Stored before the device check, so RecreateDeviceObjects and Resize can retry with the same
    // values even after a failure.
    hostValue_ = hostValue;
    deviceWindow_ = deviceWindow;
    width_ = width;
    height_ = height;
    IDirect3DDevice9* device = d3dDevice_ ? d3dDevice_->GetD3DDevice() : nullptr;
    if (!device)
        return false;

    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS& p = presentParameters_;
    p = D3DPRESENT_PARAMETERS{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    // The back buffer takes the display's current format, as a windowed chain must.
    p.BackBufferFormat = mode.Format;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = deviceWindow;
    p.Windowed = TRUE;
    // The depth surface is created separately below and bound by Bind, not by the chain.
    p.EnableAutoDepthStencil = FALSE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Presents without waiting for vertical sync.
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    LogTyped(LOG_ENGINE_INIT, "CreateAdditionalSwapChain Begin");
    // The call gets a copy, so presentParameters_ keeps the values as requested even if Direct3D
    // adjusts the structure it is given.
    D3DPRESENT_PARAMETERS parameters = p;
    const HRESULT hr = device->CreateAdditionalSwapChain(&parameters, &swapChain_);
    LogTyped(LOG_ENGINE_INIT, "CreateAdditionalSwapChain End");
    if (FAILED(hr)) {
        swapChain_ = nullptr;
        ReportError("D3D ERROR! ,CreateAdditionalSwapChain(), pD3D9Device = %x , hr = %x",
                    unsigned(reinterpret_cast<std::uintptr_t>(device)), unsigned(hr));
        return false;
    }

    // colourTarget_ and depthTarget_ are the base class's pointers; a target is created only when
    // none is set, so a rebuilt chain reuses the same objects.
    if (!colourTarget_) {
        LogTyped(LOG_ENGINE_INIT, "Create New ColorRT Begin,w=%d,h=%d", int(width), int(height));
        colourOwned_ = std::make_unique<RenderTargetD3D9>(d3dDevice_, 0u);
        colourTarget_ = colourOwned_.get();
        LogTyped(LOG_ENGINE_INIT, "Create New ColorRT End");
    }
    if (!depthTarget_) {
        LogTyped(LOG_ENGINE_INIT, "Create New DepthRT Begin,w=%d,h=%d", int(width), int(height));
        depthOwned_ = std::make_unique<RenderTargetD3D9>(d3dDevice_, 1u);
        depthTarget_ = depthOwned_.get();
        LogTyped(LOG_ENGINE_INIT, "Create New DepthRT End");
    }

    // Both surfaces are charged at their exact size; the targets refund what they were given.
    // The colour target is recorded in the back buffer's own format (the display's, X8R8G8B8
    // as a rule): a lock through the staging copy makes its copy in the recorded format.
    std::uint32_t colourFormat = PF_A8R8G8B8;
    // Takes the first engine format from PF_A8R8G8B8 upward whose Direct3D format equals the back
    // buffer's; if none matches, A8R8G8B8 stays.
    for (std::uint32_t format = PF_A8R8G8B8; format < PF_COUNT; ++format)
        if (D3DFormatFromPixelFormat(format) == p.BackBufferFormat) {
            colourFormat = format;
            break;
        }
    // For example, 1280 x 720 in a four-byte format gives 1280 * 720 * 4 = 3,686,400 bytes.
    const std::uint32_t colourBytes = SurfaceBytes(width, height, colourFormat);
    const std::uint32_t depthBytes = SurfaceBytes(width, height, PF_D24S8);
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    // Without a back buffer the colour target stays without a surface and nothing is charged.
    if (IDirect3DSurface9* back = BackBuffer()) {
        Colour()->AttachSurface(back, int(width), int(height), colourFormat, colourBytes);
        // Drops the reference BackBuffer took.
        back->Release();
        // Charged only after attaching, so the charge matches what the target records.
        if (textures)
            textures->AddDeviceTextureBytes(colourBytes);
    }
    LogTyped(LOG_ENGINE_INIT, "CreateDepthStencilSurface Begin,w=%d,h=%d", int(width), int(height));
    IDirect3DSurface9* depth = nullptr;
    const HRESULT depthResult = device->CreateDepthStencilSurface(
        width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
    LogTyped(LOG_ENGINE_INIT, "CreateDepthStencilSurface End");
    if (SUCCEEDED(depthResult)) {
        Depth()->AttachSurface(depth, int(width), int(height), PF_D24S8, depthBytes);
        depth->Release();
        if (textures)
            textures->AddDeviceTextureBytes(depthBytes);
    } else {
        d3dDevice_->LogD3DError("RenderWindowD3D9::CreateSwapChain CreateDepthStencilSurface",
                                depthResult, "");
    }

    // Release before create: CreatePostProcessSurfaces skips targets that already have surfaces,
    // so after a resize A and B would otherwise keep their old size.
    postProcessing_ = d3dDevice_->IsA8R8G8B8TargetEnabled() ? 1 : 0;
    if (postProcessing_) {
        ReleasePostProcessSurfaces();
        CreatePostProcessSurfaces();
    }
    Bind();
    // The result reflects the chain only, not the colour or depth surfaces.
    return swapChain_ != nullptr;
}

void RenderWindowD3D9::CreatePostProcessSurfaces() {
    // Where the format is unsupported, A and B stay without surfaces and Bind falls back to the
    // colour target.
    if (!d3dDevice_ || !d3dDevice_->IsA8R8G8B8TargetSupported() || !colourTarget_)
        return;
    // A and B take the size of the colour surface's own description, not width_ and height_.
    IDirect3DSurface9* colourSurface = colourTarget_->GetD3DSurface();
    const std::pair<RenderTarget*, const char*> targets[2] = {
        {A(), "D3D ERROR!! srcRT->GetDesc(), hr = 0x%x"},
        {B(), "D3D ERROR!! dstRT->GetDesc(), hr = 0x%x"}};
    for (const auto& [target, descError] : targets) {
        // Targets already made are skipped, so Bind can call this every time.
        if (!target || HasSurface(target))
            continue;
        D3DSURFACE_DESC desc{};
        const HRESULT hr = colourSurface ? colourSurface->GetDesc(&desc) : D3DERR_INVALIDCALL;
        bool ok = SUCCEEDED(hr);
        if (!ok)
            ReportError(descError, unsigned(hr));
        else
            ok = target->Create(int(desc.Width), int(desc.Height), 1, 0, PF_A8R8G8B8, 1, false);
        if (!ok) {
            // Either failure releases both, so post-processing never runs with only one of the
            // pair.
            ReleasePostProcessSurfaces();
            return;
        }
    }
}

void RenderWindowD3D9::ReleasePostProcessSurfaces() {
    // If A holds slot 0, the colour target takes it first, so the device is never left bound to a
    // surface about to go.
    if (HasSurface(A()) && d3dDevice_ && d3dDevice_->GetRenderTarget(0) == A())
        TakeSlot0(colourTarget_);
    // Only the device objects go; the held objects stay for the next CreatePostProcessSurfaces.
    for (const HeldRenderTarget& target : post_)
        if (target)
            static_cast<RenderTargetD3D9*>(target.Get())->ReleaseDeviceObjects();
}

void RenderWindowD3D9::TakeSlot0(RenderTarget* target) {
    const RenderTarget* current = d3dDevice_->GetRenderTarget(0);
    ScissorRect scissor;
    // The rectangle is kept only when leaving one of the window's own targets and the device can
    // report one. For example, a host scissor set while the colour target is bound survives a move
    // to A.
    const bool keep = current && (current == colourTarget_ || current == post_[0].Get() ||
                                  current == post_[1].Get()) &&
                      d3dDevice_->GetScissorRect(scissor);
    d3dDevice_->SetRenderTarget(0, target);
    if (keep)
        d3dDevice_->SetScissorRect(scissor.left, scissor.right, scissor.top, scissor.bottom);
}

void RenderWindowD3D9::Bind() {
    if (!d3dDevice_)
        return;
    if (!postProcessing_) {
        TakeSlot0(colourTarget_);
    } else {
        // Makes any missing A or B surfaces; when A cannot be made, the colour target is bound
        // instead.
        CreatePostProcessSurfaces();
        RenderTarget* a = HasSurface(A()) ? A() : colourTarget_;
        // Skips the switch when A already holds slot 0.
        if (d3dDevice_->GetRenderTarget(0) != a)
            TakeSlot0(a);
    }
    d3dDevice_->SetDepthStencilSurface(depthTarget_);
}

bool RenderWindowD3D9::Present() {
    if (!d3dDevice_)
        return false;
    // The frame (or the last post effect) sits in A or B: bring it onto the back buffer.
    if (HasSurface(B()) && d3dDevice_->GetRenderTarget(0) == B())
        front_ ^= 1u;
    IDirect3DDevice9* device = d3dDevice_->GetD3DDevice();
    if (HasSurface(A()) && d3dDevice_->GetRenderTarget(0) == A() && colourTarget_) {
        // The colour target takes slot 0 before the copy; FollowSwitch at the end gives A back to
        // slot 0 for the next frame.
        TakeSlot0(colourTarget_);
        IDirect3DSurface9* source = A()->GetD3DSurface();
        IDirect3DSurface9* destination = colourTarget_->GetD3DSurface();
        D3DSURFACE_DESC sourceDesc{}, destinationDesc{};
        // Each step runs only after the previous one succeeded; the first failure is reported and
        // the present still goes ahead.
        HRESULT hr = source->GetDesc(&sourceDesc);
        if (FAILED(hr)) {
            ReportError("D3D ERROR!! srcRT->GetDesc(), hr = 0x%x (%s, line %d)", unsigned(hr),
                        __func__, __LINE__);
        } else if (!destination || FAILED(hr = destination->GetDesc(&destinationDesc))) {
            ReportError("D3D ERROR!! dstRT->GetDesc(), hr = 0x%x (%s, line %d)", unsigned(hr),
                        __func__, __LINE__);
        } else if (FAILED(hr = device->StretchRect(source, nullptr, destination, nullptr,
                                                   D3DTEXF_POINT))) {
            ReportError("D3D ERROR!! d3dDevice->StretchRect(), hr = 0x%x (%s, line %d)",
                        unsigned(hr), __func__, __LINE__);
        }
    }

    // Without a chain the present counts as failed with D3DERR_INVALIDCALL.
    const HRESULT hr = swapChain_ ? swapChain_->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                  : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        LogTyped(LOG_ENGINE_INIT, "D3D ERROR! ,SwapChain->Present(), hr = 0x%x", unsigned(hr));
        ReportNativeWindowError();
    } else
        d3dDevice_->SetVertexDeclaration(nullptr);
    // The frame counters are zeroed after every present, failed or not.
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
        *stats = FrameStats{};

    // No copy of the colour target into A here: at this point the colour target holds the frame
    // just presented.
    FollowSwitch(false);
    return SUCCEEDED(hr);
}

bool RenderWindowD3D9::FollowPostProcessSwitch() {
    if (!d3dDevice_)
        return false;
    FollowSwitch(true);
    // True only when the switch is on and both A and B have surfaces.
    return postProcessing_ && HasSurface(A()) && HasSurface(B());
}

void RenderWindowD3D9::FollowSwitch(bool keepFrame) {
    const std::uint8_t switchNow = d3dDevice_->IsA8R8G8B8TargetEnabled() ? 1 : 0;
    // Acts only on a change between the device's switch and the cached state.
    if (switchNow != postProcessing_) {
        postProcessing_ = switchNow;
        if (!postProcessing_) {
            // Turned off: A and B keep their surfaces until ReleaseDeviceObjects or the next time
            // the switch turns on.
            TakeSlot0(colourTarget_);
        } else {
            ReleasePostProcessSurfaces();
            CreatePostProcessSurfaces();
        }
    }
    // Covers both the switch being off and A failing to be made.
    if (!postProcessing_ || !HasSurface(A())) {
        if (d3dDevice_->GetRenderTarget(0) != colourTarget_)
            TakeSlot0(colourTarget_);
    } else if (d3dDevice_->GetRenderTarget(0) == colourTarget_) {
        // Switched on in the middle of a frame, A takes over what was drawn so far: Present
        // shows A, not the colour target.
        if (keepFrame && colourTarget_ && colourTarget_->GetD3DSurface())
            d3dDevice_->GetD3DDevice()->StretchRect(colourTarget_->GetD3DSurface(), nullptr,
                                                    A()->GetD3DSurface(), nullptr, D3DTEXF_POINT);
        TakeSlot0(A());
    }
}

void RenderWindowD3D9::ReportNativeWindowError() {
    auto window = Win32Window::Find(static_cast<HWND>(deviceWindow_));
    // No window, no error, or the same message as last time logs nothing, so a window that fails
    // every present logs each distinct reason once.
    if (!window || window->NativeError().empty() || window->NativeError() == nativeErrorShown_)
        return;
    // Said once: every later present fails for the same reason.
    nativeErrorShown_ = window->NativeError();
    LogError("The host's window no longer receives frames: %s", nativeErrorShown_.c_str());
}

bool RenderWindowD3D9::DrawTargetAThroughPass(Material* material) {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    // An explicit material wins; otherwise the built-in "DrawQuad" is looked up, and null results
    // in false.
    Material* quad = material ? material
                              : materials ? materials->FindMaterial("DrawQuad", false) : nullptr;
    Pass* pass = quad ? quad->GetPass(0) : nullptr;
    if (!renderSystem_ || !pass)
        return false;
    // The quad material samples A for this pass only; its own texture comes back after.
    TextureStage& stage = pass->renderState.stages[0];
    // The SharedPtr keeps the stage's previous texture alive while A replaces it, so it can be
    // restored.
    const SharedPtr<TextureBase> previous(stage.GetTexture());
    stage.SetTexture(A());
    // Draws into whatever holds slot 0: B, when called from SwapPostProcessTargets.
    const bool drawn = renderSystem_->DrawFullScreenPass(quad, width_, height_);
    stage.SetTexture(previous.Get());
    return drawn;
}

bool RenderWindowD3D9::SwapPostProcessTargets(SharedPtr<RenderTarget>* first,
                                              SharedPtr<RenderTarget>* second,
                                              Material* material) {
    // Any unmet condition returns false before touching the device or the outputs.
    if (!d3dDevice_ || !postProcessing_ || !HasSurface(A()) || !HasSurface(B()) ||
        d3dDevice_->GetRenderTarget(0) != A())
        return false;
    // The pass fills the whole of B; the window's rectangle holds again after it.
    ScissorRect scissor;
    // The rectangle is saved before SetRenderTarget and restored after the draw.
    const bool keep = d3dDevice_->GetScissorRect(scissor);
    d3dDevice_->SetRenderTarget(0, B());
    if (!DrawTargetAThroughPass(material)) {
        // Without the render system's built-in quad material the device copies instead.
        d3dDevice_->GetD3DDevice()->StretchRect(A()->GetD3DSurface(), nullptr,
                                                B()->GetD3DSurface(), nullptr, D3DTEXF_POINT);
    }
    if (keep)
        d3dDevice_->SetScissorRect(scissor.left, scissor.right, scissor.top, scissor.bottom);
    // B now holds the result and stays at slot 0; front_ is not flipped here, and Present flips it
    // when it finds B bound.
    first->Assign(B());
    second->Assign(A());
    return true;
}

bool RenderWindowD3D9::ReleaseDeviceObjects() {
    // Goes first, because it may move slot 0 off A while the device is still usable.
    ReleasePostProcessSurfaces();
    if (d3dDevice_) {
        d3dDevice_->SetRenderTarget(0, nullptr);
        d3dDevice_->SetDepthStencilSurface(nullptr);
        // Slot 0 of the Direct3D device cannot be emptied: give it the device's own back buffer
        // so the swap chain's goes with the chain.
        if (IDirect3DDevice9* device = d3dDevice_->GetD3DDevice()) {
            IDirect3DSurface9* own = nullptr;
            // Uses implicit swap chain 0; the reference GetBackBuffer adds is dropped once the
            // surface is bound.
            if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &own)) && own) {
                device->SetRenderTarget(0, own);
                own->Release();
            }
        }
    }
    // Each target is released only when the base class points at it.
    if (depthTarget_)
        Depth()->ReleaseDeviceObjects();
    if (colourTarget_)
        Colour()->ReleaseDeviceObjects();
    if (swapChain_)
        swapChain_->Release();
    // Cleared even when there was no chain, so later checks see none.
    swapChain_ = nullptr;
    return true;
}

bool RenderWindowD3D9::RecreateDeviceObjects() {
    // The last argument is not used by CreateSwapChain.
    return CreateSwapChain(hostValue_, deviceWindow_, width_, height_, 1);
}

bool RenderWindowD3D9::Resize(std::uint32_t width, std::uint32_t height) {
    LogTyped(LOG_ENGINE_INIT, "Render Window Resize Begin: %d %d", int(width), int(height));
    // Kept so a refused size can be rolled back.
    const std::uint32_t oldWidth = width_, oldHeight = height_;
    width_ = width;
    height_ = height;
    ReleaseDeviceObjects();
    bool ok = CreateSwapChain(hostValue_, deviceWindow_, width_, height_, 1);
    if (!ok) {
        // A size the device cannot serve leaves the window as it was, still drawable.
        LogError("Render Window Resize to %u x %u failed; the window keeps %u x %u", width,
                 height, oldWidth, oldHeight);
        // The old size is rebuilt; that second creation's result is not checked, and the call
        // still answers false.
        width_ = oldWidth;
        height_ = oldHeight;
        ReleaseDeviceObjects();
        CreateSwapChain(hostValue_, deviceWindow_, width_, height_, 1);
    }
    // Binds whichever chain now exists.
    Bind();
    LogTyped(LOG_ENGINE_INIT, "Render Window Resize End");
    return ok;
}

bool RenderWindowD3D9::ResizeWindowedEx(std::uint32_t width, std::uint32_t height, bool windowed,
                                        std::uint32_t padWindowFrameSize) {
    LogTyped(LOG_ENGINE_INIT,
             "RenderWindowD3D9::ResizeWindowedEx,windowed=%d,pad_win_frame_size=%d", int(windowed),
             int(padWindowFrameSize));
    // Only records the size and rebinds: the chain and its back buffer keep their old size, and
    // windowed and padWindowFrameSize are only logged.
    width_ = width;
    height_ = height;
    Bind();
    return swapChain_ != nullptr;
}

void RenderWindowD3D9::SetSize(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    // Only records the size; the next RecreateDeviceObjects builds at it.
    height_ = height;
}

bool RenderWindowD3D9::ScreenShot() {
    if (!colourTarget_ || !colourTarget_->GetD3DSurface())
        return false;
    // Local time to the second, so two shots within one second get the same name and the second
    // overwrites the first.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char name[96];
    std::snprintf(name, sizeof name, "ScreenShot-%d-%d-%d-%d-%d-%d.tga", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    // The name says TGA, so the data are TGA too (uncompressed, which the image decoders read).
    return SUCCEEDED(D3DXSaveSurfaceToFileA(name, D3DXIFF_TGA, colourTarget_->GetD3DSurface(),
                                            nullptr, nullptr));
}

bool RenderWindowD3D9::SaveBackBuffer(const char* path) {
    if (!path || !colourTarget_ || !colourTarget_->GetD3DSurface())
        return false;
    // Always PNG, whatever extension the path has.
    return SUCCEEDED(D3DXSaveSurfaceToFileA(path, D3DXIFF_PNG, colourTarget_->GetD3DSurface(),
                                            nullptr, nullptr));
}

bool RenderWindowD3D9::CopyBackBufferTo(TextureBase* texture) {
    // A null drawn target selects the colour target.
    return CopyDrawnTargetTo(nullptr, texture);
}

bool RenderWindowD3D9::CopyDrawnTargetTo(RenderTarget* drawn, TextureBase* texture) {
    IDirect3DDevice9* device = d3dDevice_ ? d3dDevice_->GetD3DDevice() : nullptr;
    RenderTarget* source = drawn ? drawn : colourTarget_;
    IDirect3DSurface9* back = source ? source->GetD3DSurface() : nullptr;
    if (!device || !back || !texture)
        return false;
    // A depth-stencil target has no colour texture to receive it.
    if (texture->IsRenderTarget() && static_cast<RenderTarget*>(texture)->IsDepthStencil())
        return false;
    // Null when the texture has no device texture or its level 0 cannot be fetched.
    IDirect3DSurface9* level = TopLevel(texture);
    if (!level)
        return false;
    // Linear filtering scales the source when the sizes differ.
    const HRESULT hr = device->StretchRect(back, nullptr, level, nullptr, D3DTEXF_LINEAR);
    level->Release();
    return SUCCEEDED(hr);
}

}  // namespace Zel
