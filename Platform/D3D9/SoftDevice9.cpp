/*
 * A software Direct3D 9 device. It checks each API call against the current adapter's format,
 * multisample and memory tables, keeps the bound state in state_, and hands draws and clears to a
 * SoftPipeline that renders them until something flushes. Most public methods take a
 * SoftDeviceGuard and Count the call first, then validate and return the first error they find.
 * Creation and Reset both run CompleteParameters and then BuildPresentation. A plain device's
 * Reset also waits until no reset-blocking child is left. Children add a device reference when
 * acquired. Any object passed in must belong to this device before it is bound or copied.
 */
#include "Platform/D3D9/SoftDevice9.h"

#include <algorithm>
#include <cstdio>

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3D9/DrawValidation.h"
#include "Platform/D3D9/SoftAdapter.h"
#include "Platform/D3D9/SoftCubeTexture9.h"
#include "Platform/D3D9/SoftIndexBuffer9.h"
#include "Platform/D3D9/SoftPipeline.h"
#include "Platform/D3D9/SoftQuery9.h"
#include "Platform/D3D9/SoftShader9.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "Platform/D3D9/SoftSwapChain9.h"
#include "Platform/D3D9/SoftTexture9.h"
#include "Platform/D3D9/SoftVertexBuffer9.h"
#include "Platform/D3D9/SoftVertexDeclaration9.h"
#include "Platform/Win32/Win32System.h"
#include "Platform/Win32/Win32Window.h"

namespace {

// Largest width or height accepted for back buffers and standalone surfaces. Textures are limited
// by caps_.MaxTextureWidth and MaxTextureHeight instead.
constexpr UINT kMaxSurfaceSide = 16384;
// Floor for the system-memory and scratch budget. CheckAllocation allows the larger of this value
// (1 GiB) and the adapter's texture memory for those pools.
constexpr ULONGLONG kSystemMemoryLimit = 1ull << 30;
// The three vertex-processing flags. Create requires exactly one of them in the behavior flags, so
// software and hardware set together are refused.
constexpr DWORD kVertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                    D3DCREATE_MIXED_VERTEXPROCESSING;

// Looks the format up in the current adapter's usage table. The separate known flag is needed
// because a listed format may have no usages, and a returned 0 alone could not tell that apart
// from an unlisted format.
DWORD FormatUsages(D3DFORMAT format, bool* known) {
    const auto& table = SoftAdapter::Current().formatUsages;
    auto it = table.find(format);
    *known = it != table.end();
    return *known ? it->second : 0;
}

// True only when the format is listed and every requested bit is among its usages. For example,
// asking for RENDERTARGET|DEPTHSTENCIL needs both bits present.
bool Supports(D3DFORMAT format, DWORD usage) {
    bool known;
    DWORD usages = FormatUsages(format, &known);
    return known && (usages & usage) == usage;
}

// Multisample support is a per-format bit mask indexed by sample type. For example,
// D3DMULTISAMPLE_4_SAMPLES (value 4) needs bit 1<<4 set in the adapter's entry for that format.
bool MultisampleSupported(D3DFORMAT format, D3DMULTISAMPLE_TYPE type) {
    if (type == D3DMULTISAMPLE_NONE)
        return true;
    // Types above 16 samples are refused before the shift, so the mask test never shifts past the
    // defined types.
    if (type > D3DMULTISAMPLE_16_SAMPLES)
        return false;
    const auto& table = SoftAdapter::Current().multisampleTypes;
    auto it = table.find(format);
    // An unlisted format supports no multisampling at all.
    return it != table.end() && (it->second & (1u << type));
}

// Requires a non-empty rectangle lying wholly on the surface, with right and bottom exclusive.
// {0,0,W,H} passes, {0,0,W+1,H} fails, and {5,0,5,H} fails as empty.
bool InsideSurface(const RECT& r, const SoftSurface9& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s.Width()) && r.bottom <= static_cast<LONG>(s.Height());
}

// DXT rectangles start on a block and end on one (or at the surface's edge).
bool BlockAligned(const RECT& r, const SoftSurface9& s) {
    // Formats that are not block-compressed accept any rectangle.
    if (!D3D9Format::IsBlock(s.Format()))
        return true;
    // An end coordinate may be off the 4-pixel grid only at the surface's edge. On a 6-pixel-wide
    // surface, right = 6 passes but right = 5 fails.
    auto edge = [](LONG v, UINT size) { return v % 4 == 0 || v == static_cast<LONG>(size); };
    return r.left % 4 == 0 && r.top % 4 == 0 && edge(r.right, s.Width()) &&
           edge(r.bottom, s.Height());
}

// The whole surface as a RECT, used wherever a caller passes no rectangle.
RECT Whole(const SoftSurface9& s) {
    return RECT{0, 0, static_cast<LONG>(s.Width()), static_cast<LONG>(s.Height())};
}

// The result may be empty or inverted (left >= right). Callers either test it or pass it on as it
// is.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Rectangles that only touch along an edge do not overlap, because right and bottom are exclusive.
bool Overlap(const RECT& a, const RECT& b) {
    RECT i = Intersect(a, b);
    return i.left < i.right && i.top < i.bottom;
}

// Register files: count registers of perRegister values from start, inside the file.
bool ConstantRange(const void* data, UINT registers, UINT start, UINT count) {
    // The sum is taken in 64 bits so start + count cannot wrap. For example, start 0xFFFFFFF0 with
    // count 0x20 would wrap to 0x10 in 32 bits and wrongly pass. A zero count passes even with
    // null data.
    return count == 0 || (data && static_cast<ULONGLONG>(start) + count <= registers);
}

// Copies count registers of perRegister values each from data into the file, beginning at register
// start. With start 2, count 3 and perRegister 4, values 8 through 19 of the file are written.
template <class T>
HRESULT SetConstants(T* file, UINT registers, UINT perRegister, UINT start, const T* data,
                     UINT count) {
    if (!ConstantRange(data, registers, start, count))
        return D3DERR_INVALIDCALL;
    // Skipped when count is 0, so a null data pointer is never read.
    if (count)
        std::copy(data, data + std::size_t{count} * perRegister,
                  file + std::size_t{start} * perRegister);
    return D3D_OK;
}

// Mirror of SetConstants: after the same range check, it copies registers from the file out to
// data.
template <class T>
HRESULT GetConstants(const T* file, UINT registers, UINT perRegister, UINT start, T* data,
                     UINT count) {
    if (!ConstantRange(data, registers, start, count))
        return D3DERR_INVALIDCALL;
    const T* first = file + std::size_t{start} * perRegister;
    if (count)
        std::copy(first, first + std::size_t{count} * perRegister, data);
    return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and life
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::Create(IDirect3D9* direct3d, bool ex, HWND focusWindow, DWORD behaviorFlags,
                            D3DPRESENT_PARAMETERS* parameters, SoftDevice9** device) {
    // The out pointer is checked and cleared first, so every later failure leaves *device null.
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!parameters)
        return D3DERR_INVALIDCALL;
    // After masking, exactly one vertex-processing flag must remain; zero or several are refused.
    DWORD vertexProcessing = behaviorFlags & kVertexProcessing;
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    const SoftAdapter& adapter = SoftAdapter::Current();
    // Adapter switches that force creation to fail are checked before anything is built. Hardware
    // and mixed processing both count as non-software here.
    if (adapter.createDeviceFails)
        return D3DERR_NOTAVAILABLE;
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        adapter.hardwareVertexProcessingFails)
        return D3DERR_NOTAVAILABLE;

    // From here on, a failure releases the new device instead of returning it.
    auto* made = new SoftDevice9(direct3d, ex, focusWindow, behaviorFlags);
    D3DPRESENT_PARAMETERS chain;
    // CompleteParameters also writes the completed values back into the caller's parameters.
    // BuildPresentation runs only if that step succeeded.
    HRESULT hr = made->CompleteParameters(parameters, &chain);
    if (SUCCEEDED(hr))
        hr = made->BuildPresentation(chain);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *device = made;
    return D3D_OK;
}

// dynamic_cast yields null for any interface that is not a SoftDevice9, and for a null pointer.
SoftDevice9* SoftDevice9::From(IDirect3DDevice9* device) {
    return dynamic_cast<SoftDevice9*>(device);
}

