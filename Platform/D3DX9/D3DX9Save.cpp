/*
 * Writes a rectangle of a Direct3D 9 surface to a BMP, TGA, PNG, JPEG or DDS file.
 * D3DXSaveSurfaceToFileA checks its arguments, locks the surface through LockForReading, which
 * copies a render target into system memory when a direct lock fails, encodes the rectangle into a
 * byte vector and unlocks before writing the file. BMP and DDS files are built here byte by byte;
 * TGA, PNG and JPEG go through stb's writer, compiled into this file with zlib doing PNG's
 * deflate. Pixels pass between the steps as a Picture of B, G, R, A bytes, except that a
 * block-format DDS on block boundaries copies the blocks unchanged.
 */
#include "Platform/D3DX9/D3DX9Save.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// PNG's deflate stream through zlib at its fastest level: a saved frame costs a fraction of what
// the writer's own compressor takes, for somewhat larger files. Answers a buffer of malloc (the
// writer frees it), or null when zlib fails.
unsigned char* DeflateForPng(unsigned char* data, int size, int* outSize, int /*quality*/) {
    // compressBound is the largest output compress2 can produce for size bytes, so one buffer is
    // enough; compress2 then overwrites bound with the real length.
    uLongf bound = compressBound(static_cast<uLong>(size));
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    if (!out)
        return nullptr;
    // compress2 produces a zlib stream with header and checksum, the form PNG's image data take.
    if (compress2(out, &bound, data, static_cast<uLong>(size), Z_BEST_SPEED) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outSize = static_cast<int>(bound);
    return out;
}

}  // namespace

// The image writer is compiled into this file only, with internal linkage, so that its settings
// (no run-length TGA, zlib for PNG) are this layer's alone.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBIW_ZLIB_COMPRESS DeflateForPng
#include <stb/stb_image_write.h>

#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3DX9/D3DX9Log.h"
#include "Platform/D3DX9/D3DX9Pixels.h"
#include "Platform/Win32/Win32Files.h"

namespace {

// The engine's TGA reader takes uncompressed files only.
const bool kTgaWithoutRle = (stbi_write_tga_with_rle = 0, true);

// Quality on stb's scale of 1 to 100.
constexpr int kJpegQuality = 90;

using Bytes = std::vector<BYTE>;

// Low byte first, as the BMP and DDS headers need.
void Put16(Bytes& out, DWORD value) {
    out.push_back(BYTE(value));
    out.push_back(BYTE(value >> 8));
}

void Put32(Bytes& out, DWORD value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Callback for stb's to_func writers: context is the output vector, and each chunk is appended in
// the order stb emits it.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const BYTE*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The rectangle's pixels, as B, G, R, A, with the surface format's alpha flag.
struct Picture {
    UINT width = 0;
    UINT height = 0;
    bool alpha = false;
    Bytes pixels;
};

// R, G, B (, A) samples for stb's writer.
Bytes Samples(const Picture& picture, int channels) {
    // Reorders B, G, R, A into R, G, B and keeps the fourth byte only when channels is 4.
    Bytes samples(std::size_t(picture.width) * picture.height * channels);
    for (std::size_t i = 0; i < std::size_t(picture.width) * picture.height; ++i) {
        const BYTE* p = &picture.pixels[i * 4];
        BYTE* s = &samples[i * channels];
        s[0] = p[2];
        s[1] = p[1];
        s[2] = p[0];
        if (channels == 4)
            s[3] = p[3];
    }
    return samples;
}

Bytes EncodeBmp(const Picture& picture) {
    const DWORD bits = picture.alpha ? 32 : 24;
    // Rows are padded to four bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes.
    const DWORD rowBytes = (bits * picture.width + 31) / 32 * 4;
    const DWORD imageBytes = rowBytes * picture.height;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // File size, a zero reserved field, pixel data at byte 54 and a 40-byte info header; the
    // positive height below makes the rows bottom-up.
    Put32(out, 54 + imageBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, picture.width);
    Put32(out, picture.height);
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 2835);  // 72 dots an inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // y counts down from height - 1 to 0 so the bottom row comes first; 32-bit output copies all
    // four bytes including alpha, 24-bit the first three.
    for (UINT y = picture.height; y-- > 0;) {
        const std::size_t start = out.size();
        for (UINT x = 0; x < picture.width; ++x) {
            const BYTE* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
            out.insert(out.end(), p, p + bits / 8);
        }
        // Zero-fills the row's padding up to rowBytes.
        out.resize(start + rowBytes, 0);
    }
    return out;
}

Bytes EncodeWithStb(D3DXIMAGE_FILEFORMAT format, const Picture& picture) {
    // JPEG takes three channels; the other formats add alpha only when the surface format has it.
    const int channels = format == D3DXIFF_JPG ? 3 : picture.alpha ? 4 : 3;
    const Bytes samples = Samples(picture, channels);
    const int w = int(picture.width), h = int(picture.height);
    Bytes out;
    int ok = 0;
    if (format == D3DXIFF_TGA)
        ok = stbi_write_tga_to_func(&Append, &out, w, h, channels, samples.data());
    else if (format == D3DXIFF_PNG)
        ok = stbi_write_png_to_func(&Append, &out, w, h, channels, samples.data(), w * channels);
    else
        ok = stbi_write_jpg_to_func(&Append, &out, w, h, channels, samples.data(), kJpegQuality);
    // An empty result tells the caller that encoding failed.
    if (!ok)
        out.clear();
    return out;
}

// A DDS header for one level of the format (DXT1-DXT5, A8R8G8B8 or X8R8G8B8).
Bytes DdsHeader(D3DFORMAT format, UINT width, UINT height, DWORD pitchOrLinearSize) {
    constexpr DWORD kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                    kLinearSize = 0x80000;
    constexpr DWORD kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40, kCapsTexture = 0x1000;
    const bool blocks = D3DXIsBlockFormat(format);
    Bytes out = {'D', 'D', 'S', ' '};
    // Header size after the magic, fixed at 124.
    Put32(out, 124);
    Put32(out, kCaps | kHeight | kWidth | kPixelFormat | (blocks ? kLinearSize : kPitch));
    Put32(out, height);
    Put32(out, width);
    Put32(out, pitchOrLinearSize);
    Put32(out, 0);  // depth
    Put32(out, 0);  // mip count
    // Eleven zero DWORDs lead up to the pixel-format block, which starts with its own size, 32.
    out.resize(out.size() + 11 * 4, 0);
    Put32(out, 32);
    if (blocks) {
        Put32(out, kFourCc);
        Put32(out, DWORD(format));
        out.resize(out.size() + 5 * 4, 0);
    } else {
        const bool alpha = format == D3DFMT_A8R8G8B8;
        Put32(out, kRgb | (alpha ? kAlphaPixels : 0));
        Put32(out, 0);
        Put32(out, 32);
        // R, G, B and A masks of 32-bit pixels; the alpha mask is zero for X8R8G8B8.
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, alpha ? 0xFF000000 : 0);
    }
    Put32(out, kCapsTexture);
    // Zero-pads the remaining caps and reserved fields to the fixed 128 bytes.
    out.resize(128, 0);
    return out;
}

