// The PNG and JPEG readers of D3DX9ImageFile.h. stb_image decodes; the header is checked here
// first, so that only the accepted kinds reach it and no hostile header makes it allocate for
// pixels the file's bytes cannot code.
#include "Platform/D3DX9/D3DX9ImageFile.h"

#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Platform/D3DX9/JpegTableCheck.h"

namespace {

using U64 = std::uint64_t;

DWORD Be32(const BYTE* p, U64 at) {
    return DWORD(p[at]) << 24 | DWORD(p[at + 1]) << 16 | DWORD(p[at + 2]) << 8 | DWORD(p[at + 3]);
}

void PutBe32(std::vector<BYTE>& out, DWORD value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(value >> shift));
}

bool ValidSide(U64 side) {
    return side >= 1 && side <= kD3DXMaxImageSide;
}

// Deflate codes at most 1032 output bytes a compressed byte.
constexpr U64 kMaxInflateRatio = 1032;
// Every 8x8 block of every component costs at least one bit of entropy-coded data.
constexpr U64 kMaxJpegPixelsPerByte = 512;

// Channels handed out by stb_image for each accepted PNG: a transparency chunk that applies adds
// alpha to grey, true colour and palette images.
int PngChannels(BYTE colourType, bool keyed) {
    switch (colourType) {
        case 0:
            return keyed ? 2 : 1;
        case 4:
            return 2;
        case 2:
            return keyed ? 4 : 3;
        case 6:
            return 4;
        default:
            return keyed ? 4 : 3;
    }
}

