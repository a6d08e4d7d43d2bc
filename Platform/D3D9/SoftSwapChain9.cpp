/*
 * Keeps the back buffers of one swap chain and writes the first of them into a window's frame.
 * Each back buffer is created with this chain as its owner, so its references and holds count on
 * the chain. Present passes its rectangles and window override to the device. CopyToWindow
 * finishes the issued draws, then takes one of two paths. The fast path is a whole-frame copy of a
 * 32-bit buffer onto a window of the same size. Otherwise it point-samples any source rectangle
 * onto any destination rectangle, clipped to the window's client area.
 */
#include "Platform/D3D9/SoftSwapChain9.h"

#include <algorithm>
#include <cstring>

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/SoftDevice9.h"
#include "Platform/Win32/Win32Window.h"

// The chain itself blocks reset, and its buffers pass false for both flags because they count
// through the chain. A BackBufferCount of 0 creates no buffers.
SoftSwapChain9::SoftSwapChain9(SoftDevice9* device, const D3DPRESENT_PARAMETERS& parameters,
                               bool forCaller)
    : SoftDeviceChild(device, true, forCaller), parameters_(parameters) {
    // The lockable flag is the only setting that lets the CPU lock these buffers.
    bool lockable = parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    for (UINT i = 0; i < parameters.BackBufferCount; ++i) {
        SoftSurface9::Params s{parameters.BackBufferFormat,
                               parameters.BackBufferWidth,
                               parameters.BackBufferHeight,
                               D3DUSAGE_RENDERTARGET,
                               D3DPOOL_DEFAULT,
                               parameters.MultiSampleType,
                               parameters.MultiSampleQuality,
                               lockable};
        backBuffers_.push_back(std::make_unique<SoftSurface9>(device, s, this, false, false));
    }
}

SoftSwapChain9::~SoftSwapChain9() {
    // Issued draws may still write the back buffers.
    FinishDraws();
}

HRESULT SoftSwapChain9::QueryInterface(REFIID riid, void** out) {
    return AnswerQuery<IDirect3DSwapChain9>(this, riid, out,
                                            {IID_IUnknown, IID_IDirect3DSwapChain9});
}

// The dirty region and the flags are accepted but ignored.
HRESULT SoftSwapChain9::Present(const RECT* sourceRect, const RECT* destRect,
                                HWND destWindowOverride, const RGNDATA*, DWORD) {
    return Device()->PresentSwapChain(this, sourceRect, destRect, destWindowOverride);
}

HRESULT SoftSwapChain9::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                      IDirect3DSurface9** surface) {
    // The output is cleared before validation, so every refusal after the null check leaves null.
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (type != D3DBACKBUFFER_TYPE_MONO || backBuffer >= backBuffers_.size())
        return D3DERR_INVALIDCALL;
    *surface = backBuffers_[backBuffer].get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT SoftSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = parameters_;
    return D3D_OK;
}

// Takes no reference, and gives null for an index past the last buffer.
SoftSurface9* SoftSwapChain9::BackBuffer(UINT index) const {
    return index < backBuffers_.size() ? backBuffers_[index].get() : nullptr;
}

// The override window wins over the device window. The result is null when neither is a known
// window.
std::shared_ptr<Win32Window> SoftSwapChain9::TargetWindow(HWND destWindowOverride) const {
    auto window =
        Win32Window::Find(destWindowOverride ? destWindowOverride : parameters_.hDeviceWindow);
    // A host's native window may have been resized since the last frame: the frame is written
    // at the size it has now.
    if (window)
        window->FollowNativeSize();
    return window;
}

std::shared_ptr<Win32Window> SoftSwapChain9::StraightWindow(const RECT* sourceRect,
                                                            const RECT* destRect,
                                                            HWND destWindowOverride) const {
    // The fast path needs 32-bit pixels that can be copied without decoding.
    const SoftSurface9& back = *backBuffers_[0];
    if (back.Format() != D3DFMT_A8R8G8B8 && back.Format() != D3DFMT_X8R8G8B8)
        return nullptr;
    auto window = TargetWindow(destWindowOverride);
    // The client area must match the buffer exactly, and the frame must hold exactly width ×
    // height pixels, so frame rows are Width apart.
    if (!window || window->ClientWidth() != back.Width() ||
        window->ClientHeight() != back.Height() ||
        window->Frame().size() != static_cast<std::size_t>(back.Width()) * back.Height())
        return nullptr;
    const RECT whole{0, 0, static_cast<LONG>(back.Width()), static_cast<LONG>(back.Height())};
    auto same = [&](const RECT* r) {
        return !r || (r->left == whole.left && r->top == whole.top && r->right == whole.right &&
                      r->bottom == whole.bottom);
    };
    // A rectangle given explicitly is still fine if it covers the whole buffer; any other
    // rectangle takes the scaling path.
    if (!same(sourceRect) || !same(destRect))
        return nullptr;
    return window;
}