// True when the rectangle starts on a 4-pixel block edge and each far edge is on one or at the
// surface edge: right 10 passes on a 10-wide surface but not on a 12-wide one.
bool OnBlockBounds(const RECT& r, const D3DSURFACE_DESC& desc) {
    auto edge = [](LONG v, UINT size) { return v % 4 == 0 || UINT(v) == size; };
    return r.left % 4 == 0 && r.top % 4 == 0 && edge(r.right, desc.Width) &&
           edge(r.bottom, desc.Height);
}

// Reads the locked surface's rectangle. bits and pitch are those of the whole surface.
Picture ReadRect(const D3DSURFACE_DESC& desc, const BYTE* bits, std::size_t pitch, const RECT& r) {
    Picture picture;
    picture.width = UINT(r.right - r.left);
    picture.height = UINT(r.bottom - r.top);
    // D3DXCanConvert has already passed for this format in the caller.
    picture.alpha = D3D9Format::Find(desc.Format)->alpha;
    if (D3DXIsBlockFormat(desc.Format)) {
        // Block formats are decoded whole and the rectangle cut out of the result, since the
        // rectangle need not sit on block edges.
        const Bytes all = D3DXReadPixels(desc.Format, bits, pitch, desc.Width, desc.Height);
        picture.pixels.resize(std::size_t(picture.width) * picture.height * 4);
        for (UINT y = 0; y < picture.height; ++y)
            std::memcpy(&picture.pixels[std::size_t(y) * picture.width * 4],
                        &all[((std::size_t(r.top) + y) * desc.Width + UINT(r.left)) * 4],
                        std::size_t(picture.width) * 4);
    } else {
        const UINT depth = D3D9Format::Find(desc.Format)->bytesPerPixel;
        // Other formats are read from the rectangle's first byte, stepping by the surface pitch
        // between rows.
        picture.pixels =
            D3DXReadPixels(desc.Format, bits + pitch * UINT(r.top) + depth * UINT(r.left), pitch,
                           picture.width, picture.height);
    }
    return picture;
}

