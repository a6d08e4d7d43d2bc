/*
 * Loads image files into CPU-side surfaces of pixel or block data, or hands them to texture hooks,
 * and keeps the resource manager's byte count in step. The package path runs LoadPreferDds →
 * TryPackage → LoadFromPackage → DecodeFromMemory → DecodeByKind → CreateFromDecoded. From there
 * it may scale the first surface, then BuildMipChain and CompressToDxt when the load rule allows.
 * LoadImpl and LoadFromStream skip surfaces and let the loadFromFile hook build a texture
 * directly. All images share the hooks in g_textureHooks. format_ must be set before AddSurface,
 * because each surface's byte size is taken from it.
 */
#include "Entity/Image/Image.h"

#include <algorithm>
#include <cctype>

#include "Core/CResourceManager.h"
#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Core/TextureScale.h"
#include "Device/PixelFormat.h"
#include "Entity/Image/BmpDecoder.h"
#include "Entity/Image/DdsDecoder.h"
#include "Entity/Image/DxtEncoder.h"
#include "Entity/Image/ImageFileKind.h"
#include "Entity/Image/ImageResample.h"
#include "Entity/Image/ImageSwizzle.h"
#include "Entity/Image/JpegDecoder.h"
#include "Entity/Image/PngDecoder.h"
#include "Entity/Image/TgaDecoder.h"

namespace Zel {
namespace {

// Passed as the file name to every assert message built by ReportAssertAt.
constexpr const char* kSourceFile = "Engine/Entity/Image";
// The filter of scale-downs and mip chains.
constexpr int kMipFilter = RESAMPLE_LINEAR_MIP;
// Mip chains stop once a side would drop to 4.
constexpr std::uint32_t kMinMipSide = 4;

// Shared by every Image. A null hook makes its step give up: LoadFromStream fails, CreateTexture
// answers false, CreateDefaultTexture answers null, and ReleaseTexture only drops the pointer.
Image::TextureHooks g_textureHooks;

// Passes each char as unsigned char, so bytes above 127 reach tolower as a valid argument.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// With an argument, text is the format and argument its one value. Without one, text goes through
// "%s", so a '%' in it is printed literally.
void ReportAssertAt(int line, const char* function, const char* text, const char* argument) {
    std::string message, location;
    if (argument)
        FormatAssertMessage(message, location, kSourceFile, line, function, text, argument);
    else
        FormatAssertMessage(message, location, kSourceFile, line, function, "%s", text);
    ReportAssert(message, location);
}

// reason: set to why a PNG file was refused, when the decoder says.
DecodedImage DecodeByKind(int type, const std::uint8_t* data, std::size_t size,
                          const char*& reason) {
    // BMP, TGA and DDS are checked by signature first and give an empty image on a mismatch. JPEG
    // goes straight to its decoder. Only the PNG branch writes reason.
    switch (type) {
        case IMAGE_KIND_BMP:
            return IsBmpImage(data, size) ? DecodeBmpImage(data, size) : DecodedImage();
        case IMAGE_KIND_TGA:
            return IsTgaImage(data, size) ? DecodeTgaImage(data, size) : DecodedImage();
        case IMAGE_KIND_PNG: {
            DecodedImage image;
            reason = ReadPngImage(data, size, image);
            return image;
        }
        case IMAGE_KIND_DDS:
            return IsDdsImage(data, size) ? DecodeDdsImage(data, size) : DecodedImage();
        case IMAGE_KIND_JPEG:
            return DecodeJpegImage(data, size);
        default:
            return DecodedImage();
    }
}

}  // namespace

void Image::SetTextureHooks(const TextureHooks& hooks) {
    g_textureHooks = hooks;
}

Image::Image(CResourceManager* manager, std::string_view name, std::string_view group,
             std::uint32_t handle)
    : CResource(manager, name, group, handle) {}

Image::~Image() {
    DeleteSurfaces();
    ReleaseTexture();
}

// Sums in 64 bits and clamps, so surfaces totalling 5 GiB report 4294967295. The texture is not
// counted.
std::uint32_t Image::GetSize() {
    std::uint64_t size = 0;
    for (const auto& surface : surfaces_) size += surface->GetDataSize();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
}

// The .dds sibling is tried first only when a config manager exists and prefers DDS. Each stream
// is released whether or not its load worked.
bool Image::LoadImpl() {
    std::vector<std::string> candidates;
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config && config->PreferDDS())
        candidates.push_back(ReplaceExtension(GetLoadPath(), ".dds"));
    candidates.push_back(GetLoadPath());
    for (const std::string& path : candidates) {
        IZelStream* stream = OpenFileStream(path);
        if (!stream)
            continue;
        const bool ok = LoadFromStream(stream);
        stream->Release();
        if (ok)
            return true;
    }
    // Also reached when a file opened but the hook failed to load it.
    LogTyped(LOG_ENGINE_INIT, " Image::LoadImpl 未找到文件, file = %s", GetLoadPath().c_str());
    return false;
}

