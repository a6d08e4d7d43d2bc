/*
 * Holds one mip level's pixel buffer for an Image, together with its width, height and depth, and
 * resamples it with ResamplePixels in the owner's pixel format. ResampleTo writes into another
 * surface's existing buffer. ScaleTo builds a new buffer and swaps it in only after resampling
 * succeeds.
 */
#include "Entity/Image/ImageSurface.h"

#include "Device/PixelFormat.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageResample.h"

namespace Zel {

ImageSurface::ImageSurface(Image* owner, std::uint32_t level, std::uint32_t width,
                           std::uint32_t height, std::uint32_t depth, std::uint32_t size)
    : owner_(owner),
      level_(level),
      width_(width),
      height_(height),
      depth_(depth),
      data_(std::make_unique_for_overwrite<std::uint8_t[]>(size)),
      size_(size) {}

ImageSurface::~ImageSurface() = default;

bool ImageSurface::ResampleTo(ImageSurface& destination, int filter) const {
    const SurfacePixels from{data_.get(), width_, height_, depth_};
    const SurfacePixels to{destination.data_.get(), destination.width_, destination.height_,
                           destination.depth_};
    return ResamplePixels(from, to, owner_->GetFormat(), filter);
}

bool ImageSurface::ScaleTo(std::uint32_t width, std::uint32_t height, int filter) {
    const std::uint64_t size = GetPixelFormatByteSize(width, height, depth_, owner_->GetFormat());
    // A size of zero, or one too large for the 32-bit size_, refuses the scale.
    if (size == 0 || size > UINT32_MAX)
        return false;
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const SurfacePixels from{data_.get(), width_, height_, depth_};
    const SurfacePixels to{data.get(), width, height, depth_};
    if (!ResamplePixels(from, to, owner_->GetFormat(), filter))
        return false;
    // Fields change only here, so a failed resample leaves the surface untouched.
    data_ = std::move(data);
    size_ = static_cast<std::uint32_t>(size);
    width_ = width;
    height_ = height;
    return true;
}

// Width and height are kept, so the new data must match them.
void ImageSurface::ReplaceData(std::unique_ptr<std::uint8_t[]> data, std::uint32_t size) {
    data_ = std::move(data);
    size_ = size;
}

}  // namespace Zel
