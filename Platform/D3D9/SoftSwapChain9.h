// A swap chain of the software device: its back buffers (parts of the chain, sharing its
// references) and the window its presents copy into. The device's implicit chain is held by the
// device; additional chains are the caller's.
#pragma once

#include <memory>
#include <vector>

#include "Platform/D3D9/IDirect3DSwapChain9.h"
#include "Platform/D3D9/SoftDeviceChild.h"
#include "Platform/D3D9/SoftSurface9.h"

class Win32Window;

class SoftSwapChain9 final : public IDirect3DSwapChain9, public SoftDeviceChild {
public:
    // parameters are complete (checked and filled in by the device). forCaller: an additional
    // chain handed to a caller; else the device's implicit chain.
    SoftSwapChain9(SoftDevice9* device, const D3DPRESENT_PARAMETERS& parameters, bool forCaller);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return AddRefChild(); }
    ULONG Release() override { return ReleaseChild(); }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion, DWORD flags) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceFor(device); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

    const D3DPRESENT_PARAMETERS& Parameters() const { return parameters_; }
    SoftSurface9* BackBuffer(UINT index) const;

    // Copies back buffer 0 (sourceRect of it) into the window (override, else the device window),
    // onto destRect of its client area (clipped to it), point-sampled; the frame's alpha is
    // opaque. D3DERR_INVALIDCALL for a handle that is no window, a source rectangle outside the
    // back buffer or a native window that no longer takes frames. The device decides about loss
    // first.
    HRESULT CopyToWindow(const RECT* sourceRect, const RECT* destRect,
                         HWND destWindowOverride) const;

    // The window a present copies into pixel for pixel: the whole of back buffer 0 (A8R8G8B8 or
    // X8R8G8B8) onto the whole client area of its size. Null when the present scales, crops or
    // converts, or when there is no such window.
    std::shared_ptr<Win32Window> StraightWindow(const RECT* sourceRect, const RECT* destRect,
                                                HWND destWindowOverride) const;
    // Copies part of back buffer 0 to the same place in such a window (alpha made opaque),
    // taking the back buffer's memory as the draw pipeline does: the caller keeps the order.
    void CopyStraight(Win32Window& window, const RECT& part) const;

private:
    ~SoftSwapChain9() override;
    // The window a present goes to, its client size brought up to its native window's.
    std::shared_ptr<Win32Window> TargetWindow(HWND destWindowOverride) const;

    D3DPRESENT_PARAMETERS parameters_;
    std::vector<std::unique_ptr<SoftSurface9>> backBuffers_;
};