void SoftSwapChain9::CopyStraight(Win32Window& window, const RECT& part) const {
    SoftSurface9& back = *backBuffers_[0];
    // DrawBits does not finish draws; CopyToWindow finishes them first through Bits().
    const BYTE* bits = back.DrawBits();
    DWORD* frame = window.MutableFrame().data();
    const auto width = static_cast<std::size_t>(back.Width());
    for (LONG y = part.top; y < part.bottom; ++y) {
        const BYTE* in = bits + static_cast<std::size_t>(y) * back.Pitch() +
                         static_cast<std::size_t>(part.left) * 4;
        DWORD* out = frame + static_cast<std::size_t>(y) * width + part.left;
        // B, G, R bytes as they stand, the alpha byte made opaque.
        for (LONG x = 0; x < part.right - part.left; ++x) {
            DWORD pixel;
            std::memcpy(&pixel, in + static_cast<std::size_t>(x) * 4, 4);
            // An X8 format leaves the high byte undefined. A stored 0x00336699 reaches the window
            // as 0xFF336699.
            out[x] = pixel | 0xFF000000u;
        }
    }
}

HRESULT SoftSwapChain9::CopyToWindow(const RECT* sourceRect, const RECT* destRect,
                                     HWND destWindowOverride) const {
    if (auto window = StraightWindow(sourceRect, destRect, destWindowOverride)) {
        const SoftSurface9& back = *backBuffers_[0];
        back.Bits();  // finishes the issued draws
        CopyStraight(*window,
                     RECT{0, 0, static_cast<LONG>(back.Width()), static_cast<LONG>(back.Height())});
        return window->NotePresent() ? D3D_OK : D3DERR_INVALIDCALL;
    }
    auto window = TargetWindow(destWindowOverride);
    if (!window)
        return D3DERR_INVALIDCALL;
    const SoftSurface9& back = *backBuffers_[0];
    RECT src = sourceRect
                   ? *sourceRect
                   : RECT{0, 0, static_cast<LONG>(back.Width()), static_cast<LONG>(back.Height())};
    // The source rectangle must be non-empty and inside the buffer; no clipping is applied.
    if (src.left < 0 || src.top < 0 || src.left >= src.right || src.top >= src.bottom ||
        src.right > static_cast<LONG>(back.Width()) ||
        src.bottom > static_cast<LONG>(back.Height()))
        return D3DERR_INVALIDCALL;
    auto cw = static_cast<LONG>(window->ClientWidth()),
         ch = static_cast<LONG>(window->ClientHeight());
    // The destination defaults to the whole client area. It may extend past the window, and only
    // the part inside is written.
    RECT dst = destRect ? *destRect : RECT{0, 0, cw, ch};
    if (dst.left >= dst.right || dst.top >= dst.bottom)
        return D3DERR_INVALIDCALL;

    // Destination pixel centres map onto the source rectangle: x' = left + (2(x - dl) + 1)·sw /
    // 2dw.
    const long long sw = src.right - src.left, sh = src.bottom - src.top;
    const long long dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    bool direct = back.Format() == D3DFMT_A8R8G8B8 || back.Format() == D3DFMT_X8R8G8B8;
    std::vector<DWORD>& frame = window->MutableFrame();
    // Columns are clipped to the client area, but the mapping below still uses x - dst.left, so a
    // partly off-screen destination keeps its scale.
    const LONG x0 = std::max<LONG>(dst.left, 0), x1 = std::min(dst.right, cw);
    // The source column of every destination column.
    std::vector<UINT> columns;
    for (LONG x = x0; x < x1; ++x)
        columns.push_back(static_cast<UINT>(src.left + (2 * (x - dst.left) + 1) * sw / (2 * dw)));
    // Bits() finishes the issued draws once, before any pixel is read.
    const BYTE* bits = back.Bits();
    for (LONG y = std::max<LONG>(dst.top, 0); y < std::min(dst.bottom, ch); ++y) {
        auto sy = static_cast<UINT>(src.top + (2 * (y - dst.top) + 1) * sh / (2 * dh));
        const BYTE* row = bits + static_cast<std::size_t>(sy) * back.Pitch();
        DWORD* out = frame.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) + x0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            DWORD pixel;
            // 32-bit formats are copied as stored; others are decoded per pixel and repacked.
            if (direct)
                std::memcpy(&pixel, row + static_cast<std::size_t>(columns[i]) * 4, 4);
            else
                pixel = PixelCodec::ToColor(back.ReadPixel(columns[i], sy));
            out[i] = pixel | 0xFF000000u;
        }
    }
    // The result depends only on whether the window accepts the frame.
    return window->NotePresent() ? D3D_OK : D3DERR_INVALIDCALL;
}