// caps_ starts as a copy of the adapter's caps. serialised_ records whether the application asked
// for D3DCREATE_MULTITHREADED.
SoftDevice9::SoftDevice9(IDirect3D9* direct3d, bool ex, HWND focusWindow, DWORD behaviorFlags)
    : direct3d_(direct3d),
      ex_(ex),
      focusWindow_(focusWindow),
      behaviorFlags_(behaviorFlags),
      serialised_((behaviorFlags & D3DCREATE_MULTITHREADED) != 0),
      caps_(SoftAdapter::Current().caps),
      pipeline_(std::make_unique<SoftPipeline>()) {
    // The device holds a reference on its Direct3D object for its whole life; the destructor
    // releases it last.
    direct3d_->AddRef();
    // Whatever the adapter's caps say, the device reports itself as a HAL device on the default
    // adapter.
    caps_.DeviceType = D3DDEVTYPE_HAL;
    caps_.AdapterOrdinal = D3DADAPTER_DEFAULT;
}

SoftDevice9::~SoftDevice9() {
    // Nobody can see the issued draws any more.
    pipeline_->Discard();
    // Bindings first: the back buffer bound as a target counts on the implicit chain.
    state_.UnbindAll();
    autoDepthStencil_.Reset();
    implicitChain_.Reset();
    // Balances the AddRef taken in the constructor.
    direct3d_->Release();
}

// An Ex device also answers to IDirect3DDevice9Ex. A plain device refuses that IID, so Ex methods
// cannot be reached through it.
HRESULT SoftDevice9::QueryInterface(REFIID riid, void** out) {
    if (ex_)
        return AnswerQuery<IDirect3DDevice9Ex>(
            this, riid, out, {IID_IUnknown, IID_IDirect3DDevice9, IID_IDirect3DDevice9Ex});
    return AnswerQuery<IDirect3DDevice9>(this, riid, out, {IID_IUnknown, IID_IDirect3DDevice9});
}

ULONG SoftDevice9::AddRef() {
    // fetch_add returns the count before the increment, hence the + 1 to return the new count.
    return refs_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

ULONG SoftDevice9::Release() {
    // The count is decremented with a compare-exchange loop that never goes below zero, so a
    // Release on a count already at 0 returns 0 and changes nothing. On failure,
    // compare_exchange_weak reloads left, and the zero test runs again on the current value.
    ULONG left = refs_.load(std::memory_order_acquire);
    do {
        if (left == 0)
            return 0;
    } while (!refs_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
    // Only the call that takes the count from 1 to 0 deletes the device. The value returned is the
    // count after this call.
    if (--left == 0)
        delete this;
    return left;
}

void SoftDevice9::ChildAcquired(SoftDeviceChild* child) {
    // Every child acquisition adds a device reference. Children whose BlocksReset is true are also
    // recorded, under blockersLock_, so that ResetBlockers can count them.
    refs_.fetch_add(1, std::memory_order_acq_rel);
    if (child->BlocksReset()) {
        std::lock_guard<std::mutex> guard(blockersLock_);
        blockers_.insert(child);
    }
}

void SoftDevice9::ChildDropped(SoftDeviceChild* child) {
    // Only removes the child from the blocker set. The device reference added in ChildAcquired is
    // not touched here.
    std::lock_guard<std::mutex> guard(blockersLock_);
    blockers_.erase(child);
}

std::size_t SoftDevice9::ResetBlockers() const {
    // ResetCommon refuses a plain device's reset while this count is above zero.
    std::lock_guard<std::mutex> guard(blockersLock_);
    return blockers_.size();
}

bool SoftDevice9::OwnChild(const SoftDeviceChild* child) const {
    // A child belongs here only if its Device() is this exact device, and null never belongs.
    return child && child->Device() == this;
}

template <class Soft, class Interface>
HRESULT SoftDevice9::BindSlot(BoundRef<Soft>& slot, Interface* object) {
    // A null object unbinds the slot. A non-null object whose soft form fails OwnChild (including
    // a null soft form) is refused and leaves the slot as it was.
    Soft* soft = Soft::From(object);
    if (object && !OwnChild(soft))
        return D3DERR_INVALIDCALL;
    slot.Reset(soft);
    return D3D_OK;
}

template <class Interface, class Soft>
HRESULT SoftDevice9::AnswerSlot(const BoundRef<Soft>& slot, Interface** out) {
    // An empty slot answers D3D_OK with a null pointer. A bound object is returned with an added
    // reference that the caller must release.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = slot.Get();
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

template <class Shader, class Interface>
HRESULT SoftDevice9::CreateShader(const DWORD* function, Interface** out) {
    // *out is cleared before parsing, and every path ends in D3DERR_INVALIDCALL. Malformed token
    // streams fail with no message; well-formed ones get the debug line below.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<DWORD> tokens;
    if (!Shader::ReadTokens(function, &tokens))
        return D3DERR_INVALIDCALL;
    // The device executes the programs effects compile for it, never shader bytecode: a shader
    // made from bytecode could be bound and drawn with but would draw the fixed-function stages.
    OutputDebugStringA(Shader::kVertex
                           ? "Direct3D9: CreateVertexShader: shader bytecode cannot be executed by "
                             "the software device\n"
                           : "Direct3D9: CreatePixelShader: shader bytecode cannot be executed by "
                             "the software device\n");
    return D3DERR_INVALIDCALL;
}

bool SoftDevice9::PoolAllowed(D3DPOOL pool) const {
    // The managed pool is refused on an Ex device. Pool values outside the four named ones are
    // refused on both kinds of device.
    if (pool == D3DPOOL_MANAGED)
        return !ex_;
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH;
}

HRESULT SoftDevice9::CheckAllocation(ULONGLONG bytes, D3DPOOL pool) const {
    // System and scratch requests may use up to max(video, 1 GiB), while default and managed
    // requests are held to the adapter's texture memory. With 256 MiB of video memory, a 512 MiB
    // system-memory request passes, but the same request in the default pool returns
    // D3DERR_OUTOFVIDEOMEMORY. Only this single request is compared; earlier allocations are not
    // added in.
    bool system = pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH;
    ULONGLONG video = SoftAdapter::Current().textureMemoryBytes;
    if (bytes > (system ? std::max(video, kSystemMemoryLimit) : video))
        return system ? E_OUTOFMEMORY : D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Presentation, loss and reset
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::CompleteParameters(D3DPRESENT_PARAMETERS* p,
                                        D3DPRESENT_PARAMETERS* chain) const {
    if (!p)
        return D3DERR_INVALIDCALL;
    // The device window falls back to the focus window given at creation, and the chosen handle
    // must be a window Win32Window can find.
    HWND windowHandle = p->hDeviceWindow ? p->hDeviceWindow : focusWindow_;
    auto window = Win32Window::Find(windowHandle);
    if (!window)
        return D3DERR_INVALIDCALL;
    // The checks work on a copy, so the caller's structure changes only when every check passes.
    D3DPRESENT_PARAMETERS q = *p;
    // Only windowed chains take zero sizes from the client area and an unknown format from the
    // display mode. A full-screen chain with a zero size fails below.
    if (q.Windowed) {
        if (q.BackBufferWidth == 0)
            q.BackBufferWidth = window->ClientWidth();
        if (q.BackBufferHeight == 0)
            q.BackBufferHeight = window->ClientHeight();
        if (q.BackBufferFormat == D3DFMT_UNKNOWN)
            q.BackBufferFormat = SoftAdapter::Current().displayMode.Format;
    }
    // A back-buffer count of zero means one.
    if (q.BackBufferCount == 0)
        q.BackBufferCount = 1;
    if (q.BackBufferWidth == 0 || q.BackBufferHeight == 0 || q.BackBufferWidth > kMaxSurfaceSide ||
        q.BackBufferHeight > kMaxSurfaceSide || q.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX)
        return D3DERR_INVALIDCALL;
    // FLIPEX is accepted only on an Ex device. COPY is limited to a single back buffer.
    bool swapKnown = q.SwapEffect == D3DSWAPEFFECT_DISCARD || q.SwapEffect == D3DSWAPEFFECT_FLIP ||
                     q.SwapEffect == D3DSWAPEFFECT_COPY ||
                     (ex_ && q.SwapEffect == D3DSWAPEFFECT_FLIPEX);
    if (!swapKnown || (q.SwapEffect == D3DSWAPEFFECT_COPY && q.BackBufferCount > 1))
        return D3DERR_INVALIDCALL;
    // An unusable back-buffer format returns D3DERR_NOTAVAILABLE rather than D3DERR_INVALIDCALL.
    // The format must be listed with render-target usage and must also be one PixelCodec can
    // handle.
    if (!Supports(q.BackBufferFormat, D3DUSAGE_RENDERTARGET) ||
        !PixelCodec::Supports(q.BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    if (q.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // Multisampling requires DISCARD and quality 0, plus support for the sample type in the
        // back-buffer format and, when an auto depth surface is asked for, in its format too.
        if (q.SwapEffect != D3DSWAPEFFECT_DISCARD || q.MultiSampleQuality != 0 ||
            !MultisampleSupported(q.BackBufferFormat, q.MultiSampleType))
            return D3DERR_INVALIDCALL;
        if (q.EnableAutoDepthStencil &&
            !MultisampleSupported(q.AutoDepthStencilFormat, q.MultiSampleType))
            return D3DERR_INVALIDCALL;
    }
    // The auto depth format must be a depth format that the adapter lists with depth-stencil
    // usage.
    if (q.EnableAutoDepthStencil && (!D3D9Format::IsDepth(q.AutoDepthStencilFormat) ||
                                     !Supports(q.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    // The budget covers the back buffers only: bytes for one buffer times the count, charged to
    // the default pool. If one buffer takes 8 MB, three ask for 24 MB. The auto depth surface is
    // not counted.
    HRESULT hr = CheckAllocation(
        D3D9Format::SurfaceBytes(q.BackBufferFormat, q.BackBufferWidth, q.BackBufferHeight) *
            q.BackBufferCount,
        D3DPOOL_DEFAULT);
    if (FAILED(hr))
        return hr;

    *p = q;  // Direct3D 9 writes the completed values back
    *chain = q;
    // Only the chain's copy holds the resolved window. The caller's hDeviceWindow keeps whatever
    // it held, possibly null.
    chain->hDeviceWindow = windowHandle;
    return D3D_OK;
}

HRESULT SoftDevice9::BuildPresentation(const D3DPRESENT_PARAMETERS& p) {
    // Defaults are set first, and the slots are pointed at the new back buffer and depth surface
    // afterwards, so the new objects end up bound.
    state_.SetDefaults(p.EnableAutoDepthStencil != FALSE, p.BackBufferWidth, p.BackBufferHeight);
    // Replaces the implicit chain. Like the depth surface below, it is created in the default
    // pool, so BuildPresentation always returns D3D_OK.
    implicitChain_.Reset(new SoftSwapChain9(this, p, false));
    if (p.EnableAutoDepthStencil) {
        SoftSurface9::Params s{p.AutoDepthStencilFormat, p.BackBufferWidth,
                               p.BackBufferHeight,       D3DUSAGE_DEPTHSTENCIL,
                               D3DPOOL_DEFAULT,          p.MultiSampleType,
                               p.MultiSampleQuality,     false};
        autoDepthStencil_.Reset(new SoftSurface9(this, s, nullptr, true, false));
    } else {
        // Without an auto depth surface the holder is emptied, so the depth slot below becomes
        // unbound.
        autoDepthStencil_.Reset();
    }
    // Back buffer 0 of the new chain becomes render target 0.
    state_.renderTargets[0].Reset(implicitChain_.Get()->BackBuffer(0));
    state_.depthStencil.Reset(autoDepthStencil_.Get());
    // Building a presentation also ends any open scene.
    inScene_ = false;
    return D3D_OK;
}

HRESULT SoftDevice9::ResetCommon(D3DPRESENT_PARAMETERS* parameters) {
    if (!parameters)
        return D3DERR_INVALIDCALL;
    // A lost device may reset only once its level has become D3DERR_DEVICENOTRESET. Otherwise the
    // reset reports the device as lost and changes nothing.
    if (IsLost() && cooperativeLevel_ != D3DERR_DEVICENOTRESET)
        return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS chain;
    HRESULT hr =
        ex_ || ResetBlockers() == 0 ? CompleteParameters(parameters, &chain) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        // A plain device whose reset failed stays waiting for one.
        if (!ex_)
            cooperativeLevel_ = D3DERR_DEVICENOTRESET;
        return hr;
    }
    // BuildPresentation's result is not checked, since it always returns D3D_OK.
    BuildPresentation(chain);
    cooperativeLevel_ = D3D_OK;
    return D3D_OK;
}

HRESULT SoftDevice9::Reset(D3DPRESENT_PARAMETERS* parameters) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::Reset);
    return ResetCommon(parameters);
}

HRESULT SoftDevice9::ResetEx(D3DPRESENT_PARAMETERS* parameters,
                             D3DDISPLAYMODEEX* fullscreenDisplayMode) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::ResetEx);
    // Refused on a plain device, and when a windowed reset also passes a full-screen display mode.
    if (!ex_ || !parameters || (parameters->Windowed && fullscreenDisplayMode))
        return D3DERR_INVALIDCALL;
    return ResetCommon(parameters);
}

HRESULT SoftDevice9::TestCooperativeLevel() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::TestCooperativeLevel);
    // Returns the level that ResetCommon and the rest of the device keep in cooperativeLevel_;
    // this call does not change it.
    return cooperativeLevel_;
}

HRESULT SoftDevice9::CheckDeviceState(HWND) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CheckDeviceState);
    // Gives the same stored level as TestCooperativeLevel; the window argument is ignored.
    return cooperativeLevel_;
}

