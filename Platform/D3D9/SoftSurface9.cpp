/*
 * Implements the software surface's memory and the paths into it. The constructor sizes either one
 * pitch-padded colour buffer or two parallel per-pixel arrays, float depth and byte stencil.
 * LockRect, GetDC, the pixel access, the public fills and the copies first finish the device's
 * issued draws, then touch the memory. Writes from the host end in NoteWritten, which reports the
 * change to the owner when there is one. Reference counts and holds also go to the owner, so a
 * part lives exactly as long as its texture or swap chain. A lock and a DC exclude each other:
 * each is refused while either one is held.
 */
#include "Platform/D3D9/SoftSurface9.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "Platform/D3D9/ComQuery.h"
#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3D9/SoftAdapter.h"
#include "Platform/D3D9/SoftDevice9.h"

namespace {

// The rectangle clipped to a w × h surface; empty (left >= right) when nothing remains.
RECT Clip(const RECT& r, UINT w, UINT h) {
    // Each edge is pulled inward independently: {-5, 2, 700, 10} on a 640×480 surface becomes {0,
    // 2, 640, 10}. A rectangle wholly to the right, {700, 0, 800, 10}, becomes {700, 0, 640, 10},
    // which Empty reports as empty.
    RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
           std::min<LONG>(r.right, static_cast<LONG>(w)),
           std::min<LONG>(r.bottom, static_cast<LONG>(h))};
    return c;
}

// Also true for inverted input rectangles, so callers skip those instead of filling with a
// negative width.
bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Writes the encoded pixel (bpp bytes) into columns [left, right) of a row; the common sizes as
// whole words, sixteen bytes of them per store (left to itself, the compiler stores one word at
// a time).
template <class Word>
void FillWords(BYTE* row, LONG left, LONG right, const BYTE* pixel) {
    // The pixel bytes are copied into one Word by memcpy rather than through a cast, so the source
    // needs no particular alignment.
    Word word;
    std::memcpy(&word, pixel, sizeof word);
    BYTE* out = row + static_cast<std::size_t>(left) * sizeof word;
    // Words per 16-byte store: 8 for two-byte pixels, 4 for four-byte, 2 for eight-byte.
    constexpr std::size_t kPerStore = 16 / sizeof(Word);
    // The pattern is 16-byte aligned so the aligned load below is valid. The stores are unaligned
    // because row + left × size can fall anywhere.
    alignas(16) Word pattern[kPerStore];
    std::fill(pattern, pattern + kPerStore, word);
    const __m128i wide = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    // Callers pass right >= left, having dropped empty rectangles first; otherwise this unsigned
    // count would wrap.
    const auto count = static_cast<std::size_t>(right - left);
    std::size_t i = 0;
    // For 4-byte words and count 10, two wide stores cover 8 pixels and the tail loop writes the
    // last 2.
    for (; i + kPerStore <= count; i += kPerStore)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * sizeof word), wide);
    for (; i < count; ++i) std::memcpy(out + i * sizeof word, &word, sizeof word);
}

// One-byte pixels are a plain memset, and 2-, 4- and 8-byte pixels take the wide path. Any other
// size, such as 3 or 16 bytes, is copied pixel by pixel.
void FillRow(BYTE* row, LONG left, LONG right, const BYTE* pixel, UINT bpp) {
    switch (bpp) {
        case 1:
            std::memset(row + left, pixel[0], static_cast<std::size_t>(right - left));
            return;
        case 2:
            return FillWords<std::uint16_t>(row, left, right, pixel);
        case 4:
            return FillWords<std::uint32_t>(row, left, right, pixel);
        case 8:
            return FillWords<std::uint64_t>(row, left, right, pixel);
        default:
            for (LONG x = left; x < right; ++x)
                std::memcpy(row + static_cast<std::size_t>(x) * bpp, pixel, bpp);
    }
}

