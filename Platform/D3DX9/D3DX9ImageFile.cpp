/*
 * Decodes BMP, TGA and DDS images held in memory into a D3DXImageFile, and picks the reader from
 * the leading bytes, handing PNG and JPEG data to D3DXReadPngFile and D3DXReadJpegFile. Each
 * reader checks header fields and the byte ranges it reads against the buffer size, then fills the
 * description through Describe or StartPixels and writes the levels. Uncompressed pixels become
 * four bytes a pixel in B, G, R, A order, top row first, while DXT block data of DDS files is kept
 * as stored. A reader returns null on success or a message, and D3DXReadImageFile resets the
 * output before reading and again on failure, so a failed read leaves an empty file.
 */
#include "Platform/D3DX9/D3DX9ImageFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Platform/D3DX9/D3DX9Pixels.h"

namespace {

using U64 = std::uint64_t;

// Reads two bytes with the low byte first: bytes 0x34, 0x12 give 0x1234. The caller must have
// checked that both bytes lie inside the data.
WORD Le16(const BYTE* p, std::size_t at) {
    return static_cast<WORD>(p[at] | p[at + 1] << 8);
}

// Each byte is widened to DWORD before shifting, so the top byte moved to bit 24 stays unsigned.
DWORD Le32(const BYTE* p, std::size_t at) {
    return DWORD(p[at]) | DWORD(p[at + 1]) << 8 | DWORD(p[at + 2]) << 16 | DWORD(p[at + 3]) << 24;
}

// [offset, offset + length) inside size bytes, for any 64-bit operands.
bool Inside(U64 offset, U64 length, U64 size) {
    // Compares length with the room left instead of summing offset + length, so nothing can wrap:
    // offset 10, length 2^64 - 1, size 100 gives 10 <= 100 but not length <= 90, so false.
    return offset <= size && length <= size - offset;
}

// Takes a signed 64-bit side so that a negative BMP width or height is refused before any
// narrowing to UINT.
bool ValidSide(std::int64_t side) {
    return side >= 1 && side <= std::int64_t(kD3DXMaxImageSide);
}

// The file's description; no levels yet.
void Describe(D3DXImageFile* out, D3DXIMAGE_FILEFORMAT fileFormat, D3DFORMAT sourceFormat,
              D3DFORMAT blockFormat, bool alpha, UINT width, UINT height) {
    out->fileFormat = fileFormat;
    out->sourceFormat = sourceFormat;
    out->blockFormat = blockFormat;
    out->alpha = alpha;
    out->width = width;
    out->height = height;
    // Cleared levels let a caller append them one at a time, as the DDS reader does.
    out->levels.clear();
}

// A file of one level of width x height pixels, pixels unset.
void StartPixels(D3DXImageFile* out, D3DXIMAGE_FILEFORMAT fileFormat, D3DFORMAT sourceFormat,
                 bool alpha, UINT width, UINT height) {
    Describe(out, fileFormat, sourceFormat, D3DFMT_UNKNOWN, alpha, width, height);
    // One zero-filled level of four bytes a pixel: a 3 x 2 image gets 24 bytes.
    out->levels.assign(1, std::vector<BYTE>(std::size_t(width) * height * 4));
}

void PutBgra(BYTE* pixel, BYTE b, BYTE g, BYTE r, BYTE a) {
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = a;
}

// The palette entry (B, G, R first, entryBytes apart) of the index, opaque; black for an index
// past the entries.
void PutPaletteEntry(BYTE* pixel, const BYTE* palette, std::size_t entryBytes, U64 index,
                     U64 entries) {
    // The index is unsigned, so an index that wrapped below zero in the caller also lands here and
    // gives opaque black.
    if (index >= entries) {
        PutBgra(pixel, 0, 0, 0, 255);
        return;
    }
    // Only the first three bytes of an entry are read; BMP passes a stride of 4 and TGA a stride
    // of 3.
    const BYTE* entry = palette + index * entryBytes;
    PutBgra(pixel, entry[0], entry[1], entry[2], 255);
}

}  // namespace

// ---- BMP ----------------------------------------------------------------------------------------

namespace {
// The 14-byte file header plus the 40-byte info header: the shortest buffer whose fixed fields can
// all be read.
constexpr std::size_t kBmpHeaderSize = 54;
constexpr std::size_t kBmpFileHeaderSize = 14;
// BITMAPINFOHEADER, the smallest info header with the fields read here; the palette follows the
// whole info header, which the later forms make 108 or 124 bytes long.
constexpr DWORD kBmpMinInfoHeaderSize = 40;
}  // namespace