// Restores the defaults that CreateFromDecoded and a fresh image expect: word_ 2 and alphaCapable_
// 1.
void Image::UnloadImpl() {
    DeleteSurfaces();
    ReleaseTexture();
    mipCount_ = 0;
    format_ = 0;
    imageFlags_ = 0;
    word_ = 2;
    alphaCapable_ = 1;
}

bool Image::LoadFromArgument(IZelStream* stream) {
    return LoadFromStream(stream);
}

// Size is shown in whole KB, truncated, so 1536 bytes logs as 1.
void Image::LogLoadResult(bool ok) {
    if (ok)
        LogTyped(LOG_ENGINE_INIT, "读取贴图%s，占用内存%d KB", GetName().c_str(),
                 static_cast<int>(GetSizeField() / 1024));
    else
        ReportError("读取贴图失败，%s", GetName().c_str());
}

bool Image::LoadFromStream(IZelStream* stream) {
    if (!stream) {
        ReportAssertAt(__LINE__, "Zel::Image::LoadFromStream", "pStream==NULL", nullptr);
        return false;
    }
    std::uint32_t format = 0, levels = 0;
    // The hook reports format and level count through the two out-parameters.
    TextureBase* texture = g_textureHooks.loadFromFile
                               ? g_textureHooks.loadFromFile(*this, *stream, format, levels)
                               : nullptr;
    if (texture) {
        // The old texture is released only once a new one exists, so a failed load keeps the old
        // texture, format_ and mipCount_.
        ReleaseTexture();
        texture_ = texture;
        format_ = format;
        mipCount_ = levels;
        return true;
    }
    ReportError(" Image::LoadFromStream failed, file = %s", stream->GetName().c_str());
    return false;
}

bool Image::LoadPreferDds(const std::string& path) {
    // An image that is already loaded returns its earlier result without retrying.
    if (IsLoaded())
        return IsLoadSucceeded();
    AddRef();
    bool ok = false;
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config && config->PreferDDS()) {
        const std::string dds = ReplaceExtension(path, ".dds");
        // FileExists is checked first so that a missing .dds falls back quietly instead of raising
        // the assert in LoadFromPackage.
        ok = FileExists(dds) && TryPackage(dds);
    }
    if (!ok) {
        ok = TryPackage(path);
        if (!ok) {
            // On failure the load path names the requested file for the error. The image stays
            // unmarked, so a later call tries again.
            SetLoadPath(path);
            ReportErrorLastError("加载贴图失败！load image failed : %s", path.c_str());
        }
    }
    if (ok) {
        MarkLoaded();
        LogLoadResult(true);
    }
    DecRef();
    return ok;
}

