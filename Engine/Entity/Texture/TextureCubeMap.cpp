/*
 * Checks six face images against each other and binds them to the cube map, taking its size, level
 * count and format from face 1; ReleaseImage drops them again along with the base image.
 */
#include "Entity/Texture/TextureCubeMap.h"

#include "Entity/Image/Image.h"

namespace Zel {

TextureCubeMap::TextureCubeMap(std::uint32_t pool, IDirect3DDevice9* device)
    : TextureBase(pool, device, KIND_CUBE) {}

bool TextureCubeMap::SetImages(const std::array<SharedPtr<Image>, kFaceCount>& faces) {
    for (const SharedPtr<Image>& face : faces)
        if (!face || !face->GetFirstSurface())
            return false;
    const Image& first = *faces[0];
    const ImageSurface& a = *first.GetFirstSurface();
    // Face 1 must be square because a Direct3D cube texture has a single edge length; for example,
    // a 256 x 128 face is refused here.
    if (a.GetWidth() != a.GetHeight())
        return false;
    // Face 1 is the reference, so comparison starts at index 1 and stops at the first mismatch.
    for (int i = 1; i < kFaceCount; ++i) {
        const Image& other = *faces[std::size_t(i)];
        const ImageSurface& b = *other.GetFirstSurface();
        if (b.GetWidth() != a.GetWidth() || b.GetHeight() != a.GetHeight() ||
            b.GetDepth() != a.GetDepth() || other.GetMipCount() != first.GetMipCount() ||
            other.GetFormat() != first.GetFormat() || other.GetWord() != first.GetWord() ||
            other.IsAlphaCapable() != first.IsAlphaCapable())
            return false;
    }
    // Stored only once every check passes, so a refused set leaves the previous faces and fields
    // untouched.
    faces_ = faces;
    width_ = int(a.GetWidth());
    height_ = int(a.GetHeight());
    depth_ = int(a.GetDepth());
    levels_ = int(first.GetMipCount());
    format_ = int(first.GetFormat());
    return true;
}

void TextureCubeMap::ReleaseImage() {
    TextureBase::ReleaseImage();
    // SetImages never sets the base image, so the faces are held only here and are reset
    // separately.
    for (SharedPtr<Image>& face : faces_) face.Reset();
}

bool TextureCubeMap::HasAllFaces() const {
    // A default-constructed cube holds null faces, so it answers false.
    for (const SharedPtr<Image>& face : faces_)
        if (!face || !face->GetFirstSurface())
            return false;
    return true;
}

}  // namespace Zel