// Takes only uncompressed single-plane BMPs: 24 or 32 bits when the colours-used field is zero, 4
// or 8 bits when it is not.
const char* D3DXReadBmpFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    if (size < kBmpHeaderSize || data[0] != 'B' || data[1] != 'M')
        return "not a BMP file";
    const U64 pixelOffset = Le32(data, 10);
    const WORD planes = Le16(data, 26);
    const WORD bits = Le16(data, 28);
    const DWORD compression = Le32(data, 30);
    const U64 coloursUsed = Le32(data, 46);
    const DWORD infoHeaderSize = Le32(data, kBmpFileHeaderSize);
    if (infoHeaderSize < kBmpMinInfoHeaderSize)
        return "BMP info header too small";
    // The palette starts right after the info header at whatever size that header declares.
    const U64 paletteOffset = kBmpFileHeaderSize + U64(infoHeaderSize);
    if (pixelOffset > size)
        return "BMP pixel data offset past the end of the file";
    if (compression != 0 || planes != 1)
        return "BMP is compressed or has more than one plane";
    // Whether a palette is used depends on the colours-used field alone, so an 8-bit file with
    // that field zero fails as an unsupported bit count.
    const bool palette = coloursUsed > 0;
    if (palette ? (bits != 4 && bits != 8) : (bits != 24 && bits != 32))
        return "BMP bit count not supported";
    // Width and height are signed 32-bit fields; a negative height marks rows stored top row
    // first.
    const std::int64_t width = std::int32_t(Le32(data, 18));
    const std::int64_t signedHeight = std::int32_t(Le32(data, 22));
    const bool topDown = signedHeight < 0;
    const std::int64_t height = topDown ? -signedHeight : signedHeight;
    if (!ValidSide(width) || !ValidSide(height))
        return "BMP size out of range";
    // Rows are padded to a multiple of four bytes: a 24-bit row of 5 pixels is (120 + 31) / 32 * 4
    // = 16 bytes.
    const U64 rowBytes = (U64(bits) * U64(width) + 31) / 32 * 4;
    // Checking the whole pixel block once here lets the loops below read rows without further
    // bounds tests.
    if (!Inside(pixelOffset, rowBytes * U64(height), size))
        return "BMP file shorter than its rows";
    // Entries are 4 bytes each; indexes at or past coloursUsed are never read and come out black.
    if (palette && !Inside(paletteOffset, coloursUsed * 4, size))
        return "BMP file shorter than its palette";

    const UINT w = UINT(width), h = UINT(height);
    StartPixels(out, D3DXIFF_BMP, bits == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8, bits == 32, w, h);
    const BYTE* paletteBytes = palette ? data + paletteOffset : nullptr;
    BYTE* pixels = out->levels[0].data();
    for (UINT y = 0; y < h; ++y) {
        // Bottom-up files store the lowest image row first, so output row y reads file row h - 1 -
        // y unless the height was negative.
        const BYTE* row = data + pixelOffset + rowBytes * (topDown ? y : h - 1 - y);
        BYTE* target = pixels + std::size_t(y) * w * 4;
        for (UINT x = 0; x < w; ++x, target += 4) {
            if (!palette) {
                const BYTE* p = row + std::size_t(x) * (bits / 8);
                PutBgra(target, p[0], p[1], p[2], bits == 32 ? p[3] : 255);
                continue;
            }
            // In 4-bit rows the even pixel sits in the high nibble: byte 0xAB gives index 0xA for
            // even x and 0xB for odd x.
            const U64 index = bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
            PutPaletteEntry(target, paletteBytes, 4, index, coloursUsed);
        }
    }
    return nullptr;
}

// ---- TGA ----------------------------------------------------------------------------------------

namespace {

// Fixed TGA header length; the ID field, colour map and pixels follow it.
constexpr std::size_t kTgaHeaderSize = 18;

// Reads pixel after pixel of depth bytes from the image data, stored or in run-length packets.
class TgaPixelSource {
public:
    // offset is where pixel data begin; the source never reads past size and answers null instead.
    TgaPixelSource(const BYTE* data, std::size_t size, U64 offset, UINT depthBytes, bool rle)
        : data_(data), size_(size), at_(offset), depthBytes_(depthBytes), rle_(rle) {}