HRESULT SoftDevice9::PresentSwapChain(SoftSwapChain9* chain, const RECT* sourceRect,
                                      const RECT* destRect, HWND destWindowOverride) {
    const SoftDeviceGuard serial(this);
    // Additional swap chains present through the same path as Present, but are counted separately.
    Count(D3D9Call::SwapChainPresent);
    return PresentChain(chain, sourceRect, destRect, destWindowOverride);
}

HRESULT SoftDevice9::PresentChain(SoftSwapChain9* chain, const RECT* sourceRect,
                                  const RECT* destRect, HWND destWindowOverride) {
    // A present that copies the back buffer pixel for pixel while draws to it wait: each
    // rendering thread copies the tiles it shades as it finishes them.
    if (pipeline_ && pipeline_->Target() == chain->BackBuffer(0) && !IsLost() &&
        cooperativeLevel_ == D3D_OK) {
        if (auto window = chain->StraightWindow(sourceRect, destRect, destWindowOverride)) {
            // The callback captures chain and window by reference. It is used only inside Flush,
            // which returns before they go out of scope.
            const SoftPipeline::TileFinish copy = [&](const RECT& tile) {
                chain->CopyStraight(*window, tile);
            };
            // Occlusion samples counted during the flush still reach AddOcclusionSamples, as in
            // FlushDraws.
            AddOcclusionSamples(pipeline_->Flush(&copy));
            // The result of the present depends only on NotePresent; the tiles were copied during
            // the flush.
            return window->NotePresent() ? D3D_OK : D3DERR_INVALIDCALL;
        }
    }
    // Slow path: every queued draw finishes before the back buffer is read, even when the device
    // is lost.
    FlushDraws();
    if (IsLost())
        return D3DERR_DEVICELOST;
    if (cooperativeLevel_ != D3D_OK)
        return cooperativeLevel_;  // occluded or mode changed: nothing shown
    // The whole chain is copied to the window with the caller's rectangles and window override.
    return chain->CopyToWindow(sourceRect, destRect, destWindowOverride);
}

HRESULT SoftDevice9::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                             const RGNDATA*) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::Present);
    return PresentChain(implicitChain_.Get(), sourceRect, destRect, destWindowOverride);
}

HRESULT SoftDevice9::PresentEx(const RECT* sourceRect, const RECT* destRect,
                               HWND destWindowOverride, const RGNDATA*, DWORD) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::PresentEx);
    return PresentChain(implicitChain_.Get(), sourceRect, destRect, destWindowOverride);
}