// The only formats GetDC converts; any other gives D3DERR_INVALIDCALL.
bool DcFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 ||
           f == D3DFMT_X1R5G5B5;
}

}  // namespace

// lockable_ is forced off for depth formats whatever Params asks, so LockRect refuses every depth
// surface.
SoftSurface9::SoftSurface9(SoftDevice9* device, const Params& p, SoftDeviceChild* owner,
                           bool blocksReset, bool forCaller)
    : SoftDeviceChild(device, blocksReset, forCaller),
      desc_{p.format,      D3DRTYPE_SURFACE,     p.usage, p.pool,
            p.multiSample, p.multiSampleQuality, p.width, p.height},
      owner_(owner),
      lockable_(p.lockable && !D3D9Format::IsDepth(p.format)),
      depthFormat_(D3D9Format::IsDepth(p.format)) {
    // Depth surfaces have no padding: depth and stencil hold exactly width × height entries each.
    auto pixels = static_cast<std::size_t>(p.width) * p.height;
    if (depthFormat_) {
        // Depth starts at 1.0f everywhere. Stencil, like colour memory, stays at the allocator's
        // zeroes.
        depth_.resize(pixels);
        std::fill(depth_.begin(), depth_.end(), 1.0f);
        stencil_.resize(pixels);
    } else {
        // Rows may be padded, as drivers do; a caller must step by the locked pitch.
        const auto tight = static_cast<std::size_t>(D3D9Format::RowPitch(p.format, p.width));
        // Rows come from the total size over one row's bytes, so for a block format this is the
        // number of block rows, matching LockRect's r.top / 4 * pitch_. A zero row pitch leaves no
        // memory at all.
        const std::size_t rows =
            tight
                ? static_cast<std::size_t>(D3D9Format::SurfaceBytes(p.format, p.width, p.height)) /
                      tight
                : 0;
        // Clamped to at least 1 so an adapter alignment of 0 cannot divide by zero below.
        const std::size_t align = std::max<UINT>(1, SoftAdapter::Current().rowPitchAlignment);
        // Rounds the row up to the alignment: tight 1000 bytes with align 64 gives pitch 1024.
        pitch_ = static_cast<UINT>((tight + align - 1) / align * align);
        bits_.resize(std::size_t(pitch_) * rows);
    }
}

SoftSurface9::~SoftSurface9() {
    // Issued draws may still read or write this memory.
    FinishDraws();
}

// Finishing first means the pointer shows every pixel of the draws issued so far.
BYTE* SoftSurface9::Bits() {
    FinishDraws();
    return bits_.data();
}

// Goes through the non-const overload so a const caller also finishes the issued draws.
const BYTE* SoftSurface9::Bits() const {
    return const_cast<SoftSurface9*>(this)->Bits();
}

float* SoftSurface9::Depth() {
    FinishDraws();
    return depth_.data();
}

const float* SoftSurface9::Depth() const {
    return const_cast<SoftSurface9*>(this)->Depth();
}

BYTE* SoftSurface9::Stencil() {
    FinishDraws();
    return stencil_.data();
}

const BYTE* SoftSurface9::Stencil() const {
    return const_cast<SoftSurface9*>(this)->Stencil();
}

SoftSurface9* SoftSurface9::From(IDirect3DSurface9* surface) {
    return dynamic_cast<SoftSurface9*>(surface);
}

HRESULT SoftSurface9::QueryInterface(REFIID riid, void** out) {
    return AnswerQuery<IDirect3DSurface9>(
        this, riid, out, {IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DSurface9});
}

// An owned part keeps no count of its own. Every AddRef and Release on a texture level or back
// buffer moves the owner's count, and Hold and Drop below do the same.
ULONG SoftSurface9::AddRefChild() {
    return owner_ ? owner_->AddRefChild() : SoftDeviceChild::AddRefChild();
}
ULONG SoftSurface9::ReleaseChild() {
    return owner_ ? owner_->ReleaseChild() : SoftDeviceChild::ReleaseChild();
}