    // The next pixel's bytes, or null when the data end first.
    const BYTE* Next() {
        if (!rle_)
            return Take();
        // A new packet starts when the last one is used up; the low seven bits hold the count
        // minus one, so header 0x83 starts a run of 4 copies of one pixel and 0x03 a packet of 4
        // stored pixels.
        if (left_ == 0) {
            if (at_ >= size_)
                return nullptr;
            const BYTE header = data_[at_++];
            left_ = (header & 0x7F) + 1u;
            repeat_ = (header & 0x80) != 0;
            // A run's single pixel is read once, right after its header, and handed out for every
            // pixel of the run.
            if (repeat_ && (pixel_ = Take()) == nullptr)
                return nullptr;
        }
        --left_;
        return repeat_ ? pixel_ : Take();
    }

private:
    // Returns a pointer into the data and advances by one pixel; null when fewer than depthBytes
    // bytes remain.
    const BYTE* Take() {
        if (!Inside(at_, depthBytes_, size_))
            return nullptr;
        const BYTE* pixel = data_ + at_;
        at_ += depthBytes_;
        return pixel;
    }

    const BYTE* data_;
    std::size_t size_;
    U64 at_;
    UINT depthBytes_;
    bool rle_;
    // Pixels still to hand out from the current packet.
    UINT left_ = 0;
    bool repeat_ = false;
    // The repeated pixel of the current run packet.
    const BYTE* pixel_ = nullptr;
};

}  // namespace

// Accepts true colour (kind 2, 24 or 32 bits, no map), colour-mapped (kind 1, 8-bit indexes into a
// 24-bit map) and greyscale (kind 3, 8 bits), each stored raw or run-length.
const char* D3DXReadTgaFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    if (size < kTgaHeaderSize)
        return "file too short for any image format";
    const BYTE mapType = data[1];
    const BYTE type = data[2];
    const U64 mapFirst = Le16(data, 3);
    const U64 mapLength = Le16(data, 5);
    const BYTE mapEntryBits = data[7];
    const BYTE depth = data[16];
    // Bit 3 of the type marks run-length data and the low three bits the kind, so type 10 is
    // run-length true colour.
    const bool rle = (type & 0x08) != 0;
    const int kind = type & 0x07;
    if (Le16(data, 8) != 0 || Le16(data, 10) != 0)
        return "TGA origin not zero";
    // Refuses types such as 26, whose low bits would otherwise pass as kind 2.
    if (rle && type != 9 && type != 10 && type != 11)
        return "unknown image format";
    bool accepted = false;
    if (kind == 2)
        accepted = mapType == 0 && mapLength == 0 && (depth == 24 || depth == 32);
    else if (kind == 1)
        accepted = mapType == 1 && mapLength > 0 && mapEntryBits == 24 && depth == 8;
    else if (kind == 3)
        accepted = depth == 8;
    if (!accepted)
        return "unknown image format or TGA type not supported";
    const UINT width = Le16(data, 12), height = Le16(data, 14);
    if (!ValidSide(width) || !ValidSide(height))
        return "TGA size out of range";

    // data[0] bytes are skipped between the header and the colour map.
    const U64 mapOffset = kTgaHeaderSize + U64(data[0]);
    // Entries round up to whole bytes; only 24-bit entries pass the checks above, so a 256-entry
    // map is 768 bytes.
    const U64 mapBytes = mapType == 1 ? mapLength * ((mapEntryBits + 7u) / 8) : 0;
    const U64 pixelOffset = mapOffset + mapBytes;
    const UINT depthBytes = depth / 8;
    const U64 pixelCount = U64(width) * height;
    if (!Inside(mapOffset, mapBytes, size) || pixelOffset > size)
        return "TGA file shorter than its colour map";
    // A packet of two bytes at the least codes at most 128 pixels.
    if (rle ? pixelCount > (size - pixelOffset) * 64
            : !Inside(pixelOffset, pixelCount * depthBytes, size))
        return "TGA file shorter than its pixels";

    const bool alpha = kind == 2 && depth == 32;
    const D3DFORMAT sourceFormat =
        alpha ? D3DFMT_A8R8G8B8 : (kind == 3 ? D3DFMT_L8 : D3DFMT_R8G8B8);
    StartPixels(out, D3DXIFF_TGA, sourceFormat, alpha, width, height);
    // Bit 5 of the descriptor byte selects top row first; otherwise the first decoded row goes to
    // the bottom of the output.
    const bool topDown = (data[17] & 0x20) != 0;
    const BYTE* map = data + mapOffset;
    TgaPixelSource source(data, size, pixelOffset, depthBytes, rle);
    for (UINT y = 0; y < height; ++y) {
        BYTE* target =
            out->levels[0].data() + std::size_t(topDown ? y : height - 1 - y) * width * 4;
        for (UINT x = 0; x < width; ++x, target += 4) {
            const BYTE* p = source.Next();
            if (p == nullptr) {
                // Dropping the half-filled level leaves no pixels on failure.
                out->levels.clear();
                return "TGA run-length data end before the last pixel";
            }
            if (kind == 2) {
                PutBgra(target, p[0], p[1], p[2], depth == 32 ? p[3] : 255);
            } else if (kind == 3) {
                PutBgra(target, p[0], p[0], p[0], 255);
            } else {
                // An index below the map's first entry wraps past its end: black.
                PutPaletteEntry(target, map, 3, U64(p[0]) - mapFirst, mapLength);
            }
        }
    }
    return nullptr;
}