HRESULT SoftDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                               IDirect3DSwapChain9** swapChain) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateAdditionalSwapChain);
    if (!swapChain)
        return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    D3DPRESENT_PARAMETERS chain;
    // Uses the same parameter checks and write-back as device creation.
    HRESULT hr = CompleteParameters(parameters, &chain);
    if (FAILED(hr))
        return hr;
    *swapChain = new SoftSwapChain9(this, chain, true);
    return D3D_OK;
}

HRESULT SoftDevice9::GetSwapChain(UINT swapChain, IDirect3DSwapChain9** out) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetSwapChain);
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only the implicit chain, index 0, can be fetched; any other index fails with *out null.
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    *out = implicitChain_.Get();
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT SoftDevice9::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                   IDirect3DSurface9** surface) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetBackBuffer);
    // Index 0 is the only swap chain here. Any other index fails, and *surface is cleared when it
    // was given.
    if (swapChain != 0) {
        if (surface)
            *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // Back-buffer index, type and null checks are left to the chain.
    return implicitChain_.Get()->GetBackBuffer(backBuffer, type, surface);
}

// ---------------------------------------------------------------------------------------------
// Device information
// ---------------------------------------------------------------------------------------------

UINT SoftDevice9::GetAvailableTextureMem() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetAvailableTextureMem);
    // Rounds down to a whole number of MiB by clearing the low 20 bits. For example, 268,500,000
    // bytes becomes 268,435,456 (256 MiB).
    ULONGLONG bytes = SoftAdapter::Current().textureMemoryBytes >> 20 << 20;
    // Capped at 0xFFF00000 so the value fits a UINT while staying a MiB multiple.
    return static_cast<UINT>(std::min<ULONGLONG>(bytes, 0xFFF00000u));
}

HRESULT SoftDevice9::EvictManagedResources() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::EvictManagedResources);
    // Nothing is evicted; the call only succeeds.
    return D3D_OK;
}

HRESULT SoftDevice9::GetDirect3D(IDirect3D9** direct3d) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetDirect3D);
    if (!direct3d)
        return D3DERR_INVALIDCALL;
    *direct3d = direct3d_;
    direct3d_->AddRef();
    return D3D_OK;
}

HRESULT SoftDevice9::GetDeviceCaps(D3DCAPS9* caps) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetDeviceCaps);
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT SoftDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetDisplayMode);
    if (swapChain != 0 || !mode)
        return D3DERR_INVALIDCALL;
    *mode = SoftAdapter::Current().displayMode;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::CreateTextureOf(D3DRESOURCETYPE type, UINT width, UINT height, UINT levels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, void** out) {
    // out is untyped so both texture kinds share this path. The new object is cast to the matching
    // interface before it is stored.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only the target bits of usage matter for the checks below. A texture may be a render target
    // or a depth-stencil but not both, target textures must live in the default pool, and dynamic
    // textures may not be managed.
    const DWORD targetUsage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    if (width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || !PoolAllowed(pool) ||
        targetUsage == (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL) ||
        (targetUsage && pool != D3DPOOL_DEFAULT) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    bool known;
    DWORD usages = FormatUsages(format, &known);
    // The format must be listed and support every target usage asked for.
    if (!known || (usages & targetUsage) != targetUsage)
        return D3DERR_INVALIDCALL;
    // Depth formats are accepted only with depth-stencil usage, and depth-stencil usage only with
    // depth formats. A depth format asked for as a plain texture fails.
    if (D3D9Format::IsDepth(format) != (targetUsage == D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;

    HRESULT result = D3D_OK;
    bool autoGenerate = usage & D3DUSAGE_AUTOGENMIPMAP;
    if (autoGenerate) {
        // Auto-generation needs a pool other than system memory or scratch, and levels of 0 or 1.
        if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH || levels > 1)
            return D3DERR_INVALIDCALL;
        // When the adapter cannot generate mips for this format, the texture gets one level and no
        // generation. The call still succeeds, with D3DOK_NOAUTOGEN.
        if (!(usages & D3DUSAGE_AUTOGENMIPMAP)) {
            // As Direct3D 9: made without the generated chain, and told so.
            autoGenerate = false;
            usage &= ~D3DUSAGE_AUTOGENMIPMAP;
            levels = 1;
            result = D3DOK_NOAUTOGEN;
        }
    }
    UINT full = SoftBaseTexture9::FullChainLevels(width, height);
    if (levels > full)
        return D3DERR_INVALIDCALL;
    SoftBaseTexture9::Params params{
        type,  width,  height, (levels == 0 || autoGenerate) ? full : levels,
        usage, format, pool,   autoGenerate};
    // The memory check uses TotalBytes for the whole chain of the chosen level count, in the
    // requested pool.
    HRESULT hr = CheckAllocation(SoftBaseTexture9::TotalBytes(params), pool);
    if (FAILED(hr))
        return hr;
    // Only default-pool textures are created as reset blockers.
    bool blocks = pool == D3DPOOL_DEFAULT;
    if (type == D3DRTYPE_CUBETEXTURE)
        *out = static_cast<IDirect3DCubeTexture9*>(new SoftCubeTexture9(this, params, blocks));
    else
        *out = static_cast<IDirect3DTexture9*>(new SoftTexture9(this, params, blocks));
    // This may be D3DOK_NOAUTOGEN, which still counts as success.
    return result;
}

HRESULT SoftDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                   HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateTexture);
    // Shared handles are refused, and *texture is left untouched.
    if (sharedHandle)
        return D3DERR_INVALIDCALL;
    return CreateTextureOf(D3DRTYPE_TEXTURE, width, height, levels, usage, format, pool,
                           reinterpret_cast<void**>(texture));
}

HRESULT SoftDevice9::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                       HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateCubeTexture);
    if (sharedHandle)
        return D3DERR_INVALIDCALL;
    // A cube texture's faces are square, so the edge length serves as both width and height.
    return CreateTextureOf(D3DRTYPE_CUBETEXTURE, edgeLength, edgeLength, levels, usage, format,
                           pool, reinterpret_cast<void**>(texture));
}

HRESULT SoftDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateVertexBuffer);
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Buffers cannot carry target or auto-mipmap usage. Dynamic buffers may not be managed, and
    // length 0 is refused.
    if (sharedHandle || length == 0 || !PoolAllowed(pool) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (fvf) {
        VertexLayout layout;
        // With an FVF, the FVF must be valid and its extent on stream 0 must not exceed length.
        // Without one, any length passes.
        if (!layout.SetFvf(fvf) || layout.StreamExtent(0) > length)
            return D3DERR_INVALIDCALL;
    }
    HRESULT hr = CheckAllocation(length, pool);
    if (FAILED(hr))
        return hr;
    *buffer = new SoftVertexBuffer9(this, length, usage, fvf, pool, pool == D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT SoftDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateIndexBuffer);
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Index buffers take only 16- or 32-bit index formats, under the same usage and pool rules as
    // vertex buffers.
    if (sharedHandle || length == 0 || !PoolAllowed(pool) ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    HRESULT hr = CheckAllocation(length, pool);
    if (FAILED(hr))
        return hr;
    *buffer = new SoftIndexBuffer9(this, length, usage, format, pool, pool == D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT SoftDevice9::CreateSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage,
                                   D3DPOOL pool, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                   bool lockable, IDirect3DSurface9** out) {
    // Shared by the three surface creators, which already hold the guard, counted the call and
    // checked and cleared out.
    if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return D3DERR_INVALIDCALL;
    // Multisampling needs quality 0 and adapter support for this format and sample type.
    if (multiSample != D3DMULTISAMPLE_NONE &&
        (quality != 0 || !MultisampleSupported(format, multiSample)))
        return D3DERR_INVALIDCALL;
    // Depth surfaces are budgeted at 5 bytes per pixel whatever their format, so 1024x768 asks for
    // 3,932,160 bytes. Other formats use SurfaceBytes.
    ULONGLONG bytes = D3D9Format::IsDepth(format) ? 5ull * width * height
                                                  : D3D9Format::SurfaceBytes(format, width, height);
    HRESULT hr = CheckAllocation(bytes, pool);
    if (FAILED(hr))
        return hr;
    SoftSurface9::Params params{format, width, height, usage, pool, multiSample, quality, lockable};
    *out = new SoftSurface9(this, params, nullptr, pool == D3DPOOL_DEFAULT, true);
    return D3D_OK;
}

HRESULT SoftDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                        D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                        BOOL lockable, IDirect3DSurface9** surface,
                                        HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateRenderTarget);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The format must support render-target use and must not be a depth format. Lockable render
    // targets may not be multisampled.
    if (sharedHandle || !Supports(format, D3DUSAGE_RENDERTARGET) || D3D9Format::IsDepth(format) ||
        (lockable && multiSample != D3DMULTISAMPLE_NONE))
        return D3DERR_INVALIDCALL;
    return CreateSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample,
                         multisampleQuality, lockable != FALSE, surface);
}

