/*
 * Holds the fixed layout of nine part rectangles in the 1024 x 1024 atlas, and the steps that fill
 * the atlas and write it into a texture. The size and rectangle tables give each part's pixel size
 * and place. CustomTexture::Set checks a caller's image against one rectangle and keeps a copy.
 * ComposePartBlock and ComposeCustomTexture hand part images and that copy to BlendTextures.
 * ClampLodSize picks the target size, then UploadArgbLevels or UploadDxt5Levels writes the pixels
 * into every level of the texture.
 */
#include "Entity/Character/ActorTextureSplice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/LogDispatch.h"
#include "Device/PixelFormat.h"
#include "Device/RenderCodes.h"
#include "Entity/Image/DxtCompressor.h"
#include "Entity/Image/ImageResample.h"
#include "Entity/Texture/BlendTextures.h"
#include "Entity/Texture/TextureBase.h"

namespace Zel {

namespace {

// Width and height in pixels of each part image, indexed by part. A part's atlas size is its
// rectangle's fractions times 1024: part 3 is 0.5 x 0.25, so 512 x 256.
constexpr std::uint32_t kPartSizes[kTexturePartCount][2] = {{1024, 1024}, {512, 512}, {512, 512},
                                                            {512, 256},   {512, 512}, {512, 256},
                                                            {512, 256},   {512, 256}, {512, 256}};

// Part 5's image is 512 wide, but right = 0.75 copies only 384 columns of it. That matches its
// atlas width, 0.375 x 1024 = 384.
constexpr PartTexRect kPartRects[kTexturePartCount] = {
    {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.375f, 0.25f, 0.0f, 0.0f, 0.75f, 1.0f},
    {0.5f, 0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.375f, 0.0f, 0.25f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
    {0.625f, 0.0f, 0.375f, 0.25f, 0.0f, 0.0f, 0.75f, 1.0f}};

// The second table lets part 7 reach to x = 0.875; part 8, composed last, lies over its right end.
constexpr PartTexRect kPartRectsAlt[kTexturePartCount] = {
    kPartRects[0], kPartRects[1],
    kPartRects[2], kPartRects[3],
    kPartRects[4], kPartRects[5],
    kPartRects[6], {0.375f, 0.0f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
    kPartRects[8]};

// Floors, so a fraction maps to the atlas pixel at or left of it: 0.625 gives 640.
std::int32_t AtlasPixel(float fraction) {
    return static_cast<std::int32_t>(std::floor(fraction * float(kAtlasSize)));
}

// Bytes of one DXT5 level: 16 per 4 x 4 block, at least one block each way.
std::uint32_t BlockRows(std::uint32_t side) {
    // Rounds a side up to whole blocks. A side of 6 gives 2 and a side of 512 gives 128; the max
    // keeps a side of 0 at one block.
    return std::max(1u, (side + 3) / 4);
}

}  // namespace

bool GetPartTexSize(std::uint32_t part, std::uint32_t* width, std::uint32_t* height) {
    const bool known = part < kTexturePartCount;
    *width = known ? kPartSizes[part][0] : 0;
    *height = known ? kPartSizes[part][1] : 0;
    return known;
}

const PartTexRect& GetPartTexRect(std::uint32_t part) {
    return kPartRects[part < kTexturePartCount ? part : 0];
}

const PartTexRect& GetPartTexRectAlt(std::uint32_t part) {
    return kPartRectsAlt[part < kTexturePartCount ? part : 0];
}

bool CustomTexture::Set(std::uint32_t newPart, const PartTexRect& rect, float u, float v,
                        std::uint32_t w, std::uint32_t h, const std::uint8_t* data,
                        std::uint64_t bufferSize) {
    // Clearing first means any refusal below leaves nothing held.
    Drop();
    if (newPart >= kTexturePartCount) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:自定义贴图作用的BodyPart不正确");
        return false;
    }
    if (!data || w == 0 || h == 0) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:缺少自定义贴图数据");
        return false;
    }
    // Computed in 64 bits so that a large w x h x 4 cannot wrap before it is compared with the
    // buffer.
    const std::uint64_t bytes = std::uint64_t(w) * h * 4;
    if (bytes > bufferSize) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:贴图大小大于传入的BUFFER大小");
        return false;
    }
    const float left = rect.x * float(kAtlasSize), top = rect.y * float(kAtlasSize);
    const float width = rect.width * float(kAtlasSize), height = rect.height * float(kAtlasSize);
    if (float(w) > width) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:自定义贴图宽度大于其作用的BodyPart宽度");
        return false;
    }
    if (float(h) > height) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:自定义贴图高度大于其作用的BodyPart高度");
        return false;
    }
    // The image must stay inside its part's rectangle: anywhere else it would paint over another
    // part, or past the atlas.
    const float px = left + width * u, py = top + height * v;
    // NaN or infinite u and v fail isfinite. The check floors px and py exactly as
    // ComposeCustomTexture will. For part 3's rectangle (0, 256, 512, 256), a 256 x 256 image at u
    // = 0.5 gives px = 256 and 256 + 256 <= 512, so it passes. At u = 0.6, px = 307.2 floors to
    // 307, 307 + 256 > 512, so it is refused.
    const bool inside = std::isfinite(px) && std::isfinite(py) && u >= 0.0f && v >= 0.0f &&
                        std::floor(px) + float(w) <= left + width &&
                        std::floor(py) + float(h) <= top + height;
    if (!inside) {
        LogTyped(LOG_ENGINE_INIT, "ERROR:自定义贴图位置超出其作用的BodyPart u=%f v=%f", u, v);
        return false;
    }
    part = static_cast<std::int32_t>(newPart);
    // Kept as atlas pixels, not fractions, and floored only when composed.
    x = px;
    y = py;
    pixelWidth = w;
    pixelHeight = h;
    pixels.assign(data, data + bytes);
    return true;
}