void SoftSurface9::Hold() {
    if (owner_)
        owner_->Hold();
    else
        SoftDeviceChild::Hold();
}

void SoftSurface9::Drop() {
    if (owner_)
        owner_->Drop();
    else
        SoftDeviceChild::Drop();
}

// A format missing from the table reads as having no stencil.
bool SoftSurface9::HasStencil() const {
    const D3D9Format::Info* info = D3D9Format::Find(desc_.Format);
    return info && info->stencil;
}

HRESULT SoftSurface9::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

// Runs under the device guard. It rejects a null output, any surface that is not lockable (all
// depth formats), a second lock, and a lock while a DC is out.
HRESULT SoftSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    const SoftDeviceGuard serial(Device());
    if (!locked || !lockable_ || locked_ || dcHeld_)
        return D3DERR_INVALIDCALL;
    // Finished before the pointer is handed out, so the caller reads the pixels of every issued
    // draw.
    FinishDraws();
    RECT r =
        rect ? *rect : RECT{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    // The rectangle must be non-empty and lie inside the surface; nothing is clipped here.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        r.right > static_cast<LONG>(desc_.Width) || r.bottom > static_cast<LONG>(desc_.Height))
        return D3DERR_INVALIDCALL;
    const D3D9Format::Info* info = D3D9Format::Find(desc_.Format);
    std::size_t offset;
    // Block formats need edges on 4-pixel boundaries. A right or bottom edge equal to the surface
    // size is also allowed: on a 6-wide surface, right = 6 is accepted.
    if (info->blockBytes) {
        auto aligned = [](LONG v, UINT size) { return v % 4 == 0 || v == static_cast<LONG>(size); };
        if (r.left % 4 || r.top % 4 || !aligned(r.right, desc_.Width) ||
            !aligned(r.bottom, desc_.Height))
            return D3DERR_INVALIDCALL;
        // Block row times pitch, plus block column times block size. For rect left 8, top 4 with
        // 8-byte blocks, the offset is pitch_ + 16.
        offset = static_cast<std::size_t>(r.top / 4) * pitch_ +
                 static_cast<std::size_t>(r.left / 4) * info->blockBytes;
    } else {
        // For rect left 10, top 2, 4-byte pixels and pitch 1024, the offset is 2 × 1024 + 40 =
        // 2088.
        offset = static_cast<std::size_t>(r.top) * pitch_ +
                 static_cast<std::size_t>(r.left) * info->bytesPerPixel;
    }
    locked->Pitch = static_cast<INT>(pitch_);
    locked->pBits = bits_.data() + offset;
    locked_ = true;
    // Kept for UnlockRect, which decides from the flags whether to report a write.
    lockFlags_ = flags;
    return D3D_OK;
}

HRESULT SoftSurface9::UnlockRect() {
    const SoftDeviceGuard serial(Device());
    if (!locked_)
        return D3DERR_INVALIDCALL;
    // Only a read-only lock skips telling the owner; any other lock counts as a write even if
    // nothing changed.
    locked_ = false;
    if (!(lockFlags_ & D3DLOCK_READONLY))
        NoteWritten();
    return D3D_OK;
}

HRESULT SoftSurface9::GetDC(HDC* dc) {
    const SoftDeviceGuard serial(Device());
    if (!dc)
        return D3DERR_INVALIDCALL;
    // Past the null check the output is always written, and cleared on refusal.
    if (dcHeld_ || locked_ || !DcFormat(desc_.Format)) {
        *dc = nullptr;
        return D3DERR_INVALIDCALL;
    }
    FinishDraws();
    // The handle handed out is the address of this buffer: a packed colour per pixel, tightly
    // packed at Width per row, converted through ReadPixel. ReleaseDC recognises the handle by
    // that address.
    dcBitmap_.resize(static_cast<std::size_t>(desc_.Width) * desc_.Height);
    for (UINT y = 0; y < desc_.Height; ++y)
        for (UINT x = 0; x < desc_.Width; ++x)
            dcBitmap_[static_cast<std::size_t>(y) * desc_.Width + x] =
                PixelCodec::ToColor(ReadPixel(x, y));
    dcHeld_ = true;
    *dc = static_cast<HDC>(dcBitmap_.data());
    return D3D_OK;
}