HRESULT SoftDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample,
                                               DWORD multisampleQuality, BOOL,
                                               IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateDepthStencilSurface);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only depth formats that the adapter lists with depth-stencil usage are accepted. The discard
    // flag is ignored, and depth surfaces are never lockable.
    if (sharedHandle || !D3D9Format::IsDepth(format) || !Supports(format, D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    return CreateSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample,
                         multisampleQuality, false, surface);
}

HRESULT SoftDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DPOOL pool, IDirect3DSurface9** surface,
                                                 HANDLE* sharedHandle) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateOffscreenPlainSurface);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    bool known;
    FormatUsages(format, &known);
    // The format only has to be listed, with any usages, and must not be a depth format. The
    // managed pool is refused explicitly, since PoolAllowed would accept it on a plain device.
    if (sharedHandle || !known || D3D9Format::IsDepth(format) || pool == D3DPOOL_MANAGED ||
        !PoolAllowed(pool))
        return D3DERR_INVALIDCALL;
    // Off-screen plain surfaces lock in every pool.
    return CreateSurface(width, height, format, 0, pool, D3DMULTISAMPLE_NONE, 0, true, surface);
}

HRESULT SoftDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                   IDirect3DSurface9* destination, const POINT* destPoint) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::UpdateSurface);
    SoftSurface9* src = SoftSurface9::From(source);
    SoftSurface9* dst = SoftSurface9::From(destination);
    // Copies from a system-memory surface to a different default-pool surface of the same format.
    // Depth surfaces cannot be the source.
    if (!OwnChild(src) || !OwnChild(dst) || src == dst || src->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        dst->Desc().Pool != D3DPOOL_DEFAULT || src->Format() != dst->Format() || src->IsDepth())
        return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : Whole(*src);
    POINT at = destPoint ? *destPoint : POINT{0, 0};
    // The destination has the source's size and is placed at destPoint. A source of {4,4,12,8} at
    // (16,0) gives {16,0,24,4}.
    RECT dr{at.x, at.y, at.x + (sr.right - sr.left), at.y + (sr.bottom - sr.top)};
    // Both rectangles must lie on their surfaces and, for block formats, be block-aligned. This is
    // checked before any pixel is copied.
    if (!InsideSurface(sr, *src) || !InsideSurface(dr, *dst) || !BlockAligned(sr, *src) ||
        !BlockAligned(dr, *dst))
        return D3DERR_INVALIDCALL;
    SoftSurface9::CopyRect(*src, sr, *dst, dr.left, dr.top);
    return D3D_OK;
}

HRESULT SoftDevice9::UpdateTexture(IDirect3DBaseTexture9* source,
                                   IDirect3DBaseTexture9* destination) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::UpdateTexture);
    SoftBaseTexture9* src = SoftBaseTexture9::From(source);
    SoftBaseTexture9* dst = SoftBaseTexture9::From(destination);
    // Copies a system-memory texture into a default-pool texture of the same type and format.
    if (!OwnChild(src) || !OwnChild(dst) || src->Pool() != D3DPOOL_SYSTEMMEM ||
        dst->Pool() != D3DPOOL_DEFAULT || src->Type() != dst->Type() ||
        src->Format() != dst->Format())
        return D3DERR_INVALIDCALL;
    // The destination's level 0 matches the source level of the same size.
    UINT first = 0;
    // Searches for the first source level whose size matches destination level 0. If source levels
    // run 256, 128, 64 and so on, a 64-wide destination starts at level 2.
    while (first < src->ChainLevels() &&
           (src->Level(0, first)->Width() != dst->Level(0, 0)->Width() ||
            src->Level(0, first)->Height() != dst->Level(0, 0)->Height()))
        ++first;
    // No source level with a matching size means the textures cannot be matched.
    if (first == src->ChainLevels())
        return D3DERR_INVALIDCALL;
    UINT levels = dst->AutoGenerated() ? 1 : dst->VisibleLevels();
    if (first + levels > src->ChainLevels())
        return D3DERR_INVALIDCALL;
    // Each face copies its levels in full, from the matched source level down.
    for (UINT face = 0; face < dst->Faces(); ++face)
        for (UINT level = 0; level < levels; ++level) {
            const SoftSurface9& from = *src->Level(face, first + level);
            SoftSurface9::CopyRect(from, Whole(from), *dst->Level(face, level), 0, 0);
        }
    // Runs after the copies for every destination, so any generated levels are rebuilt from the
    // new top level.
    dst->GenerateMipChain();
    return D3D_OK;
}

HRESULT SoftDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                         IDirect3DSurface9* destination) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetRenderTargetData);
    SoftSurface9* src = SoftSurface9::From(renderTarget);
    SoftSurface9* dst = SoftSurface9::From(destination);
    // The source must be a render target that is not multisampled. The destination must be in
    // system memory with the same format and size.
    if (!OwnChild(src) || !OwnChild(dst) || !(src->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
        src->Desc().MultiSampleType != D3DMULTISAMPLE_NONE ||
        dst->Desc().Pool != D3DPOOL_SYSTEMMEM || src->Format() != dst->Format() ||
        src->Width() != dst->Width() || src->Height() != dst->Height())
        return D3DERR_INVALIDCALL;
    // Tested after validation, so bad arguments still report D3DERR_INVALIDCALL on a lost device.
    if (IsLost())
        return D3DERR_DEVICELOST;
    SoftSurface9::CopyRect(*src, Whole(*src), *dst, 0, 0);
    return D3D_OK;
}

HRESULT SoftDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                 IDirect3DSurface9* destination, const RECT* destRect,
                                 D3DTEXTUREFILTERTYPE filter) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::StretchRect);
    SoftSurface9* src = SoftSurface9::From(source);
    SoftSurface9* dst = SoftSurface9::From(destination);
    // Both surfaces must be in the default pool, and neither may be a depth surface.
    if (!OwnChild(src) || !OwnChild(dst) || src->Desc().Pool != D3DPOOL_DEFAULT ||
        dst->Desc().Pool != D3DPOOL_DEFAULT || src->IsDepth() || dst->IsDepth())
        return D3DERR_INVALIDCALL;
    // The destination is a render target or an off-screen plain surface, not a plain texture level.
    bool targetable =
        (dst->Desc().Usage & D3DUSAGE_RENDERTARGET) || (!dst->Owner() && dst->Desc().Usage == 0);
    if (!targetable ||
        (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR))
        return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : Whole(*src);
    RECT dr = destRect ? *destRect : Whole(*dst);
    // Stretching within one surface is allowed only when the two rectangles do not overlap.
    if (!InsideSurface(sr, *src) || !InsideSurface(dr, *dst) || (src == dst && Overlap(sr, dr)))
        return D3DERR_INVALIDCALL;
    bool sameSize =
        sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    // Same format and same size is a raw copy, which also works for block formats if aligned. Any
    // resize or format change needs PixelCodec support for both formats.
    if (src->Format() == dst->Format() && sameSize) {
        if (!BlockAligned(sr, *src) || !BlockAligned(dr, *dst))
            return D3DERR_INVALIDCALL;
        SoftSurface9::CopyRect(*src, sr, *dst, dr.left, dr.top);
        return D3D_OK;
    }
    if (!PixelCodec::Supports(src->Format()) || !PixelCodec::Supports(dst->Format()))
        return D3DERR_INVALIDCALL;
    // Filters only when LINEAR is asked for; NONE and POINT take the same path.
    SoftSurface9::Stretch(*src, sr, *dst, dr, filter == D3DTEXF_LINEAR);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Render targets, scenes and clearing
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetRenderTarget);
    // The index must be below both the caps' simultaneous-target count and the state's slot count.
    if (index >= caps_.NumSimultaneousRTs || index >= SoftDeviceState::kRenderTargets)
        return D3DERR_INVALIDCALL;
    if (!renderTarget) {
        // Render target 0 can never be unbound; other slots accept null.
        if (index == 0)
            return D3DERR_INVALIDCALL;
        state_.renderTargets[index].Reset();
        return D3D_OK;
    }
    SoftSurface9* target = SoftSurface9::From(renderTarget);
    if (!OwnChild(target) || !(target->Desc().Usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    state_.renderTargets[index].Reset(target);
    // Binding target 0 resets the viewport and scissor to its full size. An 800x600 target gives
    // viewport {0,0,800,600,0,1} and scissor {0,0,800,600}. Other slots leave both as they are.
    if (index == 0) {
        state_.viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
        state_.scissorRect = Whole(*target);
    }
    return D3D_OK;
}

HRESULT SoftDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetRenderTarget);
    if (!renderTarget)
        return D3DERR_INVALIDCALL;
    *renderTarget = nullptr;
    if (index >= caps_.NumSimultaneousRTs || index >= SoftDeviceState::kRenderTargets)
        return D3DERR_INVALIDCALL;
    SoftSurface9* target = state_.renderTargets[index].Get();
    // An empty slot answers D3DERR_NOTFOUND, with *renderTarget left null.
    if (!target)
        return D3DERR_NOTFOUND;
    *renderTarget = target;
    target->AddRef();
    return D3D_OK;
}