// The size field is set before OnLoaded is called.
void Image::MarkLoaded() {
    SetLoaded(true);
    SetLoadSucceeded(true);
    SetSizeField(GetSize());
    if (CResourceManager* manager = GetManager())
        manager->OnLoaded(this);
}

// CreateFromDecoded reads GetLoadPath for its load rule, so the candidate is installed during the
// attempt and the previous path is restored on failure.
bool Image::TryPackage(const std::string& path) {
    const std::string previous = GetLoadPath();
    SetLoadPath(path);
    if (LoadFromPackage(path))
        return true;
    SetLoadPath(previous);
    return false;
}

bool Image::LoadFromPackage(const std::string& path) {
    IZelStream* stream = OpenFileStream(path);
    if (!stream) {
        ReportAssertAt(__LINE__, "Zel::Image::LoadFromPackage", "ReadFileStream Failed,filename=%s",
                       path.c_str());
        return false;
    }
    // The kind comes from the path and the byte count from the stream's size.
    const bool ok = DecodeFromMemory(stream, GetImageFileKind(path), stream->GetSize());
    stream->Release();
    return ok;
}

bool Image::DecodeFromMemory(IZelStream* stream, int type, std::uint32_t size) {
    if (!stream || type < IMAGE_KIND_BMP || type > IMAGE_KIND_DDS || size == 0)
        return false;
    std::vector<std::uint8_t> bytes(size);
    // A short read fails the whole load.
    if (stream->Read(bytes.data(), size) != size)
        return false;
    const char* reason = nullptr;
    const DecodedImage decoded = DecodeByKind(type, bytes.data(), bytes.size(), reason);
    // The PNG reason is reported even if a usable image came back.
    if (reason)
        ReportError("Image::DecodeFromMemory %s: %s", stream->GetName().c_str(), reason);
    if (decoded.IsEmpty() || decoded.pitch == 0)
        return false;
    return CreateFromDecoded(decoded, ImageKindHasRgbOrder(type));
}

bool Image::CreateFromDecoded(const DecodedImage& image, bool rgbOrder) {
    if (image.IsEmpty())
        return false;
    // Sides of 1 are only logged; the load goes on.
    if (image.width == 1 || image.height == 1)
        LogTyped(LOG_ENGINE_INIT, "贴图尺寸不能为1");
    DeleteSurfaces();
    format_ = image.format;
    mipCount_ = 1;
    word_ = 2;
    const bool dxt = format_ == PF_DXT1 || format_ == PF_DXT3 || format_ == PF_DXT5;
    // A DXT flag is set only for block formats, and only while alphaCapable_ is nonzero.
    imageFlags_ = dxt && alphaCapable_ ? std::uint32_t(IMAGE_FLAG_DXT) : 0u;
    ImageSurface* surface = AddSurface(image.width, image.height, 1);
    // The surface size comes from format_ and the sides, so a decoded buffer of any other length
    // is refused.
    if (surface->GetDataSize() != DecodedSurfaceSize(image)) {
        // A block record whose size disagrees with its sides: nothing usable.
        DeleteSurfaces();
        mipCount_ = 0;
        format_ = 0;
        imageFlags_ = 0;
        return false;
    }
    CopyDecodedToSurface(image, rgbOrder, surface->GetData());

    const TextureReadSettings settings = CurrentTextureReadSettings();
    const LoadRule rule = GetLoadRule(GetLoadPath(), settings.scaleLevel);
    // limit is 2^scaleLevel and both sides must exceed it. For example, level 2 scales 512x256 to
    // 128x64, but leaves 4x4 alone. Block formats are never scaled.
    const std::uint32_t limit = 1u << rule.scaleLevel;
    if (rule.scaleLevel > 0 && image.width > limit && image.height > limit && IsNotDxt())
        surface->ScaleTo(image.width >> rule.scaleLevel, image.height >> rule.scaleLevel,
                         kMipFilter);
    // Mip building and compression only accept A8R8G8B8 or X8R8G8B8. Their failure leaves the
    // image as it is and still answers true.
    if (rule.compress && settings.compressToDds) {
        if (mipCount_ == 1)
            BuildMipChain();
        CompressToDxt();
    }
    return true;
}

