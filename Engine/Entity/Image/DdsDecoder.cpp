/*
 * Recognises and decodes DDS images held in memory. ClassifyDdsImage reads the pixel-format flags
 * and FourCC, IsDdsImage adds the magic check, and DecodeDdsImage reads the sides and bit count,
 * then hands off to the block, RGB or RGBA decoder. Each decoder checks that its pixel bytes fit
 * the input after the header, and any refusal answers an empty DecodedImage.
 */
#include "Entity/Image/DdsDecoder.h"

#include <cstring>

#include "Device/PixelFormat.h"
#include "Entity/Image/ImageBytes.h"

namespace Zel {
namespace {

using ImageBytes::Inside;
using ImageBytes::Le32;

// The four-byte magic plus the 124-byte header; pixel data starts here, and header fields are read
// at fixed offsets below it.
constexpr std::size_t kDdsHeaderSize = 128;
constexpr std::uint32_t kFlagPitch = 0x8;    // DDSD_PITCH in the header flags
constexpr std::uint32_t kPixelAlpha = 0x1;   // DDPF_ALPHAPIXELS
constexpr std::uint32_t kPixelFourCc = 0x4;  // DDPF_FOURCC
constexpr std::uint32_t kPixelRgb = 0x40;    // DDPF_RGB

// Compressed data is copied as stored; bytesPerPixel holds the block size, 8 for DXT1 and 16
// otherwise. A 10x6 DXT1 image gives 3 block columns, 2 block rows, pitch 24 and 48 bytes.
DecodedImage DecodeBlocks(const std::uint8_t* data, std::size_t size, std::uint32_t format,
                          std::uint32_t width, std::uint32_t height) {
    DecodedImage image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = format == PF_DXT1 ? 8 : 16;
    image.blockColumns = (width + 3) / 4;
    image.blockRows = (height + 3) / 4;
    image.pitch = image.blockColumns * image.bytesPerPixel;
    image.size = image.pitch * image.blockRows;
    if (!Inside(kDdsHeaderSize, image.size, size))
        return {};
    image.data = std::make_unique_for_overwrite<std::uint8_t[]>(image.size);
    std::memcpy(image.data.get(), data + kDdsHeaderSize, image.size);
    return image;
}

DecodedImage DecodeRgb(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                       std::uint32_t height, std::uint32_t bits) {
    std::uint64_t sourcePitch;
    if (bits == 32) {
        sourcePitch = 4 * std::uint64_t(width);
    } else if (bits == 24) {
        sourcePitch = 3 * std::uint64_t(width);
        // The declared pitch at offset 20 is used only when DDSD_PITCH is set, it is at least the
        // tight pitch, and every row at that pitch fits; otherwise rows are read tight.
        const std::uint64_t headerPitch = Le32(data, 20);
        if ((Le32(data, 8) & kFlagPitch) && headerPitch >= sourcePitch &&
            Inside(kDdsHeaderSize, headerPitch * height, size)) {
            sourcePitch = headerPitch;
        }
    } else {
        return {};
    }
    if (!Inside(kDdsHeaderSize, sourcePitch * height, size))
        return {};

    DecodedImage image;
    image.format = PF_X8R8G8B8;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = 3;
    // Output rows are padded to four bytes: width 5 gives (120 + 31) / 8 = 18, masked to 16 for 15
    // pixel bytes.
    image.pitch = ((width * 24 + 31) / 8) & ~3u;
    image.size = image.pitch * height;
    image.data = std::make_unique<std::uint8_t[]>(image.size);  // zeroed row padding
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = data + kDdsHeaderSize + sourcePitch * y;
        std::uint8_t* out = image.data.get() + std::size_t(image.pitch) * y;
        if (bits == 24) {
            std::memcpy(out, source, 3 * std::size_t(width));
        } else {
            // A 32-bit pixel keeps its first three bytes and drops the fourth.
            for (std::uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, source + 4 * x, 3);
        }
    }
    return image;
}

DecodedImage DecodeRgba(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                        std::uint32_t height, std::uint32_t bits) {
    // Only 32-bit sources are accepted here, and their rows are taken tight and copied in one
    // block.
    if (bits != 32 || !Inside(kDdsHeaderSize, 4 * std::uint64_t(width) * height, size))
        return {};
    DecodedImage image = AllocateDecodedRgba(width, height);
    std::memcpy(image.data.get(), data + kDdsHeaderSize, image.size);
    return image;
}

}  // namespace

std::uint32_t ClassifyDdsImage(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kDdsHeaderSize)
        return PF_NONE;
    const std::uint32_t flags = Le32(data, 80);
    if (flags & kPixelFourCc) {
        if (data[84] != 'D' || data[85] != 'X' || data[86] != 'T')
            return PF_NONE;
        if (data[87] < '1' || data[87] > '5')
            return PF_NONE;
        // The digit selects the format by offset from PF_DXT1, so 'DXT5' gives PF_DXT1 + 4.
        return PF_DXT1 + (data[87] - '1');
    }
    // Uncompressed RGB becomes A8R8G8B8 when it declares alpha and X8R8G8B8 otherwise; any other
    // layout is PF_NONE.
    if (flags & kPixelRgb)
        return (flags & kPixelAlpha) ? PF_A8R8G8B8 : PF_X8R8G8B8;
    return PF_NONE;
}

bool IsDdsImage(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kDdsHeaderSize)
        return false;
    return std::memcmp(data, "DDS ", 4) == 0 && ClassifyDdsImage(data, size) != PF_NONE;
}

DecodedImage DecodeDdsImage(const std::uint8_t* data, std::size_t size) {
    if (!IsDdsImage(data, size))
        return {};
    const std::uint32_t height = Le32(data, 12);
    const std::uint32_t width = Le32(data, 16);
    const std::uint32_t bits = Le32(data, 88);
    if (!IsDecodableSide(width) || !IsDecodableSide(height))
        return {};
    const std::uint32_t format = ClassifyDdsImage(data, size);
    if (IsPixelFormatCompressed(format))
        return DecodeBlocks(data, size, format, width, height);
    if (format == PF_X8R8G8B8)
        return DecodeRgb(data, size, width, height, bits);
    return DecodeRgba(data, size, width, height, bits);
}

}  // namespace Zel