Bytes EncodeDds(const D3DSURFACE_DESC& desc, const BYTE* bits, std::size_t pitch, const RECT& r) {
    const UINT width = UINT(r.right - r.left), height = UINT(r.bottom - r.top);
    // Block surfaces on block edges are saved as raw blocks; every other case is decoded and saved
    // as 32-bit pixels.
    if (D3DXIsBlockFormat(desc.Format) && OnBlockBounds(r, desc)) {
        const std::size_t rowBytes = D3DXBlockRowBytes(desc.Format, width), rows = (height + 3) / 4;
        Bytes out = DdsHeader(desc.Format, width, height, DWORD(rowBytes * rows));
        for (std::size_t row = 0; row < rows; ++row) {
            // Starts at block row top / 4 and skips the bytes of the blocks left of r.left, which
            // lies on a block edge here.
            const BYTE* from = bits + pitch * (UINT(r.top) / 4 + row) +
                               D3DXBlockRowBytes(desc.Format, UINT(r.left));
            out.insert(out.end(), from, from + rowBytes);
        }
        return out;
    }
    const Picture picture = ReadRect(desc, bits, pitch, r);
    // Decoded pixels are stored as A8R8G8B8 when the surface has alpha, else X8R8G8B8, in rows of
    // width * 4 bytes.
    const D3DFORMAT format = picture.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    Bytes out = DdsHeader(format, width, height, width * 4);
    const std::size_t start = out.size();
    out.resize(start + picture.pixels.size());
    D3DXWritePixels(format, picture.pixels.data(), width, height, &out[start],
                    std::size_t(width) * 4);
    return out;
}

bool WriteFile(LPCSTR path, const Bytes& bytes) {
    std::FILE* file = fopen_resolved(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Success needs every byte written and a successful close, so an error that shows only at
    // close is still reported.
    return std::fclose(file) == 0 && written;
}

// Locks the surface for reading; a render target that refuses is copied into a SYSTEMMEM surface
// first (held in copy for the caller to release after unlocking).
HRESULT LockForReading(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc,
                       IDirect3DSurface9** copy, D3DLOCKED_RECT* locked) {
    // Other failures return at once; only a render target that refuses a direct read-only lock
    // takes the copy path.
    HRESULT hr = surface->LockRect(locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr) || !(desc.Usage & D3DUSAGE_RENDERTARGET))
        return hr;
    IDirect3DDevice9* device = nullptr;
    hr = surface->GetDevice(&device);
    if (FAILED(hr))
        return hr;
    // The copy has the surface's size and format, so the caller's desc still describes the locked
    // bytes.
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                             D3DPOOL_SYSTEMMEM, copy, nullptr);
    if (SUCCEEDED(hr))
        hr = device->GetRenderTargetData(surface, *copy);
    // The device reference from GetDevice is released on every path; copy may be set even when a
    // later step fails, so the caller releases it on failure too.
    device->Release();
    if (SUCCEEDED(hr))
        hr = (*copy)->LockRect(locked, nullptr, D3DLOCK_READONLY);
    return hr;
}

}  // namespace

// Saves srcRect, or the whole surface when it is null, to destFile; srcPalette is ignored. Returns
// D3DERR_INVALIDCALL for bad arguments, the lock's error when the surface cannot be read and
// E_FAIL when encoding or writing fails.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               LPDIRECT3DSURFACE9 srcSurface, const PALETTEENTRY* /*srcPalette*/,
                               const RECT* srcRect) {
    (void)kTgaWithoutRle;
    if (!destFile || !srcSurface) {
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: invalid parameters");
        return D3DERR_INVALIDCALL;
    }
    if (destFormat > D3DXIFF_DDS) {
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: file format %u not supported",
                        unsigned(destFormat));
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc{};
    HRESULT hr = srcSurface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    if (!D3DXCanConvert(desc.Format)) {
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: surface format %u cannot be read",
                        unsigned(desc.Format));
        return D3DERR_INVALIDCALL;
    }
    const RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
    const RECT r = srcRect ? *srcRect : whole;
    // The rectangle must be non-empty and inside the surface; right and bottom are exclusive.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        UINT(r.right) > desc.Width || UINT(r.bottom) > desc.Height) {
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: rectangle outside the surface");
        return D3DERR_INVALIDCALL;
    }

    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT locked{};
    hr = LockForReading(srcSurface, desc, &copy, &locked);
    if (FAILED(hr)) {
        if (copy)
            copy->Release();
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: the surface cannot be read (0x%08X)",
                        unsigned(hr));
        return hr;
    }
    const auto* bits = static_cast<const BYTE*>(locked.pBits);
    const std::size_t pitch = std::size_t(locked.Pitch);
    Bytes file;
    if (destFormat == D3DXIFF_DDS) {
        file = EncodeDds(desc, bits, pitch, r);
    } else {
        const Picture picture = ReadRect(desc, bits, pitch, r);
        file = destFormat == D3DXIFF_BMP ? EncodeBmp(picture) : EncodeWithStb(destFormat, picture);
    }
    // Unlocks whichever surface was actually locked: the copy when one was made.
    IDirect3DSurface9* locker = copy ? copy : srcSurface;
    locker->UnlockRect();
    if (copy)
        copy->Release();
    if (file.empty() || !WriteFile(destFile, file)) {
        D3DXDebugPrintf("D3DXSaveSurfaceToFileA: cannot write \"%s\"", destFile);
        return E_FAIL;
    }
    return D3D_OK;
}