bool ComposePartBlock(std::uint8_t* atlas, const std::uint8_t* image, std::uint32_t imageWidth,
                      std::uint32_t imageHeight, const PartTexRect& rect, bool dxt) {
    BlendTexturesDesc desc;
    desc.destination = atlas;
    desc.source = image;
    desc.destinationWidth = desc.destinationHeight = std::int32_t(kAtlasSize);
    // The block copied is the rect's right and bottom fraction of the image: part 5 copies 384 of
    // 512 columns. The pitch stays the full image width, so the columns past the block are stepped
    // over.
    desc.copyWidth = static_cast<std::int32_t>(std::floor(rect.right * float(imageWidth)));
    desc.copyHeight = static_cast<std::int32_t>(std::floor(rect.bottom * float(imageHeight)));
    desc.sourcePitch = static_cast<std::int32_t>(imageWidth * 4);
    desc.x = AtlasPixel(rect.x);
    desc.y = AtlasPixel(rect.y);
    return BlendTextures(desc, dxt);
}

bool ComposeCustomTexture(std::uint8_t* atlas, const CustomTexture& custom, bool dxt) {
    if (!custom.IsHeld())
        return false;
    BlendTexturesDesc desc;
    desc.destination = atlas;
    desc.source = custom.pixels.data();
    desc.destinationWidth = desc.destinationHeight = std::int32_t(kAtlasSize);
    desc.copyWidth = std::int32_t(custom.pixelWidth);
    desc.copyHeight = std::int32_t(custom.pixelHeight);
    desc.sourcePitch = std::int32_t(custom.pixelWidth * 4);
    // Floored the same way Set floored them when it checked the fit.
    desc.x = static_cast<std::int32_t>(std::floor(custom.x));
    desc.y = static_cast<std::int32_t>(std::floor(custom.y));
    return BlendTextures(desc, dxt);
}

void ClampLodSize(std::uint32_t* width, std::uint32_t* height) {
    // Only a zero side or a side above the atlas resets both sides. Smaller sizes pass unchanged,
    // non-square ones too.
    if (*width == 0 || *height == 0 || *width > kAtlasSize || *height > kAtlasSize) {
        *width = kAtlasSize;
        *height = kAtlasSize;
    }
}