HRESULT SoftSurface9::ReleaseDC(HDC dc) {
    const SoftDeviceGuard serial(Device());
    // Only the exact handle GetDC returned, while it is still out, is accepted.
    if (!dcHeld_ || !dc || dc != static_cast<HDC>(dcBitmap_.data()))
        return D3DERR_INVALIDCALL;
    // Every pixel is written back through the codec, whether or not it changed, so the whole
    // surface is re-encoded.
    for (UINT y = 0; y < desc_.Height; ++y)
        for (UINT x = 0; x < desc_.Width; ++x)
            WritePixel(
                x, y,
                PixelCodec::FromColor(dcBitmap_[static_cast<std::size_t>(y) * desc_.Width + x]));
    dcHeld_ = false;
    dcBitmap_.clear();
    // shrink_to_fit gives the copy's memory back between GetDC calls instead of keeping it at
    // surface size.
    dcBitmap_.shrink_to_fit();
    NoteWritten();
    return D3D_OK;
}

// Finishes draws on every call. Formats the codec cannot decode read as transparent black, and
// writes to them are ignored.
PixelCodec::Rgba SoftSurface9::ReadPixel(UINT x, UINT y) const {
    FinishDraws();
    const D3D9Format::Info* info = D3D9Format::Find(desc_.Format);
    if (!info || !PixelCodec::Supports(desc_.Format))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return PixelCodec::Decode(desc_.Format, bits_.data() + static_cast<std::size_t>(y) * pitch_ +
                                                static_cast<std::size_t>(x) * info->bytesPerPixel);
}

void SoftSurface9::WritePixel(UINT x, UINT y, const PixelCodec::Rgba& colour) {
    FinishDraws();
    const D3D9Format::Info* info = D3D9Format::Find(desc_.Format);
    if (!info || !PixelCodec::Supports(desc_.Format))
        return;
    PixelCodec::Encode(desc_.Format, colour,
                       bits_.data() + static_cast<std::size_t>(y) * pitch_ +
                           static_cast<std::size_t>(x) * info->bytesPerPixel);
}

// Returns 0 for depth surfaces, undecodable formats and pixels wider than the buffer. FillColor
// then writes nothing.
UINT SoftSurface9::EncodeFill(D3DCOLOR colour, BYTE pixel[kMaxFillBytes]) const {
    if (depthFormat_ || !PixelCodec::Supports(desc_.Format))
        return 0;
    const D3D9Format::Info* info = D3D9Format::Find(desc_.Format);
    if (!info || info->bytesPerPixel == 0 || info->bytesPerPixel > kMaxFillBytes)
        return 0;
    PixelCodec::Encode(desc_.Format, PixelCodec::FromColor(colour), pixel);
    return info->bytesPerPixel;
}

// NaN becomes 0 and other values are clamped: 1.5 gives 1, -0.2 gives 0.
float SoftSurface9::FillDepthValue(float depth) {
    return std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
}

// Rows are stepped by pitch_, so the padding after each row is never written.
void SoftSurface9::DrawFillColor(const RECT& r, const BYTE* pixel, UINT bpp) {
    for (LONG y = r.top; y < r.bottom; ++y)
        FillRow(bits_.data() + static_cast<std::size_t>(y) * pitch_, r.left, r.right, pixel, bpp);
}

