/*
 * Base behaviour shared by textures. It fills size fields from an image and copies levels between
 * textures through locks. It also computes the bytes the video-memory budget charges and keeps the
 * device bytes charged to the texture manager in step with the one device texture held in
 * texture_. Releasing the device objects also takes back the charged bytes. Copies need both
 * textures lockable level by level. The auto-mipmap switch is one process-wide flag.
 */
#include "Entity/Texture/TextureBase.h"

#include <atomic>
#include <cstring>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Device/PixelFormat.h"
#include "Device/RenderDevice.h"
#include "Entity/Image/Image.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

// Relaxed order: the flag orders no other memory.
std::atomic<bool> g_autoMipmap{false};

TextureManager* Textures() {
    return Globals::Find(&Globals::GetTextureManager);
}

// True when the device answers the Ex interface. The reference the query adds is released at once.
// DevicePool uses the answer.
bool QueryEx(IDirect3DDevice9* device) {
    if (!device)
        return false;
    IUnknown* ex = nullptr;
    if (FAILED(device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex))) ||
        !ex)
        return false;
    ex->Release();
    return true;
}

// Rows of a level and the bytes of one row: block rows for DXT formats.
struct LevelShape {
    std::uint32_t rows;
    std::uint64_t rowBytes;
};

// Compressed formats are counted in 4x4 blocks. For example, height 10 gives 3 block rows, and a
// row's bytes are those of a width-by-4 area. Uncompressed formats have height rows of
// width*bytes-per-pixel.
LevelShape ShapeOf(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
    if (IsPixelFormatCompressed(format)) {
        const std::uint32_t blockRows = (height + 3) / 4;
        const std::uint64_t rowBytes = GetPixelFormatByteSize(width, 4, 1, format);
        return {blockRows, rowBytes};
    }
    return {height, std::uint64_t(width) * GetPixelFormatBytesPerPixel(format)};
}

}  // namespace

// The render device is taken only when a texture manager exists.
TextureBase::TextureBase(std::uint32_t pool, IDirect3DDevice9* device, int type)
    : RenderResource(pool, nullptr), type_(type), d3dDevice_(device), isEx_(QueryEx(device)) {
    if (TextureManager* textures = Textures())
        device_ = textures->GetRenderDevice();
}

TextureBase::~TextureBase() {
    // Runs the base release directly, since the derived parts are already gone in a destructor.
    TextureBase::ReleaseDeviceObjects();
}

void TextureBase::SetAutoMipmap(bool on) {
    g_autoMipmap.store(on, std::memory_order_relaxed);
}

bool TextureBase::IsAutoMipmap() {
    return g_autoMipmap.load(std::memory_order_relaxed);
}

// The size, level and format fields change only when the image has a first surface. Otherwise only
// the image pointer is replaced.
void TextureBase::SetImage(const SharedPtr<Image>& image) {
    image_ = image;
    if (!image || !image->GetFirstSurface())
        return;
    const ImageSurface* surface = image->GetFirstSurface();
    width_ = static_cast<int>(surface->GetWidth());
    height_ = static_cast<int>(surface->GetHeight());
    depth_ = static_cast<int>(surface->GetDepth());
    levels_ = static_cast<int>(image->GetMipCount());
    format_ = static_cast<int>(image->GetFormat());
}

void TextureBase::ReleaseImage() {
    image_.Reset();
}

// The base version only keeps the image and reports failure, so the image loader gives the texture
// back.
bool TextureBase::CreateFromFileInMemory(IZelStream* /*stream*/, const SharedPtr<Image>& image) {
    image_ = image;
    return false;
}

// The old texture and its charged bytes go first. No AddRef is made here, so the caller's
// reference becomes the texture's.
void TextureBase::SetDeviceTexture(IDirect3DTexture9* texture) {
    ReleaseDeviceObjects();
    texture_ = texture;
}

// Can be called repeatedly; later calls find nothing to release. Always returns true.
bool TextureBase::ReleaseDeviceObjects() {
    if (texture_)
        texture_->Release();
    texture_ = nullptr;
    TakeBackBytes();
    return true;
}

