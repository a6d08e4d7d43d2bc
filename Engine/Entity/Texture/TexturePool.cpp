/*
 * Keeps spare textures in per-level lists, one level for each element read from LodConfig.xml,
 * plus a running count of the bytes they stand for. LoadConfig gives up every held texture before
 * it rebuilds the levels, applying the current texture scale and the DDS switch to each level's
 * size and format. Return files a texture under the first level whose width, height and format
 * match, and takes a reference for the pool. Take hands out the oldest texture of a clamped level
 * and drops that reference. GetLevel reports a clamped level's format and size, and Clear and the
 * destructor release every held reference.
 */
#include "Entity/Texture/TexturePool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Core/TextureScale.h"
#include "Core/XmlElements.h"
#include "Device/PixelFormat.h"
#include "Entity/Texture/TextureBase.h"

namespace Zel {
namespace {

// The attribute as a decimal integer (0 when missing, empty or not a number), held to the int
// range.
std::int32_t IntAttribute(const XmlNode* node, const char* name) {
    const char* text = XmlAttributeValue(node, name);
    if (!text)
        return 0;
    errno = 0;
    // strtoll reads up to the first non-digit, so "12px" gives 12 and "px" gives 0.
    const long long value = std::strtoll(text, nullptr, 10);
    // Values outside the int range saturate instead of wrapping: "5000000000" becomes INT_MAX.
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

TexturePool::~TexturePool() {
    Clear();
}

// Only the exact spelling "PF_DXT5" selects DXT5; null, any other name or a different case falls
// back to A8R8G8B8.
std::int32_t TexturePool::FormatFromName(const char* text) {
    return text && std::strcmp(text, "PF_DXT5") == 0 ? std::int32_t(PF_DXT5)
                                                     : std::int32_t(PF_A8R8G8B8);
}

void TexturePool::LoadConfig() {
    // The pool's references must not be lost with the old levels.
    Clear();
    // The old levels go only after Clear has dropped the references their lists held.
    levels_.clear();
    TiXmlDocument document;
    const XmlNode* root = document.LoadFile("LodConfig.xml")
                              ? XmlChildElementByName(&document, "LodConfig")
                              : nullptr;
    const XmlNode* pool = XmlChildElementByName(root, "TexturePool");
    if (!pool) {
        // Without a TexturePool element the previous level count stays, now with
        // default-constructed elements, and maxSize_ keeps its old value.
        levels_.resize(std::size_t(lodNumber_));
        return;
    }
    // A negative count gives no levels, and a count above kMaxLodNumber is cut down to it.
    lodNumber_ = std::clamp(IntAttribute(pool, "LodNumber"), 0, kMaxLodNumber);
    levels_.resize(std::size_t(lodNumber_));
    // MaxSize is given in megabytes: 64 becomes 64 << 20 = 67108864 bytes.
    maxSize_ = static_cast<std::uint32_t>(IntAttribute(pool, "MaxSize")) << 20;
    const TextureReadSettings settings = CurrentTextureReadSettings();
    const int scale = settings.scaleLevel;
    const bool toDds = settings.compressToDds;
    // Elements beyond lodNumber_ are ignored, and levels with no element of their own keep their
    // defaults.
    std::int32_t k = 0;
    for (const XmlNode* element = XmlChildElementByName(pool, "TexturePoolElement");
         element && k < lodNumber_;
         element = XmlNextElementByName(element, "TexturePoolElement"), ++k) {
        TexturePoolElement& level = levels_[std::size_t(k)];
        level.MaxNumber = IntAttribute(element, "MaxNumber");
        level.TextureFormat = FormatFromName(XmlAttributeValue(element, "TextureFormat"));
        level.TexWidth = IntAttribute(element, "TexWidth");
        level.TexHeight = IntAttribute(element, "TexHeight");
        // Each scale step halves both sides: at scale 2 a 1024 × 512 level becomes 256 × 128. The
        // bound below 31 keeps the shift defined for a 32-bit int.
        if (scale > 0 && scale < 31) {
            level.TexWidth >>= scale;
            level.TexHeight >>= scale;
        }
        // With the switch on, every configured level is DXT5, whatever its TextureFormat attribute
        // says.
        if (toDds)
            level.TextureFormat = PF_DXT5;
    }
}

// Counts one byte per pixel for DXT5 and four for anything else, with no mip levels: 256 × 256
// gives 65536 or 262144.
std::uint32_t TexturePool::AccountedSize(const TextureBase* texture) {
    const auto area = std::uint32_t(texture->GetWidth()) * std::uint32_t(texture->GetHeight());
    return texture->GetFormat() == int(PF_DXT5) ? area : area * 4;
}

TextureBase* TexturePool::Take(std::int32_t level) {
    if (levels_.empty())
        return nullptr;
    // An out-of-range level is clamped rather than refused: -3 takes level 0, and 9 with four
    // levels takes level 3.
    const std::size_t index =
        std::min<std::size_t>(std::size_t(std::max(level, 0)), levels_.size() - 1);
    std::list<TextureBase*>& list = levels_[index].textures;
    if (list.empty())
        return nullptr;
    TextureBase* texture = list.front();
    list.pop_front();
    // The texture leaves without the reference Return added for the pool.
    texture->DecRef();
    // The subtraction stops at zero, so the counter cannot wrap below zero.
    pooledBytes_ -= std::min(pooledBytes_, AccountedSize(texture));
    return texture;
}

bool TexturePool::Return(TextureBase* texture) {
    if (!texture)
        return false;
    // The first level that matches decides, so a full level refuses the texture even if a later
    // level has the same size and format.
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        TexturePoolElement& level = levels_[i];
        if (level.TexWidth != texture->GetWidth() || level.TexHeight != texture->GetHeight() ||
            level.TextureFormat != texture->GetFormat())
            continue;
        // A MaxNumber of zero or less means the level accepts nothing.
        if (std::int64_t(level.textures.size()) >= std::int64_t(level.MaxNumber))
            return false;
        texture->AddRef();
        level.textures.push_back(texture);
        pooledBytes_ += AccountedSize(texture);
        // The texture is told the index of the level it was filed under.
        texture->SetPoolLevel(std::uint32_t(i));
        return true;
    }
    return false;
}

// level is read and written: it comes back clamped to an existing level. With no levels it is left
// as it was, and the other outputs are zeroed.
bool TexturePool::GetLevel(std::int32_t* level, std::int32_t* format, std::int32_t* width,
                           std::int32_t* height) const {
    if (levels_.empty()) {
        *format = *width = *height = 0;
        return false;
    }
    const std::int32_t last = std::int32_t(levels_.size()) - 1;
    *level = std::clamp(*level, 0, last);
    const TexturePoolElement& element = levels_[std::size_t(*level)];
    *format = element.TextureFormat;
    *width = element.TexWidth;
    *height = element.TexHeight;
    return true;
}

void TexturePool::Clear() {
    for (TexturePoolElement& level : levels_) {
        // Each held texture carries the one reference Return added.
        for (TextureBase* texture : level.textures) texture->DecRef();
        level.textures.clear();
    }
    pooledBytes_ = 0;
}

}  // namespace Zel