// Depth rows are exactly Width floats apart. The float's four bytes are filled as 32-bit words, so
// the stored bit pattern is the depth itself.
void SoftSurface9::DrawFillDepth(const RECT& r, float depth) {
    for (LONG y = r.top; y < r.bottom; ++y)
        FillWords<std::uint32_t>(
            reinterpret_cast<BYTE*>(depth_.data() + static_cast<std::size_t>(y) * desc_.Width),
            r.left, r.right, reinterpret_cast<const BYTE*>(&depth));
}

// Stencil is one byte per pixel, Width bytes per row, so each row is a single memset.
void SoftSurface9::DrawFillStencil(const RECT& r, BYTE stencil) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* row = stencil_.data() + static_cast<std::size_t>(y) * desc_.Width;
        std::memset(row + r.left, stencil, static_cast<std::size_t>(r.right - r.left));
    }
}

RECT SoftSurface9::ClipToSurface(const RECT& rect) const {
    return Clip(rect, desc_.Width, desc_.Height);
}

// Finishes draws, encodes, then clips. An unencodable surface or an empty rectangle returns
// silently, and the owner is told only when pixels were written.
void SoftSurface9::FillColor(const RECT& rect, D3DCOLOR colour) {
    FinishDraws();
    BYTE pixel[kMaxFillBytes];
    const UINT bpp = EncodeFill(colour, pixel);
    RECT r = Clip(rect, desc_.Width, desc_.Height);
    if (bpp == 0 || Empty(r))
        return;
    DrawFillColor(r, pixel, bpp);
    NoteWritten();
}

// Does nothing on a colour surface. Unlike FillColor it does not call NoteWritten.
void SoftSurface9::FillDepth(const RECT& rect, float depth) {
    FinishDraws();
    RECT r = Clip(rect, desc_.Width, desc_.Height);
    if (depthFormat_ && !Empty(r))
        DrawFillDepth(r, FillDepthValue(depth));
}

void SoftSurface9::FillStencil(const RECT& rect, BYTE stencil) {
    FinishDraws();
    RECT r = Clip(rect, desc_.Width, desc_.Height);
    if (depthFormat_ && !Empty(r))
        DrawFillStencil(r, stencil);
}

// Only the source's draws are finished here. Depth surfaces and formats missing from the table
// copy nothing.
void SoftSurface9::CopyRect(const SoftSurface9& src, const RECT& sr, SoftSurface9& dst, LONG x,
                            LONG y) {
    src.FinishDraws();
    const D3D9Format::Info* info = D3D9Format::Find(src.Format());
    if (!info || src.depthFormat_)
        return;
    // In block formats a "pixel" of this copy is one 4×4 block.
    UINT unit = info->blockBytes ? info->blockBytes : info->bytesPerPixel;
    LONG div = info->blockBytes ? 4 : 1;
    // Partial blocks round up: a 10-pixel-wide DXT rectangle with 16-byte blocks copies (10 + 3) /
    // 4 = 3 blocks, 48 bytes per block row.
    LONG rows = (sr.bottom - sr.top + div - 1) / div;
    auto bytes = static_cast<std::size_t>((sr.right - sr.left + div - 1) / div) * unit;
    for (LONG row = 0; row < rows; ++row) {
        const BYTE* from = src.bits_.data() +
                           static_cast<std::size_t>(sr.top / div + row) * src.pitch_ +
                           static_cast<std::size_t>(sr.left / div) * unit;
        BYTE* to = dst.bits_.data() + static_cast<std::size_t>(y / div + row) * dst.pitch_ +
                   static_cast<std::size_t>(x / div) * unit;
        // memmove rather than memcpy, because source and destination may be the same surface.
        std::memmove(to, from, bytes);
    }
    dst.NoteWritten();
}