// Both textures must be 2D with equal size, depth and format. The destination must not be a render
// target or be in use.
bool TextureBase::CanCopyFrom(const TextureBase* other) const {
    if (!other || other == this || IsRenderTarget())
        return false;
    if (type_ != KIND_2D || other->type_ != KIND_2D || (flags_ & FLAG_IN_USE))
        return false;
    return width_ == other->width_ && height_ == other->height_ && depth_ == other->depth_ &&
           format_ == other->format_;
}

bool TextureBase::CopyFrom(TextureBase* source, TextureBase* scratch) {
    return CopyLevels(1, source, scratch);
}

bool TextureBase::CopyLevelsFrom(int levelCount, TextureBase* source, TextureBase* scratch) {
    return CopyLevels(levelCount, source, scratch);
}

// If a later level fails, the earlier levels stay copied and OnContentChanged is not called.
bool TextureBase::CopyLevels(int levelCount, TextureBase* source, TextureBase* scratch) {
    if (!CanCopyFrom(source))
        return false;
    // A render-target source goes through CopyFromRenderTarget with the scratch texture;
    // levelCount is not used there.
    if (source->IsRenderTarget())
        return CopyFromRenderTarget(static_cast<RenderTarget*>(source), scratch);
    const auto format = static_cast<std::uint32_t>(format_);
    for (int level = 0; level < levelCount; ++level) {
        // Each level halves the size, floored at 1. For example, width 256 at level 3 gives 32,
        // and width 4 at level 5 gives 1.
        const std::uint32_t w = std::max<std::uint32_t>(1, std::uint32_t(width_) >> level);
        const std::uint32_t h = std::max<std::uint32_t>(1, std::uint32_t(height_) >> level);
        std::int32_t fromPitch = 0, toPitch = 0;
        void* from = nullptr;
        void* to = nullptr;
        if (!source->LockLevel(level, &fromPitch, &from, nullptr, LO_READ_ONLY))
            return false;
        // The source lock is undone when this texture cannot be locked, so no lock is left held.
        if (!LockLevel(level, &toPitch, &to, nullptr, LO_NORMAL2)) {
            source->UnlockLevel();
            return false;
        }
        const bool fits = CopyLevelRows(w, h, format, from, fromPitch, to, toPitch);
        // Both locks are released before the row check's result is acted on.
        UnlockLevel();
        source->UnlockLevel();
        if (!fits)
            return false;
    }
    OnContentChanged();
    return true;
}

std::uint32_t TextureBase::GetSizeInBytes() const {
    int w = width_, h = height_;
    // The used size counts only when both dimensions are strictly smaller than the full size.
    if (usedWidth_ > 0 && usedHeight_ > 0 && usedWidth_ < width_ && usedHeight_ < height_) {
        w = usedWidth_;
        h = usedHeight_;
    }
    std::uint32_t bytes = static_cast<std::uint32_t>(
        GetPixelFormatByteSize(std::uint32_t(w), std::uint32_t(h),
                               std::uint32_t(depth_ > 0 ? depth_ : 1), std::uint32_t(format_)));
    // A cube's six faces with their chains: the figure the video-memory budget charges it, so the
    // mip factor is already in it.
    if (type_ == KIND_CUBE)
        return bytes * 24u / 3u;
    if (flags_ & FLAG_FULL_MIP)
        bytes = bytes * 4u / 3u;
    return bytes;
}

// Needs at least two references and no IO in progress. Otherwise it reports an error and refuses.
bool TextureBase::CanRelease() const {
    if (GetRefCount() < 2) {
        ReportError("TEXTURE引用计数错误");
        return false;
    }
    if (ioBusy_) {
        ReportError("TEXTURE正在被IO线程使用");
        return false;
    }
    return true;
}

// Acts only when exactly one reference is left.
void TextureBase::ReleaseIfUnused() {
    if (GetRefCount() != 1)
        return;
    if (TextureManager* textures = Textures())
        textures->ForceRemove(this);
}

void TextureBase::SetName(const std::string& name) {
    name_ = NormalizePath(name);
}