HRESULT SoftDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetDepthStencilSurface);
    // Passing null unbinds depth; any non-null surface must belong to this device and carry
    // depth-stencil usage.
    if (!surface) {
        state_.depthStencil.Reset();
        return D3D_OK;
    }
    SoftSurface9* depth = SoftSurface9::From(surface);
    if (!OwnChild(depth) || !(depth->Desc().Usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    state_.depthStencil.Reset(depth);
    return D3D_OK;
}

HRESULT SoftDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetDepthStencilSurface);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = state_.depthStencil.Get();
    // *surface has already been set to the empty slot's null when D3DERR_NOTFOUND is returned.
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT SoftDevice9::BeginScene() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::BeginScene);
    // Scenes do not nest: a second BeginScene fails, as does EndScene outside a scene. The draws
    // here do not consult inScene_.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT SoftDevice9::EndScene() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::EndScene);
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT SoftDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                           DWORD stencil) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::Clear);
    // At least one of target, Z or stencil must be asked for.
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    SoftSurface9* depth = state_.depthStencil.Get();
    // Z or stencil clears need a bound depth surface. This test runs before the HasStencil call,
    // so depth is non-null there.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !depth->HasStencil())
        return D3DERR_INVALIDCALL;
    // Arguments are validated even when the device is lost, but nothing is cleared then.
    if (IsLost())
        return D3D_OK;
    // Rectangles counted as none clear nothing; a count without rectangles clears it all.
    if (count == 0 && rects)
        return D3D_OK;
    // With no rectangle array, any count clears the whole area.
    if (!rects)
        count = 0;

    // The viewport may reach past the target: the part on the target is cleared.
    const D3DVIEWPORT9& vp = state_.viewport;
    const SoftSurface9* first = state_.renderTargets[0].Get();
    // Ends are clamped in 64 bits, so X + Width cannot wrap. A viewport with X = 700 and Width 200
    // on an 800-wide target gives left 700 and right min(900, 800) = 800.
    auto edge = [](ULONGLONG end, UINT side) {
        return static_cast<LONG>(std::min<ULONGLONG>(end, side));
    };
    RECT area{edge(vp.X, first->Width()), edge(vp.Y, first->Height()),
              edge(ULONGLONG{vp.X} + vp.Width, first->Width()),
              edge(ULONGLONG{vp.Y} + vp.Height, first->Height())};
    // The scissor rectangle limits the area only while the scissor test is enabled.
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE])
        area = Intersect(area, state_.scissorRect);
    std::vector<RECT> parts;
    if (count == 0) {
        parts.push_back(area);
    } else {
        // Each rectangle is cut to the area. Rectangles that fall outside become empty or inverted
        // and are passed on as they are.
        for (DWORD i = 0; i < count; ++i)
            parts.push_back(
                Intersect(area, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}));
    }
    // Queued among the draws where the pipeline can, so that the rendering threads clear the
    // tiles they shade; else filled here, after the issued draws.
    ULONGLONG samples = 0;
    // The pipeline may decline the clear. Either way, the occlusion samples it reports are added
    // before deciding.
    const bool queued =
        pipeline_ && pipeline_->ClearTargets(state_, parts.data(), parts.size(), flags, color, z,
                                             static_cast<BYTE>(stencil), &samples);
    AddOcclusionSamples(samples);
    if (queued)
        return D3D_OK;
    // Fallback path: the rectangles are filled directly on every bound render target, then depth,
    // then stencil.
    for (const RECT& r : parts) {
        if (flags & D3DCLEAR_TARGET)
            for (auto& target : state_.renderTargets)
                if (target)
                    target.Get()->FillColor(r, color);
        if (flags & D3DCLEAR_ZBUFFER)
            depth->FillDepth(r, z);
        if (flags & D3DCLEAR_STENCIL)
            depth->FillStencil(r, static_cast<BYTE>(stencil));
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Fixed-function state
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetTransform);
    // Only transform types that SoftDeviceState::IsTransform accepts are stored, and a null matrix
    // is refused.
    if (!matrix || !SoftDeviceState::IsTransform(state))
        return D3DERR_INVALIDCALL;
    state_.transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT SoftDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetTransform);
    if (!matrix || !SoftDeviceState::IsTransform(state))
        return D3DERR_INVALIDCALL;
    *matrix = state_.transforms[state];
    return D3D_OK;
}

HRESULT SoftDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetViewport);
    if (!viewport)
        return D3DERR_INVALIDCALL;
    // A viewport may reach past the target (draws and clears keep to the target), within the
    // range where pixel positions stay exact as floats.
    constexpr ULONGLONG kViewportLimit = 1ull << 24;
    // The sums are taken in 64 bits against 1<<24 = 16,777,216. With X = 16,000,000 and Width =
    // 800,000 the end is 16,800,000, which is refused.
    bool inRange = static_cast<ULONGLONG>(viewport->X) + viewport->Width <= kViewportLimit &&
                   static_cast<ULONGLONG>(viewport->Y) + viewport->Height <= kViewportLimit;
    // Each depth bound must lie in [0,1]. MinZ greater than MaxZ is still accepted.
    bool depthRange = viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
                      viewport->MaxZ <= 1.0f;  // false for NaN too
    if (!inRange || !depthRange)
        return D3DERR_INVALIDCALL;
    state_.viewport = *viewport;
    return D3D_OK;
}

HRESULT SoftDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetViewport);
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT SoftDevice9::SetMaterial(const D3DMATERIAL9* material) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetMaterial);
    // The material is stored as given, with no checks on its values.
    if (!material)
        return D3DERR_INVALIDCALL;
    state_.material = *material;
    return D3D_OK;
}

HRESULT SoftDevice9::GetMaterial(D3DMATERIAL9* material) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetMaterial);
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT SoftDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetLight);
    // Only point, spot and directional lights are accepted.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    auto it = state_.lights.find(index);
    // Replacing a light keeps its enable flag; a light set for the first time starts disabled.
    bool enabled = it != state_.lights.end() && it->second.enabled;
    state_.lights[index] = {*light, enabled};
    return D3D_OK;
}

HRESULT SoftDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetLight);
    auto it = state_.lights.find(index);
    // Fails for an index that has never been set or enabled.
    if (!light || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT SoftDevice9::LightEnable(DWORD index, BOOL enable) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::LightEnable);
    auto it = state_.lights.find(index);
    // Enabling or disabling an index that was never set first creates it with
    // SoftDeviceState::DefaultLight, so GetLight then succeeds on it.
    if (it == state_.lights.end())
        it = state_.lights
                 .emplace(index, SoftDeviceState::Light{SoftDeviceState::DefaultLight(), false})
                 .first;
    it->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT SoftDevice9::GetLightEnable(DWORD index, BOOL* enable) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetLightEnable);
    auto it = state_.lights.find(index);
    if (!enable || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT SoftDevice9::SetClipPlane(DWORD index, const float* plane) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetClipPlane);
    // A plane is four floats. The index must be below both the caps' user clip-plane count and the
    // state's array size.
    if (!plane || index >= caps_.MaxUserClipPlanes || index >= SoftDeviceState::kClipPlanes)
        return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, state_.clipPlanes[index].begin());
    return D3D_OK;
}