void SoftSurface9::Stretch(const SoftSurface9& src, const RECT& sr, SoftSurface9& dst,
                           const RECT& dr, bool linear) {
    src.FinishDraws();
    // A rectangle with zero or negative extent on either side writes nothing.
    LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // Source pixels per destination pixel: sw 4 and dw 8 give sx = 0.5.
    float sx = static_cast<float>(sw) / static_cast<float>(dw);
    float sy = static_cast<float>(sh) / static_cast<float>(dh);
    // Reading from the same surface that is written: take the source rectangle first.
    std::vector<PixelCodec::Rgba> source(static_cast<std::size_t>(sw) * sh);
    for (LONG y = 0; y < sh; ++y)
        for (LONG x = 0; x < sw; ++x)
            source[static_cast<std::size_t>(y) * sw + x] =
                src.ReadPixel(static_cast<UINT>(sr.left + x), static_cast<UINT>(sr.top + y));
    // Neighbours beyond the source rectangle repeat its edge pixels, so bilinear taps never read
    // outside it.
    auto at = [&](LONG x, LONG y) -> const PixelCodec::Rgba& {
        x = std::clamp<LONG>(x, 0, sw - 1);
        y = std::clamp<LONG>(y, 0, sh - 1);
        return source[static_cast<std::size_t>(y) * sw + x];
    };
    for (LONG y = 0; y < dh; ++y) {
        float v = (static_cast<float>(y) + 0.5f) * sy;
        for (LONG x = 0; x < dw; ++x) {
            // With sx = 0.5, destination column 3 samples at u = 1.75, so point sampling takes
            // source column 1.
            float u = (static_cast<float>(x) + 0.5f) * sx;
            PixelCodec::Rgba c;
            if (!linear) {
                c = at(static_cast<LONG>(u), static_cast<LONG>(v));
            } else {
                // Shifts to texel-centre space: u = 1.75 gives fu = 1.25, x0 = 1, ax = 0.25. The
                // result is 75% of column 1 and 25% of column 2.
                float fu = u - 0.5f, fv = v - 0.5f;
                auto x0 = static_cast<LONG>(std::floor(fu)), y0 = static_cast<LONG>(std::floor(fv));
                float ax = fu - static_cast<float>(x0), ay = fv - static_cast<float>(y0);
                const PixelCodec::Rgba &c00 = at(x0, y0), &c10 = at(x0 + 1, y0),
                                       &c01 = at(x0, y0 + 1), &c11 = at(x0 + 1, y0 + 1);
                auto mix = [&](float a, float b, float cc, float d) {
                    return (a * (1 - ax) + b * ax) * (1 - ay) + (cc * (1 - ax) + d * ax) * ay;
                };
                c = {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                     mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
            }
            dst.WritePixel(static_cast<UINT>(dr.left + x), static_cast<UINT>(dr.top + y), c);
        }
    }
    dst.NoteWritten();
}

void SoftSurface9::BoxDownsample(const SoftSurface9& src, SoftSurface9& dst) {
    src.FinishDraws();
    for (UINT y = 0; y < dst.Height(); ++y) {
        // Indices are clamped to the source's last row and column: with a 1-high source, y0 and y1
        // are both 0, so that row counts twice in the average.
        UINT y0 = std::min(y * 2, src.Height() - 1), y1 = std::min(y * 2 + 1, src.Height() - 1);
        for (UINT x = 0; x < dst.Width(); ++x) {
            UINT x0 = std::min(x * 2, src.Width() - 1), x1 = std::min(x * 2 + 1, src.Width() - 1);
            PixelCodec::Rgba a = src.ReadPixel(x0, y0), b = src.ReadPixel(x1, y0),
                             c = src.ReadPixel(x0, y1), d = src.ReadPixel(x1, y1);
            dst.WritePixel(x, y,
                           {(a.r + b.r + c.r + d.r) * 0.25f, (a.g + b.g + c.g + d.g) * 0.25f,
                            (a.b + b.b + c.b + d.b) * 0.25f, (a.a + b.a + c.a + d.a) * 0.25f});
        }
    }
}

// A stand-alone surface has no owner to tell, so this does nothing for it.
void SoftSurface9::NoteWritten() {
    if (owner_)
        owner_->OnPartWritten(this);
}