// Either output may be null.
void TextureBase::ClearLockOutput(std::int32_t* pitch, void** bits) {
    if (pitch)
        *pitch = 0;
    if (bits)
        *bits = nullptr;
}

// The previous charge is taken back first. The extra reference around the reserve keeps this
// texture out of the purge. The bytes are recorded only when a manager exists and the reserve
// succeeds. Without a manager the answer is true and nothing is recorded.
bool TextureBase::ReserveBytes(std::uint32_t bytes) {
    TakeBackBytes();
    TextureManager* textures = Textures();
    // The collection the reserve may run purges textures only the manager holds: not this one.
    AddRef();
    const bool ok = !textures || textures->ReserveVideoMemory(bytes);
    DecRef();
    if (ok && textures)
        accountedBytes_ = bytes;
    return ok;
}

void TextureBase::SetFields(int width, int height, int depth, int type, int format, int levels) {
    width_ = width;
    height_ = height;
    depth_ = depth;
    type_ = type;
    format_ = format;
    levels_ = levels;
    // The used size is reset to the full size.
    usedWidth_ = width;
    usedHeight_ = height;
}

// Nothing is copied when the pitch is shorter than a row. Copying stops before any row that would
// read past the surface data.
void TextureBase::CopySurfaceRows(const ImageSurface& surface, std::uint32_t format, void* bits,
                                  std::int32_t pitch) {
    const LevelShape shape = ShapeOf(surface.GetWidth(), surface.GetHeight(), format);
    if (pitch <= 0 || shape.rowBytes > std::uint64_t(pitch))
        return;
    for (std::uint32_t row = 0; row < shape.rows; ++row) {
        const std::uint64_t at = shape.rowBytes * row;
        if (at + shape.rowBytes > surface.GetDataSize())
            break;
        std::memcpy(static_cast<std::uint8_t*>(bits) + std::size_t(pitch) * row,
                    surface.GetData() + at, std::size_t(shape.rowBytes));
    }
}

bool TextureBase::CopyLevelRows(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                const void* from, std::int32_t fromPitch, void* to,
                                std::int32_t toPitch) {
    const LevelShape shape = ShapeOf(width, height, format);
    // A pitch shorter than a row would spill into the next row: refuse the level.
    if (fromPitch <= 0 || toPitch <= 0 || shape.rowBytes > std::uint64_t(fromPitch) ||
        shape.rowBytes > std::uint64_t(toPitch))
        return false;
    for (std::uint32_t row = 0; row < shape.rows; ++row)
        std::memcpy(static_cast<std::uint8_t*>(to) + std::size_t(toPitch) * row,
                    static_cast<const std::uint8_t*>(from) + std::size_t(fromPitch) * row,
                    std::size_t(shape.rowBytes));
    return true;
}

// Replaces the previous charge. The new figure is recorded even without a manager, but it is added
// to the manager only when one exists.
void TextureBase::AccountBytes(std::uint32_t bytes) {
    TakeBackBytes();
    accountedBytes_ = bytes;
    if (TextureManager* textures = Textures())
        textures->AddDeviceTextureBytes(bytes);
}

void TextureBase::TakeBackBytes() {
    // Zero means nothing is charged, so there is nothing to take back.
    if (accountedBytes_ == 0)
        return;
    if (TextureManager* textures = Textures())
        textures->RemoveDeviceTextureBytes(accountedBytes_);
    accountedBytes_ = 0;
}

// Without a render device, falls back to a plain error log with the result in hex.
void TextureBase::LogDeviceError(const char* call, HRESULT result, const char* detail) const {
    if (device_)
        device_->LogD3DError(call, result, detail);
    else
        LogError("%s failed (0x%08X) %s", call, static_cast<unsigned>(result), detail);
}

// Memory pools other than default and system memory go to the managed pool, except on a Direct3D
// 9Ex device, which does not accept the managed pool and gets the default pool instead.
D3DPOOL TextureBase::DevicePool() const {
    switch (poolCode_) {
        case MP_DEFAULT:
            return D3DPOOL_DEFAULT;
        case MP_SYSTEM_MEMORY:
            return D3DPOOL_SYSTEMMEM;
        default:
            return isEx_ ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    }
}

}  // namespace Zel