// ---- DDS ----------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kDdsHeaderSize = 128;
// Header flag bits, read from offset 8, and pixel-format flag bits, read from offset 80.
constexpr DWORD kDdsdPitch = 0x8;
constexpr DWORD kDdsdMipMapCount = 0x20000;
constexpr DWORD kDdpfAlphaPixels = 0x1;
constexpr DWORD kDdpfFourCc = 0x4;
constexpr DWORD kDdpfRgb = 0x40;

// Level bytes of a DDS of pixels (depthBytes a pixel, rows of pitch bytes) as B, G, R, A.
std::vector<BYTE> DdsPixels(const BYTE* source, UINT width, UINT height, U64 pitch, UINT depthBytes,
                            bool alpha) {
    // source must hold height rows of pitch bytes, which the caller checks through bytesOf; the
    // fourth byte is read only when alpha is set, so 24-bit pixels never touch it.
    std::vector<BYTE> pixels(std::size_t(width) * height * 4);
    BYTE* target = pixels.data();
    for (UINT y = 0; y < height; ++y) {
        const BYTE* row = source + pitch * y;
        for (UINT x = 0; x < width; ++x, target += 4) {
            const BYTE* p = row + std::size_t(x) * depthBytes;
            PutBgra(target, p[0], p[1], p[2], alpha ? p[3] : 255);
        }
    }
    return pixels;
}

}  // namespace