bool PngDepthAccepted(BYTE colourType, BYTE depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

bool IsType(const BYTE* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

void PutChunk(std::vector<BYTE>& out, const char* type, const BYTE* data, std::size_t length) {
    PutBe32(out, DWORD(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    PutBe32(out, DWORD(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
}

// The file as stb_image is given it when the chunks as they are would read otherwise than the
// format defines: the transparency chunks that do not apply are left out (stb_image refuses the
// whole file over some of them), the palette grows to 2^depth entries of black and its
// transparency table is cut to the palette's own entries, so that an index past the palette
// reads as opaque black.
std::vector<BYTE> Rewritten(const BYTE* data, std::size_t size, BYTE depth, bool growPalette,
                            U64 paletteEntries, U64 keptTransparency) {
    std::vector<BYTE> out(data, data + 8);
    bool ended = false;
    for (U64 at = 8; !ended && at + 12 <= size;) {
        const U64 length = Be32(data, at);
        if (length > size - at - 12)
            break;
        const BYTE* type = data + at + 4;
        ended = IsType(type, "IEND");
        const BYTE* body = type + 4;
        if (growPalette && IsType(type, "PLTE")) {
            std::vector<BYTE> palette(body, body + length);
            palette.resize(std::max<std::size_t>(palette.size(), std::size_t(3) << depth), 0);
            PutChunk(out, "PLTE", palette.data(), palette.size());
        } else if (IsType(type, "tRNS")) {
            if (at == keptTransparency)
                PutChunk(out, "tRNS", body, std::size_t(std::min(length, paletteEntries)));
        } else {
            out.insert(out.end(), data + at, data + at + 12 + length);
        }
        at += 12 + length;
    }
    return out;
}

// Whether a grey (2 bytes) or true-colour (6 bytes) transparency chunk names a colour the image
// can hold; a key past the samples' range matches no pixel.
bool KeyInRange(const BYTE* body, U64 length, BYTE depth) {
    const DWORD most = depth == 16 ? 0xFFFFu : (1u << depth) - 1u;
    for (U64 i = 0; i + 1 < length; i += 2)
        if ((DWORD(body[i]) << 8 | body[i + 1]) > most)
            return false;
    return true;
}

const char* CrcMismatch(const BYTE* type) {
    if (IsType(type, "IHDR"))
        return "PNG IHDR chunk CRC mismatch";
    if (IsType(type, "PLTE"))
        return "PNG PLTE chunk CRC mismatch";
    if (IsType(type, "IDAT"))
        return "PNG IDAT chunk CRC mismatch";
    if (IsType(type, "IEND"))
        return "PNG IEND chunk CRC mismatch";
    return "PNG critical chunk CRC mismatch";
}

// stb_image's R, G, B, A (or grey) samples as B, G, R, A pixels.
void StorePixels(const stbi_uc* samples, int channels, UINT width, UINT height,
                 std::vector<BYTE>& pixels) {
    pixels.resize(std::size_t(width) * height * 4);
    BYTE* out = pixels.data();
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i, out += 4) {
        const stbi_uc* s = samples + i * channels;
        if (channels <= 2) {
            out[0] = out[1] = out[2] = s[0];
            out[3] = channels == 2 ? s[1] : 255;
        } else {
            out[0] = s[2];
            out[1] = s[1];
            out[2] = s[0];
            out[3] = channels == 4 ? s[3] : 255;
        }
    }
}

D3DFORMAT FormatOfChannels(int channels) {
    switch (channels) {
        case 1:
            return D3DFMT_L8;
        case 2:
            return D3DFMT_A8L8;
        case 3:
            return D3DFMT_R8G8B8;
        default:
            return D3DFMT_A8R8G8B8;
    }
}

const char* Decode(const BYTE* data, std::size_t size, int channels, D3DXIMAGE_FILEFORMAT kind,
                   D3DXImageFile* out) {
    if (size > INT_MAX)
        return "file too large";
    int width = 0, height = 0, fileChannels = 0;
    stbi_uc* samples =
        stbi_load_from_memory(data, int(size), &width, &height, &fileChannels, channels);
    if (samples == nullptr)
        return kind == D3DXIFF_PNG ? "PNG data could not be decoded"
                                   : "JPEG data could not be decoded";
    out->fileFormat = kind;
    out->sourceFormat = FormatOfChannels(channels);
    out->blockFormat = D3DFMT_UNKNOWN;
    out->alpha = channels == 2 || channels == 4;
    out->width = UINT(width);
    out->height = UINT(height);
    out->levels.resize(1);
    StorePixels(samples, channels, out->width, out->height, out->levels[0]);
    stbi_image_free(samples);
    return nullptr;
}

}  // namespace

const char* D3DXReadPngFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    constexpr U64 kHeaderEnd = 8 + 8 + 13;
    if (size < kHeaderEnd || Be32(data, 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return "PNG header incomplete";
    if (size < kHeaderEnd + 4 || Be32(data, kHeaderEnd) != DWORD(crc32(0, data + 12, 17)))
        return "PNG IHDR chunk CRC mismatch";
    const U64 width = Be32(data, 16), height = Be32(data, 20);
    const BYTE depth = data[24], colourType = data[25];
    if (data[26] != 0 || data[27] != 0 || data[28] > 1)
        return "PNG compression, filter or interlace method not supported";
    if (!PngDepthAccepted(colourType, depth))
        return "PNG colour type and bit depth not supported";
    if (!ValidSide(width) || !ValidSide(height))
        return "PNG size out of range";

    const bool palette = colourType == 3;
    // The transparency chunk that applies is the first one after the palette (for palette
    // images) and before the image data, of the length its colour type gives; the others are
    // ignored as the format's readers ignore them, and so is an ancillary chunk whose CRC is
    // wrong. A critical chunk whose CRC is wrong refuses the file.
    U64 paletteLength = 0, alphaEntries = 0, compressed = 0;
    U64 transparencyAt = 0, ignoredTransparency = 0;
    bool ended = false;
    for (U64 at = 8; !ended;) {
        if (!(at + 8 <= size))
            return "PNG file ends before its IEND chunk";
        const U64 length = Be32(data, at);
        if (!(length <= size && at + 12 + length <= size))
            return "PNG chunk runs past the end of the file";
        const BYTE* type = data + at + 4;
        const BYTE* body = type + 4;
        const bool critical = (type[0] & 0x20) == 0;
        const bool crcGood = Be32(data, at + 8 + length) == DWORD(crc32(0, type, uInt(length + 4)));
        if (critical && !crcGood)
            return CrcMismatch(type);
        if (IsType(type, "PLTE")) {
            paletteLength = length;
        } else if (IsType(type, "tRNS")) {
            const bool applies =
                crcGood && transparencyAt == 0 && compressed == 0 &&
                (palette ? paletteLength > 0
                         : (colourType == 0 && length == 2) || (colourType == 2 && length == 6)) &&
                (palette || KeyInRange(body, length, depth));
            if (applies) {
                transparencyAt = at;
                alphaEntries = length;
            } else {
                ++ignoredTransparency;
            }
        } else if (IsType(type, "IDAT")) {
            compressed += length;
        } else if (IsType(type, "IEND")) {
            ended = true;
        }
        at += 12 + length;
    }
    if (compressed == 0)
        return "PNG file has no image data";
    if (palette && (paletteLength == 0 || paletteLength % 3 != 0 || paletteLength > 768))
        return "PNG palette missing or malformed";

    const int fileSamples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const U64 rowBytes = (width * fileSamples * depth + 7) / 8;
    if (height * (rowBytes + 1) > compressed * kMaxInflateRatio)
        return "PNG image data too short for its size";

    const bool keyed = alphaEntries > 0;
    const int channels = PngChannels(colourType, keyed);
    const U64 paletteEntries = palette ? paletteLength / 3 : ~U64(0);
    const bool growPalette = palette && paletteEntries < (U64(1) << depth);
    if (growPalette || ignoredTransparency > 0 || (palette && alphaEntries > paletteEntries)) {
        const std::vector<BYTE> file =
            Rewritten(data, size, depth, growPalette, paletteEntries, keyed ? transparencyAt : 0);
        return Decode(file.data(), file.size(), channels, D3DXIFF_PNG, out);
    }
    return Decode(data, size, channels, D3DXIFF_PNG, out);
}

const char* D3DXReadJpegFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8 || size > INT_MAX)
        return "not a JPEG file";
    // Before stb_image sees any byte: its header reader alone already overruns its tables on a
    // Huffman table segment that lies about its size.
    if (!JpegScansUseDefinedTables(data, size))
        return "JPEG scan uses a Huffman table the file does not define";
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels))
        return "JPEG header could not be read";
    if (!ValidSide(U64(width)) || !ValidSide(U64(height)))
        return "JPEG size out of range";
    if (U64(width) * U64(height) > kMaxJpegPixelsPerByte * size)
        return "JPEG data too short for its size";
    if (channels != 1 && channels != 3)
        return "JPEG component count not supported";
    return Decode(data, size, channels, D3DXIFF_JPG, out);
}