bool UploadArgbLevels(TextureBase& texture, const std::uint8_t* pixels, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* workA, std::uint8_t* workB) {
    // A square chain is written whole, down to its 1 x 1 level: nothing needs reading back.
    std::vector<TextureBase::LockRecord> levels;
    // Even when the lock fails, unlock is still called so that any levels already locked are
    // released.
    if (!texture.LockAllLevels(levels, width == height ? LO_DISCARD : LO_NORMAL)) {
        texture.UnlockAllLevels();
        return false;
    }
    const std::uint8_t* source = pixels;
    std::uint8_t* work[2] = {workA, workB};
    std::uint32_t w = width, h = height;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        if (level > 0) {
            // A non-square chain reaches a side of 1 before its last level. A 1024 x 512 chain
            // stops after 2 x 1, and the levels past that keep their contents, which is why it
            // locks with LO_NORMAL.
            if (w <= 1 || h <= 1)
                break;
            const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
            // Level 1 is resampled into workA, level 2 into workB, level 3 into workA again. Each
            // resample reads the previous target, so source and target never share a buffer.
            std::uint8_t* target = work[(level - 1) % 2];
            const SurfacePixels from{const_cast<std::uint8_t*>(source), w, h, 1};
            const SurfacePixels to{target, nw, nh, 1};
            // When resampling fails, the remaining levels are left as they were and the upload
            // still reports success.
            if (!ResamplePixels(from, to, PF_A8R8G8B8, RESAMPLE_LINEAR_MIP))
                break;
            source = target;
            w = nw;
            h = nh;
        }
        auto* bits = static_cast<std::uint8_t*>(levels[level].bits);
        // The first row of the pixels goes to the last row of the level.
        for (std::uint32_t r = 0; r < h; ++r)
            std::memcpy(bits + std::size_t(h - 1 - r) * std::size_t(levels[level].pitch),
                        source + std::size_t(r) * w * 4, std::size_t(w) * 4);
    }
    texture.UnlockAllLevels();
    texture.OnContentChanged();
    return true;
}

bool UploadDxt5Levels(TextureBase& texture, const std::uint8_t* pixels, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* work, std::uint64_t capacity) {
    std::uint32_t written = 0;
    // CompressDxt5 takes a 32-bit capacity, so a larger buffer is reported as 0xFFFFFFFF bytes.
    const auto room = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, 0xFFFFFFFFu));
    // Every level is compressed into work back to back, largest first; written is the total number
    // of bytes.
    if (!CompressDxt5(pixels, room, PF_DXT5, width, height, work, true, written))
        return false;
    std::vector<TextureBase::LockRecord> levels;
    if (!texture.LockAllLevels(levels, LO_NORMAL)) {
        texture.UnlockAllLevels();
        return false;
    }
    // Each level is copied at its own size: a block row at a time, at the level's pitch.
    std::uint64_t offset = 0;
    std::uint32_t w = width, h = height;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        // For a 1024-wide level: 256 blocks x 16 = 4096 bytes per block row, over 256 rows. A 2 x
        // 2 level is a single 16-byte row.
        const std::uint32_t rowBytes = BlockRows(w) * 16, rows = BlockRows(h);
        // Stops when the compressed output holds no complete further level; the texture levels not
        // reached keep their contents.
        if (offset + std::uint64_t(rowBytes) * rows > written)
            break;
        auto* bits = static_cast<std::uint8_t*>(levels[level].bits);
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(bits + std::size_t(r) * std::size_t(levels[level].pitch),
                        work + offset + std::size_t(r) * rowBytes, rowBytes);
        offset += std::uint64_t(rowBytes) * rows;
        // A 1 x 1 level is the end of the chain, whatever levels the texture has left.
        if (w <= 1 && h <= 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    texture.UnlockAllLevels();
    texture.OnContentChanged();
    return true;
}

}  // namespace Zel