// Reads DXT1 to DXT5 FourCC files and uncompressed 24 or 32-bit RGB files, keeping the mip chain
// only when every announced level lies inside the file.
const char* D3DXReadDdsFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    if (size < kDdsHeaderSize || std::memcmp(data, "DDS ", 4) != 0)
        return "not a DDS file or DDS header incomplete";
    const DWORD flags = Le32(data, 8);
    const UINT height = Le32(data, 12), width = Le32(data, 16);
    const U64 headerPitch = Le32(data, 20);
    const DWORD mipCount = Le32(data, 28);
    const DWORD pixelFlags = Le32(data, 80);
    const DWORD fourCc = Le32(data, 84);
    const DWORD bits = Le32(data, 88);
    if (!ValidSide(width) || !ValidSide(height))
        return "DDS size out of range";

    D3DFORMAT blockFormat = D3DFMT_UNKNOWN, sourceFormat = D3DFMT_UNKNOWN;
    bool alpha = false;
    if (pixelFlags & kDdpfFourCc) {
        // The FourCC is compared with the D3DFORMAT values themselves, which for the DXT formats
        // are their four-character codes.
        for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
            if (fourCc == DWORD(f))
                blockFormat = f;
        if (blockFormat == D3DFMT_UNKNOWN)
            return "DDS FourCC not supported";
        sourceFormat = blockFormat;
        // Block formats are always marked as having alpha, DXT1 included.
        alpha = true;
    } else if (pixelFlags & kDdpfRgb) {
        alpha = (pixelFlags & kDdpfAlphaPixels) != 0;
        // An alpha flag requires 32 bits; without it 32 bits give X8R8G8B8 and 24 bits R8G8B8.
        if (alpha ? bits != 32 : (bits != 24 && bits != 32))
            return "DDS bit count not supported";
        sourceFormat = alpha ? D3DFMT_A8R8G8B8 : (bits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8);
    } else {
        return "DDS pixel format not supported";
    }

    // For block formats bits is not checked and depthBytes is unused, since pitchOf takes block
    // row bytes.
    const UINT depthBytes = bits / 8;
    // The top level of 24-bit pixels may have padded rows (the header pitch); every other level
    // is tightly packed.
    U64 topPitch = U64(width) * depthBytes;
    // The header pitch is taken only when flagged, no shorter than the packed row and fitting the
    // file: a 10-pixel 24-bit level packs to 30 bytes and may declare 32.
    if (blockFormat == D3DFMT_UNKNOWN && bits == 24 && (flags & kDdsdPitch) &&
        headerPitch >= topPitch && Inside(kDdsHeaderSize, headerPitch * height, size))
        topPitch = headerPitch;
    auto pitchOf = [&](UINT level) -> U64 {
        const UINT w = D3DXLevelSide(width, level);
        if (blockFormat != D3DFMT_UNKNOWN)
            return D3DXBlockRowBytes(blockFormat, w);
        return level == 0 ? topPitch : U64(w) * depthBytes;
    };
    auto bytesOf = [&](UINT level) -> U64 {
        const UINT h = D3DXLevelSide(height, level);
        // Block formats count rows of 4x4 blocks, so a level 5 pixels high has (5 + 3) / 4 = 2
        // block rows.
        return pitchOf(level) * (blockFormat != D3DFMT_UNKNOWN ? (h + 3) / 4 : h);
    };
    if (!Inside(kDdsHeaderSize, bytesOf(0), size))
        return "DDS file shorter than its top level";

    // The announced mip levels when the file holds all of them; else the top level alone.
    UINT levelCount = 1;
    if ((flags & kDdsdMipMapCount) && mipCount > 1) {
        // Capped at a full chain down to 1x1, so an announced count larger than the image allows
        // adds no levels.
        const UINT wanted = std::min<UINT>(mipCount, D3DXFullChainLevels(width, height));
        U64 end = kDdsHeaderSize;
        UINT level = 0;
        // Walks the levels in file order, adding each level's size, and stops at the first that
        // would run past the end.
        for (; level < wanted && Inside(end, bytesOf(level), size); ++level) end += bytesOf(level);
        // If any announced level is cut off, only the top level is kept rather than a partial
        // chain.
        if (level == wanted)
            levelCount = wanted;
    }

    Describe(out, D3DXIFF_DDS, sourceFormat, blockFormat, alpha, width, height);
    U64 at = kDdsHeaderSize;
    for (UINT level = 0; level < levelCount; ++level) {
        const U64 bytes = bytesOf(level);
        // Block data are copied as stored; RGB levels are expanded to B, G, R, A.
        if (blockFormat != D3DFMT_UNKNOWN)
            out->levels.emplace_back(data + at, data + at + bytes);
        else
            out->levels.push_back(DdsPixels(data + at, D3DXLevelSide(width, level),
                                            D3DXLevelSide(height, level), pitchOf(level),
                                            depthBytes, alpha));
        at += bytes;
    }
    return nullptr;
}

// A PNG file whose signature was damaged on the way (a text-mode copy turns its line ends, a
// byte is lost or changed): its name still stands in the first bytes, or its header chunk's
// name near where a whole signature puts it. No TGA file reads so: the name would fall on its
// colour-map or image type byte, or its header name on its origin or size.
namespace {
// Searches only the first 20 bytes; with one signature byte lost, IHDR sits at 11 instead of 12
// and still counts.
bool LooksLikePng(const BYTE* data, std::size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data),
                                std::min<std::size_t>(size, 20));
    const std::size_t name = head.find("PNG");
    const std::size_t header = head.find("IHDR");
    return (name != std::string_view::npos && name <= 1) ||
           (header != std::string_view::npos && header >= 8);
}
}  // namespace

// DDS, BMP, PNG and JPEG are recognised by their leading bytes first; TGA has no signature and
// takes whatever is left, so unknown data gets a TGA error message.
const char* D3DXReadImageFile(const BYTE* data, std::size_t size, D3DXImageFile* out) {
    *out = D3DXImageFile();
    if (data == nullptr || size == 0)
        return "no file data";
    static constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const char* why;
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0)
        why = D3DXReadDdsFile(data, size, out);
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        why = D3DXReadBmpFile(data, size, out);
    else if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        why = D3DXReadPngFile(data, size, out);
    else if (LooksLikePng(data, size))
        why = "PNG signature damaged";
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        why = D3DXReadJpegFile(data, size, out);
    else
        why = D3DXReadTgaFile(data, size, out);
    // Discards partial output of a failed reader, such as a description already set.
    if (why != nullptr)
        *out = D3DXImageFile();
    return why;
}