// Matching is case-insensitive. Effect and UI shader paths lose one scale level (2 → 1, 0 stays 0)
// and are not compressed. Makeup paths only match with backslash separators and get no scaling or
// compression.
Image::LoadRule Image::GetLoadRule(std::string_view path, int scaleLevel) {
    const std::string lower = Lower(path);
    if (Contains(lower, "shaders") &&
        (Contains(lower, "item_effect") || Contains(lower, "ui_effect") ||
         Contains(lower, "\\ui") || Contains(lower, "/ui")))
        return {std::max(scaleLevel - 1, 0), false};
    if (Contains(lower, "\\makeup\\male\\") || Contains(lower, "\\makeup\\female\\"))
        return {0, false};
    return {scaleLevel, true};
}

// Cells are a quarter of each side, at least 1 pixel, and cell (0,0) gets colourB. In an 8x8
// image, pixel (2,0) lies in cell (1,0) and gets colourA. Width 10 gives 2-pixel cells and a fifth
// column of cells.
void Image::FillChecker(std::uint32_t width, std::uint32_t height, std::uint32_t colourA,
                        std::uint32_t colourB) {
    DeleteSurfaces();
    format_ = PF_X8R8G8B8;
    mipCount_ = 1;
    imageFlags_ = 0;
    ImageSurface* surface = AddSurface(width, height, 1);
    const std::uint32_t cellWidth = std::max(width / 4, 1u), cellHeight = std::max(height / 4, 1u);
    std::uint8_t* out = surface->GetData();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const std::uint32_t colour =
                (x / cellWidth + y / cellHeight) % 2 == 0 ? colourB : colourA;
            // Each colour is stored low byte first.
            out[0] = static_cast<std::uint8_t>(colour);
            out[1] = static_cast<std::uint8_t>(colour >> 8);
            out[2] = static_cast<std::uint8_t>(colour >> 16);
            out[3] = static_cast<std::uint8_t>(colour >> 24);
        }
}

// Any levels past the first are dropped. Sides halve with a floor of 4 until either side reaches
// 4: 64x16 gives 32x8 and 16x4, three levels in all. 100x6 stops after 50x4.
bool Image::BuildMipChain() {
    if ((format_ != PF_A8R8G8B8 && format_ != PF_X8R8G8B8) || surfaces_.empty())
        return false;
    surfaces_.resize(1);
    std::uint32_t width = surfaces_[0]->GetWidth(), height = surfaces_[0]->GetHeight();
    while (width > kMinMipSide && height > kMinMipSide) {
        width = std::max(width / 2, kMinMipSide);
        height = std::max(height / 2, kMinMipSide);
        // The surfaces are held by unique_ptr, so this reference survives the push_back in
        // AddSurface.
        const ImageSurface& above = *surfaces_.back();
        ImageSurface* level = AddSurface(width, height, 1);
        above.ResampleTo(*level, kMipFilter);
    }
    mipCount_ = static_cast<std::uint32_t>(surfaces_.size());
    return true;
}

