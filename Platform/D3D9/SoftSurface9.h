// A surface of the software device with real memory: colour formats as tightly pitched rows (DXT
// formats as rows of 4×4 blocks), depth formats as one float of depth and one byte of stencil per
// pixel (so D16, D24X8 and D24S8 all hold float depth). A surface is either stand-alone (render
// target, depth-stencil, off-screen) or part of an owner (a texture level, a back buffer), whose
// references it then shares.
//
// Besides the interface, the device and the rasteriser use the pixel access below. Host thread
// only. Draws are shaded later than they are issued (SoftPipeline): every access for the host
// (the interface, the pixel access and the copies) first finishes the device's issued draws, so
// it sees their pixels; only the draw pipeline itself takes the memory as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "Platform/D3D9/IDirect3DSurface9.h"
#include "Platform/D3D9/PixelCodec.h"
#include "Platform/D3D9/SoftDeviceChild.h"

// Allocates zeroed memory that starts on a cache line. The rendering threads shade neighbouring
// screen tiles at once; with the pixels starting on a line (and rows a whole number of lines
// apart), a tile edge at a multiple of 16 four-byte pixels is a line edge too, so two threads never
// write the same line at every row of their shared edge. The memory comes from calloc: a large
// surface then takes pages the system hands out zeroed, with no pass over them until they are
// written.
template <class T>
struct SoftLineAllocator {
    using value_type = T;
    static constexpr std::size_t kLine = 64;
    SoftLineAllocator() = default;
    template <class U>
    SoftLineAllocator(const SoftLineAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - kLine - sizeof(void*)) / sizeof(T))
            throw std::bad_array_new_length();
        // The block calloc gave is kept in the word before the aligned start.
        void* raw = std::calloc(n * sizeof(T) + kLine + sizeof(void*), 1);
        if (!raw)
            throw std::bad_alloc();
        const auto after = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
        auto* start = reinterpret_cast<void**>((after + kLine - 1) / kLine * kLine);
        start[-1] = raw;
        return reinterpret_cast<T*>(start);
    }
    void deallocate(T* p, std::size_t) {
        if (p)
            std::free(reinterpret_cast<void**>(p)[-1]);
    }
    // A value given is constructed as usual; an element made without one is left as it comes
    // (zero), so that a surface needs no pass over its memory to clear it (an element-by-element
    // loop through the allocator costs as much as a fill).
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U>
    bool operator==(const SoftLineAllocator<U>&) const {
        return true;
    }
};

class SoftSurface9 final : public IDirect3DSurface9, public SoftDeviceChild {
public:
    struct Params {
        D3DFORMAT format;
        UINT width;
        UINT height;
        DWORD usage;
        D3DPOOL pool;
        D3DMULTISAMPLE_TYPE multiSample;
        DWORD multiSampleQuality;
        bool lockable;  // the CPU may lock it (depth formats never)
    };

    // owner: the texture or swap chain the surface is part of (null for a stand-alone surface).
    // The caller has checked the format and the size against the device's limits.
    SoftSurface9(SoftDevice9* device, const Params& params, SoftDeviceChild* owner,
                 bool blocksReset, bool forCaller);
    ~SoftSurface9() override;

    // The software surface behind an interface; null for an object of another implementation.
    static SoftSurface9* From(IDirect3DSurface9* surface);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return AddRefChild(); }
    ULONG Release() override { return ReleaseChild(); }
    // IDirect3DResource9
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceFor(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    // IDirect3DSurface9
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    // A part counts its references and holds on its owner.
    ULONG AddRefChild() override;
    ULONG ReleaseChild() override;
    void Hold() override;
    void Drop() override;

    const D3DSURFACE_DESC& Desc() const { return desc_; }
    UINT Width() const { return desc_.Width; }
    UINT Height() const { return desc_.Height; }
    D3DFORMAT Format() const { return desc_.Format; }
    SoftDeviceChild* Owner() const { return owner_; }
    bool IsDepth() const { return depthFormat_; }
    bool HasStencil() const;
    bool IsLocked() const { return locked_; }

    // Colour formats: the rows (Pitch() bytes apart; rows of blocks for DXT formats).
    BYTE* Bits();
    const BYTE* Bits() const;
    UINT Pitch() const { return pitch_; }
    // Depth formats: Width() values per row.
    float* Depth();
    const float* Depth() const;
    BYTE* Stencil();
    const BYTE* Stencil() const;

    // The same memory for the draw pipeline, which keeps issued draws in their order itself:
    // taken without finishing them.
    BYTE* DrawBits() { return bits_.data(); }
    float* DrawDepth() { return depth_.data(); }
    BYTE* DrawStencil() { return stencil_.data(); }

    // The pixel at (x, y) of an uncompressed colour surface (inside the surface).
    PixelCodec::Rgba ReadPixel(UINT x, UINT y) const;
    void WritePixel(UINT x, UINT y, const PixelCodec::Rgba& colour);

    // Fills the rectangle (clipped to the surface): colour surfaces with the colour in their
    // format, depth surfaces with the depth (clamped to [0, 1]) or the stencil value.
    void FillColor(const RECT& rect, D3DCOLOR colour);
    void FillDepth(const RECT& rect, float depth);
    void FillStencil(const RECT& rect, BYTE stencil);

    // What the fills above write, for the draw pipeline, which queues clears among its draws:
    // the colour encoded in the surface's format (answers its bytes per pixel; 0 when the surface
    // cannot be filled with a colour), the depth as stored, and the rectangle clipped to the
    // surface.
    static constexpr UINT kMaxFillBytes = 16;
    UINT EncodeFill(D3DCOLOR colour, BYTE pixel[kMaxFillBytes]) const;
    static float FillDepthValue(float depth);
    RECT ClipToSurface(const RECT& rect) const;
    // The fills themselves, on a rectangle inside the surface, taken like DrawBits: without
    // finishing issued draws or telling the owner.
    void DrawFillColor(const RECT& rect, const BYTE* pixel, UINT bpp);
    void DrawFillDepth(const RECT& rect, float depth);
    void DrawFillStencil(const RECT& rect, BYTE stencil);

    // Copies source's rectangle to destination at (x, y): same format, whole blocks for DXT, the
    // rectangle inside both surfaces (the caller checked all of it).
    static void CopyRect(const SoftSurface9& source, const RECT& sourceRect,
                         SoftSurface9& destination, LONG x, LONG y);
    // Resamples source's rectangle onto destination's rectangle (both uncompressed colour
    // formats, inside their surfaces), point-sampled or bilinear, pixel centres at half-pixels.
    static void Stretch(const SoftSurface9& source, const RECT& sourceRect,
                        SoftSurface9& destination, const RECT& destRect, bool linear);
    // Writes destination (a mip level of source: half the size, at least 1) as 2×2 box averages
    // of source.
    static void BoxDownsample(const SoftSurface9& source, SoftSurface9& destination);

    // Tells the owner that the pixels changed (an autogenerated chain then needs rebuilding).
    void NoteWritten();

private:
    D3DSURFACE_DESC desc_;
    SoftDeviceChild* owner_;
    bool lockable_;
    bool depthFormat_;
    UINT pitch_ = 0;
    std::vector<BYTE, SoftLineAllocator<BYTE>> bits_;
    std::vector<float, SoftLineAllocator<float>> depth_;
    std::vector<BYTE, SoftLineAllocator<BYTE>> stencil_;
    bool locked_ = false;
    DWORD lockFlags_ = 0;
    bool dcHeld_ = false;
    std::vector<DWORD> dcBitmap_;
};