HRESULT SoftDevice9::GetClipPlane(DWORD index, float* plane) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetClipPlane);
    if (!plane || index >= caps_.MaxUserClipPlanes || index >= SoftDeviceState::kClipPlanes)
        return D3DERR_INVALIDCALL;
    std::copy(state_.clipPlanes[index].begin(), state_.clipPlanes[index].end(), plane);
    return D3D_OK;
}

HRESULT SoftDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetRenderState);
    // The state type must be one IsRenderState accepts. Values are stored without range checks.
    if (!SoftDeviceState::IsRenderState(state))
        return D3DERR_INVALIDCALL;
    state_.renderStates[state] = value;
    return D3D_OK;
}

HRESULT SoftDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetRenderState);
    if (!value || !SoftDeviceState::IsRenderState(state))
        return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT SoftDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetTexture);
    if (!texture || stage >= SoftDeviceState::kSamplers)
        return D3DERR_INVALIDCALL;
    SoftBaseTexture9* bound = state_.textures[stage].Get();
    *texture = bound ? bound->AsBaseTexture() : nullptr;
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT SoftDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetTexture);
    // Texture binding is limited by the sampler count, and BindSlot refuses textures from another
    // device.
    if (stage >= SoftDeviceState::kSamplers)
        return D3DERR_INVALIDCALL;
    return BindSlot(state_.textures[stage], texture);
}

HRESULT SoftDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                          DWORD* value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetTextureStageState);
    // Stage states are read by stage index and type once both are in range.
    if (!value || stage >= SoftDeviceState::kStages || !SoftDeviceState::IsStageState(type))
        return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT SoftDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetTextureStageState);
    if (stage >= SoftDeviceState::kStages || !SoftDeviceState::IsStageState(type))
        return D3DERR_INVALIDCALL;
    // Operations the stages cannot draw are refused here rather than drawn as another.
    if ((type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP) &&
        (value < D3DTOP_DISABLE || value > D3DTOP_LERP || value == D3DTOP_PREMODULATE ||
         value == D3DTOP_BUMPENVMAP || value == D3DTOP_BUMPENVMAPLUMINANCE)) {
        // A 128-byte line is enough for the message with any 32-bit value; snprintf would truncate
        // rather than overflow.
        char line[128];
        std::snprintf(line, sizeof(line),
                      "Direct3D9: SetTextureStageState: texture operation %lu is not supported\n",
                      static_cast<unsigned long>(value));
        OutputDebugStringA(line);
        return D3DERR_INVALIDCALL;
    }
    state_.stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT SoftDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetSamplerState);
    // Sampler states are stored per sampler and type, with no checks on their values.
    if (!value || sampler >= SoftDeviceState::kSamplers || !SoftDeviceState::IsSamplerState(type))
        return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT SoftDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetSamplerState);
    if (sampler >= SoftDeviceState::kSamplers || !SoftDeviceState::IsSamplerState(type))
        return D3DERR_INVALIDCALL;
    state_.samplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT SoftDevice9::SetScissorRect(const RECT* rect) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetScissorRect);
    if (!rect)
        return D3DERR_INVALIDCALL;
    // The rectangle is stored as given, even if empty or off the target. Clear intersects the area
    // with it.
    state_.scissorRect = *rect;
    return D3D_OK;
}

HRESULT SoftDevice9::GetScissorRect(RECT* rect) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetScissorRect);
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = state_.scissorRect;
    return D3D_OK;
}

HRESULT SoftDevice9::SetNPatchMode(float segments) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetNPatchMode);
    // Written as !(segments >= 0) so that NaN is refused as well as negatives.
    if (!(segments >= 0.0f))
        return D3DERR_INVALIDCALL;
    state_.nPatchSegments = segments;
    return D3D_OK;
}

float SoftDevice9::GetNPatchMode() {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetNPatchMode);
    return state_.nPatchSegments;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void SoftDevice9::FlushDraws() {
    const SoftDeviceGuard serial(this);
    // Waits only when the pipeline has queued work. The occlusion samples that work counted are
    // added.
    if (pipeline_ && pipeline_->HasWork())
        AddOcclusionSamples(pipeline_->Flush());
}

void SoftDevice9::ExecuteDraw(const SoftDrawCall& call) {
    // The draw is handed to the pipeline with the current state, and its occlusion samples are
    // added.
    AddOcclusionSamples(pipeline_->Draw(call, state_));
}

HRESULT SoftDevice9::FinishDraw(HRESULT checked, const SoftDrawCall& call) {
    // S_FALSE means validation found nothing to draw. The call succeeds without drawing or
    // touching the counters.
    if (checked == S_FALSE)
        return D3D_OK;  // a draw of nothing
    if (FAILED(checked))
        return checked;
    ExecuteDraw(call);
    // Every executed draw increments the total and the counter for its kind, and adds its
    // primitive count to draws_.
    ++draws_.draws;
    switch (call.kind) {
        case SoftDrawCall::Kind::Primitive:
            ++draws_.drawPrimitive;
            break;
        case SoftDrawCall::Kind::IndexedPrimitive:
            ++draws_.drawIndexedPrimitive;
            break;
        case SoftDrawCall::Kind::PrimitiveUP:
            ++draws_.drawPrimitiveUP;
            break;
        case SoftDrawCall::Kind::IndexedPrimitiveUP:
            ++draws_.drawIndexedPrimitiveUP;
            break;
    }
    draws_.primitives += call.primitiveCount;
    return D3D_OK;
}

HRESULT SoftDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::DrawPrimitive);
    // A lost device reports success without validating or drawing.
    if (IsLost())
        return D3D_OK;
    // call is zero-filled first; DrawValidation fills it only when the draw is valid.
    SoftDrawCall call{};
    return FinishDraw(
        DrawValidation::Primitive(state_, caps_, type, startVertex, primitiveCount, &call), call);
}

HRESULT SoftDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                          UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                          UINT primitiveCount) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::DrawIndexedPrimitive);
    if (IsLost())
        return D3D_OK;
    SoftDrawCall call{};
    return FinishDraw(
        DrawValidation::IndexedPrimitive(state_, caps_, type, baseVertexIndex, minVertexIndex,
                                         numVertices, startIndex, primitiveCount, &call),
        call);
}

HRESULT SoftDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                     const void* vertexData, UINT vertexStride) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::DrawPrimitiveUP);
    SoftDrawCall call{};
    // A lost device goes through FinishDraw as an empty draw and succeeds. Stream 0 is therefore
    // unbound even when nothing is drawn.
    HRESULT hr = IsLost() ? S_FALSE
                          : DrawValidation::PrimitiveUP(state_, caps_, type, primitiveCount,
                                                        vertexData, vertexStride, &call);
    hr = FinishDraw(hr, call);
    // Only a failed validation leaves stream 0 as it was.
    if (SUCCEEDED(hr)) {
        // As Direct3D 9: the caller's memory replaced stream 0, which is left unbound.
        state_.streams[0].buffer.Reset();
        state_.streams[0].offset = state_.streams[0].stride = 0;
    }
    return hr;
}

HRESULT SoftDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                            UINT numVertices, UINT primitiveCount,
                                            const void* indexData, D3DFORMAT indexFormat,
                                            const void* vertexData, UINT vertexStride) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::DrawIndexedPrimitiveUP);
    SoftDrawCall call{};
    HRESULT hr = IsLost() ? S_FALSE
                          : DrawValidation::IndexedPrimitiveUP(
                                state_, caps_, type, minVertexIndex, numVertices, primitiveCount,
                                indexData, indexFormat, vertexData, vertexStride, &call);
    hr = FinishDraw(hr, call);
    // The indexed form also unbinds the index buffer, since the caller's index memory replaced it.
    if (SUCCEEDED(hr)) {
        state_.streams[0].buffer.Reset();
        state_.streams[0].offset = state_.streams[0].stride = 0;
        state_.indices.Reset();
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Vertex input
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                             IDirect3DVertexDeclaration9** declaration) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateVertexDeclaration);
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    VertexLayout layout;
    // VertexLayout::SetElements decides whether the element array is valid.
    if (!layout.SetElements(elements))
        return D3DERR_INVALIDCALL;
    *declaration = new SoftVertexDeclaration9(this, layout);
    return D3D_OK;
}