// Only the first level's sides are checked. Smaller mip levels rely on the encoder's partial edge
// tiles.
bool Image::CompressToDxt() {
    const ImageSurface* first = GetFirstSurface();
    if (!first || first->GetWidth() < 4 || first->GetHeight() < 4 ||
        (format_ != PF_A8R8G8B8 && format_ != PF_X8R8G8B8))
        return false;
    // Format 1 keeps its alpha in DXT5; format 2 has none and becomes opaque DXT1.
    const std::uint32_t target = format_ == PF_A8R8G8B8 ? PF_DXT5 : PF_DXT1;
    const int mode = format_ == PF_A8R8G8B8 ? 1 : 2;
    std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::uint32_t>> blocks;
    for (const auto& surface : surfaces_) {
        // For example, 256x256 to DXT5 is 64x64 blocks of 16 bytes, 65536 bytes.
        const std::uint64_t size =
            GetPixelFormatByteSize(surface->GetWidth(), surface->GetHeight(), 1, target);
        auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        if (surface->GetDepth() != 1 ||
            !DxtEncodeImage(mode, surface->GetData(), surface->GetWidth(), surface->GetHeight(),
                            target, data.get()))
            return false;
        blocks.emplace_back(std::move(data), static_cast<std::uint32_t>(size));
    }
    // Levels are replaced only after every one encoded, so a failure leaves all surfaces
    // untouched.
    for (std::size_t i = 0; i < surfaces_.size(); ++i)
        surfaces_[i]->ReplaceData(std::move(blocks[i].first), blocks[i].second);
    imageFlags_ |= IMAGE_FLAG_DXT;
    format_ = target;
    // The byte count drops after compression, so the manager's count is refreshed.
    RecomputeSize();
    return true;
}

// Only uncompressed images qualify. Each side halves with a floor of 1, so 3x1 becomes 1x1.
bool Image::HalveSurfaces() {
    if (!IsNotDxt() || surfaces_.empty())
        return false;
    for (const std::unique_ptr<ImageSurface>& surface : surfaces_)
        surface->ScaleTo(std::max(1u, surface->GetWidth() / 2),
                         std::max(1u, surface->GetHeight() / 2), kMipFilter);
    RecomputeSize();
    return true;
}

bool Image::CreateTexture() {
    if (!IsLoadSucceeded())
        return false;
    bool selfRestoring = false;
    TextureBase* texture = g_textureHooks.createFromImage
                               ? g_textureHooks.createFromImage(*this, selfRestoring)
                               : nullptr;
    if (!texture)
        return false;
    ReleaseTexture();
    texture_ = texture;
    // When the hook reports selfRestoring, the CPU copy is freed and the counted size falls to
    // zero.
    if (selfRestoring) {
        DeleteSurfaces();
        RecomputeSize();
    }
    return true;
}

TextureBase* Image::CreateDefaultTexture() {
    if (texture_)
        return texture_;
    ReportError(
        "Image::CreateDefaultTexture() 不应该再进入此函数，应该在Image::Load时已经直接创建"
        "texture对象! %s",
        GetName().c_str());
    // The fallback texture is not stored in texture_, so ReleaseTexture never hands it to the
    // release hook.
    return g_textureHooks.defaultTexture ? g_textureHooks.defaultTexture() : nullptr;
}

ImageSurface* Image::AddSurface(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    // Uses the current format_; the size is truncated to 32 bits. Each surface's index is its
    // position in surfaces_.
    const auto size =
        static_cast<std::uint32_t>(GetPixelFormatByteSize(width, height, depth, format_));
    surfaces_.push_back(std::make_unique<ImageSurface>(
        this, static_cast<std::uint32_t>(surfaces_.size()), width, height, depth, size));
    return surfaces_.back().get();
}

void Image::DeleteSurfaces() {
    surfaces_.clear();
}

void Image::ReleaseTexture() {
    TextureBase* texture = texture_;
    if (!texture)
        return;
    // The pointer is cleared before the hook runs.
    texture_ = nullptr;
    if (g_textureHooks.release)
        g_textureHooks.release(*texture);
}

void Image::RecomputeSize() {
    CResourceManager* manager = GetManager();
    // Only a loaded, managed image is counted. OnUnloaded runs while the size field still holds
    // the old value, and AddBytes then gets the new one.
    const bool counted = IsLoaded() && manager;
    if (counted)
        manager->OnUnloaded(this, IsInGarbage());
    SetSizeField(GetSize());
    if (counted)
        manager->AddBytes(GetSizeField(), IsInGarbage());
}

}  // namespace Zel