HRESULT SoftDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetVertexDeclaration);
    HRESULT hr = BindSlot(state_.declaration, declaration);
    // Binding a declaration clears the FVF. Unbinding with null leaves the FVF as it is.
    if (SUCCEEDED(hr) && declaration)
        state_.fvf = 0;
    return hr;
}

HRESULT SoftDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetVertexDeclaration);
    return AnswerSlot(state_.declaration, declaration);
}

HRESULT SoftDevice9::SetFVF(DWORD fvf) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetFVF);
    // Zero clears the FVF but keeps any bound declaration.
    if (fvf == 0) {
        state_.fvf = 0;
        return D3D_OK;
    }
    VertexLayout layout;
    // An invalid FVF leaves the state untouched. A valid one stores its layout and unbinds the
    // declaration.
    if (!layout.SetFvf(fvf))
        return D3DERR_INVALIDCALL;
    state_.fvfLayout = layout;
    state_.fvf = fvf;
    state_.declaration.Reset();
    return D3D_OK;
}

HRESULT SoftDevice9::GetFVF(DWORD* fvf) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetFVF);
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT SoftDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer,
                                     UINT offsetInBytes, UINT stride) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetStreamSource);
    // The stride must not exceed the caps' maximum. If BindSlot refuses the buffer, the offset and
    // stride stay as they were.
    if (stream >= SoftDeviceState::kStreams || stride > caps_.MaxStreamStride)
        return D3DERR_INVALIDCALL;
    SoftDeviceState::Stream& slot = state_.streams[stream];
    HRESULT hr = BindSlot(slot.buffer, buffer);
    if (FAILED(hr))
        return hr;
    // A null buffer still records the offset and stride given.
    slot.offset = offsetInBytes;
    slot.stride = stride;
    return D3D_OK;
}

HRESULT SoftDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer,
                                     UINT* offsetInBytes, UINT* stride) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetStreamSource);
    // All three out pointers must be given. The offset and stride are written before the buffer's
    // reference is taken.
    if (!buffer || !offsetInBytes || !stride || stream >= SoftDeviceState::kStreams)
        return D3DERR_INVALIDCALL;
    const SoftDeviceState::Stream& slot = state_.streams[stream];
    *offsetInBytes = slot.offset;
    *stride = slot.stride;
    return AnswerSlot(slot.buffer, buffer);
}

HRESULT SoftDevice9::SetIndices(IDirect3DIndexBuffer9* indexData) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetIndices);
    // Passing null unbinds the index buffer; an index buffer from another device is refused.
    return BindSlot(state_.indices, indexData);
}

HRESULT SoftDevice9::GetIndices(IDirect3DIndexBuffer9** indexData) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetIndices);
    return AnswerSlot(state_.indices, indexData);
}

// ---------------------------------------------------------------------------------------------
// Shaders and constants
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateVertexShader);
    // Goes through CreateShader, which returns D3DERR_INVALIDCALL for every input.
    return CreateShader<SoftVertexShader9>(function, shader);
}

HRESULT SoftDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetVertexShader);
    // Binding follows BindSlot's rules, and null unbinds.
    return BindSlot(state_.vertexShader, shader);
}

HRESULT SoftDevice9::GetVertexShader(IDirect3DVertexShader9** shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetVertexShader);
    return AnswerSlot(state_.vertexShader, shader);
}

HRESULT SoftDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreatePixelShader);
    // Like vertex shaders, every pixel-shader creation is refused by CreateShader.
    return CreateShader<SoftPixelShader9>(function, shader);
}

HRESULT SoftDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetPixelShader);
    // Binding follows BindSlot's rules, and null unbinds.
    return BindSlot(state_.pixelShader, shader);
}

HRESULT SoftDevice9::GetPixelShader(IDirect3DPixelShader9** shader) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetPixelShader);
    return AnswerSlot(state_.pixelShader, shader);
}

HRESULT SoftDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetVertexShaderConstantF);
    // Four floats per register: start 10 with count 2 writes floats 40 through 47 of the vertex
    // file.
    return SetConstants(state_.vertexFloats.data(), SoftDeviceState::kVertexFloatConstants, 4,
                        start, data, count);
}

HRESULT SoftDevice9::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetVertexShaderConstantF);
    // Reads back from the same float file and with the same range rule as the setter.
    return GetConstants(state_.vertexFloats.data(), SoftDeviceState::kVertexFloatConstants, 4,
                        start, data, count);
}

HRESULT SoftDevice9::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetVertexShaderConstantI);
    // Integer constants use four ints per register and share kIntConstants with the pixel stage,
    // though the files are separate.
    return SetConstants(state_.vertexInts.data(), SoftDeviceState::kIntConstants, 4, start, data,
                        count);
}

HRESULT SoftDevice9::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetVertexShaderConstantI);
    // The read uses the same four-int layout and register limit as SetVertexShaderConstantI.
    return GetConstants(state_.vertexInts.data(), SoftDeviceState::kIntConstants, 4, start, data,
                        count);
}

HRESULT SoftDevice9::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetVertexShaderConstantB);
    // Boolean constants take one BOOL per register, so start indexes the array directly.
    return SetConstants(state_.vertexBools.data(), SoftDeviceState::kBoolConstants, 1, start, data,
                        count);
}

HRESULT SoftDevice9::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetVertexShaderConstantB);
    // Reads one BOOL per register back from the vertex bool file.
    return GetConstants(state_.vertexBools.data(), SoftDeviceState::kBoolConstants, 1, start, data,
                        count);
}

HRESULT SoftDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetPixelShaderConstantF);
    // Pixel float constants have their own register count, kPixelFloatConstants, and still use
    // four floats per register.
    return SetConstants(state_.pixelFloats.data(), SoftDeviceState::kPixelFloatConstants, 4, start,
                        data, count);
}

HRESULT SoftDevice9::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetPixelShaderConstantF);
    // The same range rule as the pixel float setter.
    return GetConstants(state_.pixelFloats.data(), SoftDeviceState::kPixelFloatConstants, 4, start,
                        data, count);
}

HRESULT SoftDevice9::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetPixelShaderConstantI);
    // Pixel integer constants use the same layout and register limit as the vertex ones.
    return SetConstants(state_.pixelInts.data(), SoftDeviceState::kIntConstants, 4, start, data,
                        count);
}

HRESULT SoftDevice9::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetPixelShaderConstantI);
    // Reads back four ints per register from the pixel file.
    return GetConstants(state_.pixelInts.data(), SoftDeviceState::kIntConstants, 4, start, data,
                        count);
}

HRESULT SoftDevice9::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::SetPixelShaderConstantB);
    // Pixel boolean constants take one BOOL per register.
    return SetConstants(state_.pixelBools.data(), SoftDeviceState::kBoolConstants, 1, start, data,
                        count);
}

HRESULT SoftDevice9::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::GetPixelShaderConstantB);
    // Reads one BOOL per register back from the pixel bool file.
    return GetConstants(state_.pixelBools.data(), SoftDeviceState::kBoolConstants, 1, start, data,
                        count);
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

HRESULT SoftDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    const SoftDeviceGuard serial(this);
    Count(D3D9Call::CreateQuery);
    // A null query pointer is allowed. The call then only reports whether the type is available,
    // without creating anything.
    if (query)
        *query = nullptr;
    // Only occlusion queries exist here, and only when the adapter offers them; any other type
    // returns D3DERR_NOTAVAILABLE.
    if (type != D3DQUERYTYPE_OCCLUSION || !SoftAdapter::Current().occlusionQueries)
        return D3DERR_NOTAVAILABLE;
    if (query)
        *query = new SoftQuery9(this, type);
    return D3D_OK;
}
