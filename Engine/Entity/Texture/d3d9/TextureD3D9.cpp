/*
 * Creates and manages 2D Direct3D 9 textures in several ways: blank, from a decoded image, from a
 * file in memory, or reloaded from disk with a ".dds" sibling preferred. It also locks levels,
 * reads back render targets, saves to files and lends a GDI device context. Each texture made is
 * reserved or accounted in the budget, and ReleaseDeviceObjects takes the bytes back. A
 * default-pool texture that is not dynamic cannot be locked by the CPU, so locks and saves go
 * through systemCopy_. ReadBackLevel fills that copy from the device before a lock, and
 * UploadLevel writes it back at unlock. lockedLevel_ and lockHook_ tie a LockLevel to its
 * UnlockLevel. A D3DX debug sink keeps each thread's last refusal reason for the error lines.
 */
#include "Entity/Texture/d3d9/TextureD3D9.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/SectionGuard.h"
#include "Core/threadmng.h"
#include "Device/PixelFormat.h"
#include "Device/d3d9/D3D9Mapping.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/PngDecoder.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"
#include "Platform/D3DX9/D3DX9Log.h"
#include "Platform/D3DX9/D3DX9Save.h"
#include "Platform/D3DX9/D3DX9Texture.h"
#include "Platform/Vfs/Vfs.h"

namespace Zel {
namespace {

// D3DX says why a file was refused on its debug output, on the failing call's thread; the
// texture's error line carries that reason, and the output still gets it.
// A plain buffer: a thread-local with a destructor would keep the library from unloading.
thread_local char t_d3dxReason[256];
// Set right after the listener is: a message in between is kept but not passed on.
std::atomic<D3DXDebugSink> g_nextD3DXSink{nullptr};

void KeepD3DXReason(const char* text) {
    // A message longer than 255 characters is cut, and the full text still reaches the previous
    // sink.
    std::snprintf(t_d3dxReason, sizeof t_d3dxReason, "%s", text ? text : "");
    if (const D3DXDebugSink next = g_nextD3DXSink.load())
        next(text);
}

// Clears the calling thread's reason before a D3DX call; the listener is installed once.
void ListenToD3DX() {
    // The static is initialised once, even with several threads, so the sink is installed only
    // once.
    static const bool installed = [] {
        // The sink that was installed before is kept and called after this one.
        g_nextD3DXSink.store(D3DXSetDebugSink(&KeepD3DXReason));
        return true;
    }();
    (void)installed;
    // Clearing the reason means a failure logs only what D3DX said about this call.
    t_d3dxReason[0] = '\0';
}

// Both 24- and 32-bit RGB files count as X8R8G8B8. Any other format, such as A1R5G5B5 or L8, is
// treated as A8R8G8B8 for sizes and copies.
int FormatOfFile(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_DXT1:
            return PF_DXT1;
        case D3DFMT_DXT2:
            return PF_DXT2;
        case D3DFMT_DXT3:
            return PF_DXT3;
        case D3DFMT_DXT4:
            return PF_DXT4;
        case D3DFMT_DXT5:
            return PF_DXT5;
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
            return PF_X8R8G8B8;
        default:
            return PF_A8R8G8B8;
    }
}

bool DynamicTexturesAllowed() {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    // Without device caps, dynamic textures are not allowed.
    return caps && (caps->featureFlags & DEVICE_DYNAMIC_TEXTURES);
}

// Level 0 bytes times four thirds: what a 2D texture adds to the device-texture counter.
std::uint32_t AccountedSize(int width, int height, int depth, int format) {
    // A depth of zero or less counts as 1.
    return static_cast<std::uint32_t>(
        GetPixelFormatByteSize(std::uint32_t(width), std::uint32_t(height),
                               std::uint32_t(depth > 0 ? depth : 1), std::uint32_t(format)) *
        4 / 3);
}

// The file decoder takes a PNG file's image data as it inflates and never checks the stream's own
// checksum: a changed byte would draw as a wrong picture. Such a file is refused, logged.
bool ImageStreamWhole(const std::uint8_t* bytes, std::size_t size, const std::string& name) {
    // A null answer means the image stream is whole.
    const char* refusal = CheckPngImageStream(bytes, size);
    if (refusal)
        LogError("Texture %s refused: %s", name.c_str(), refusal);
    return refusal == nullptr;
}

}  // namespace

TextureD3D9::TextureD3D9(std::uint32_t pool, IDirect3DDevice9* device, int type)
    : TextureBase(pool, device, type) {}

TextureD3D9::~TextureD3D9() {
    ReleaseDeviceObjects();
}

// A dynamic default-pool texture can be locked directly; only the others need the system copy.
bool TextureD3D9::UsesSystemCopy() const {
    return DevicePool() == D3DPOOL_DEFAULT && !dynamic_;
}

bool TextureD3D9::MakeTexture(bool recreate, bool dynamic) {
    if (!d3dDevice_)
        return false;
    // The bytes are reserved before the device call and taken back if the call fails.
    if (!ReserveBytes(AccountedSize(width_, height_, depth_, format_))) {
        if (recreate)
            LogTyped(LOG_ENGINE_INIT, "创建贴图失败，显存不足 %s",
                     image_ ? image_->GetLoadPath().c_str() : "");
        else
            LogTyped(LOG_ENGINE_INIT, " 创建贴图失败，显存不足");
        return false;
    }
    // A system-memory texture never gets automatically generated mips.
    const bool autoMip = IsAutoMipmap() && poolCode_ != MP_SYSTEM_MEMORY;
    UINT levels = static_cast<UINT>(std::max(levels_, 0));
    DWORD usage = 0;
    // With 0 or 1 stored levels, automatic mips ask for the full chain. A remake without them
    // forces one level. A first creation keeps the stored count, so 0 asks for a full chain. Two
    // or more levels are used as given.
    if (levels_ < 2) {
        if (autoMip) {
            levels = 0;
            usage = D3DUSAGE_AUTOGENMIPMAP;
        } else if (recreate) {
            levels = 1;
        }
    }
    // A texture is dynamic only when asked, in MP_DEFAULT, and when the device caps allow it. The
    // flag records the result for later remakes.
    dynamic_ = dynamic && poolCode_ == MP_DEFAULT && DynamicTexturesAllowed();
    if (dynamic_) {
        usage |= D3DUSAGE_DYNAMIC;
        flags_ |= FLAG_DYNAMIC;
    } else {
        flags_ &= ~FLAG_DYNAMIC;
    }
    // GenerateMipmaps reads this flag to decide whether to fill the chain.
    if (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP))
        flags_ |= FLAG_FULL_MIP;
    else
        flags_ &= ~FLAG_FULL_MIP;
    threadmng* threads = threadmng::GetInstance();
    threads->BeginDeviceAccess();
    const HRESULT hr = d3dDevice_->CreateTexture(
        UINT(width_), UINT(height_), levels, usage,
        static_cast<D3DFORMAT>(GetPixelFormatD3DFormat(std::uint32_t(format_))), DevicePool(),
        &texture_, nullptr);
    threads->EndDeviceAccess();
    if (FAILED(hr)) {
        // The output pointer is reset so that nothing half-made is kept.
        texture_ = nullptr;
        char detail[64];
        std::snprintf(detail, sizeof detail, "W=%d,H=%d", width_, height_);
        LogDeviceError("CreateTexture", hr, detail);
        TakeBackBytes();
        return false;
    }
    refill_ = 0;
    return true;
}

bool TextureD3D9::Create(int width, int height, int depth, int type, int format, int levels,
                         bool dynamic) {
    ReleaseDeviceObjects();
    SetFields(width, height, depth, type, format, levels);
    return MakeTexture(false, dynamic);
}

bool TextureD3D9::RecreateDeviceObjects() {
    // refill_ is cleared even when nothing is made again.
    refill_ = 0;
    if (texture_ || !d3dDevice_)
        return true;
    if (image_)
        return CreateFromImage();
    // The dynamic choice is taken from the flag the last creation stored.
    return MakeTexture(true, (flags_ & FLAG_DYNAMIC) != 0);
}

bool TextureD3D9::CreateFromImage() {
    Image* image = image_.Get();
    // A stored format with no Direct3D equivalent cannot be uploaded.
    if (!d3dDevice_ || !image || !image->GetFirstSurface() ||
        GetPixelFormatD3DFormat(std::uint32_t(format_)) == 0)
        return false;
    SetName(image->GetLoadPath());
    ReleaseDeviceObjects();
    // Out of memory: a smaller copy of the image may still fit.
    while (!MakeTexture(true, false)) {
        if (width_ <= 1 || height_ <= 1 || !image->HalveSurfaces())
            return false;
        SetImage(image_);
    }
    // Copies as many levels as both the texture and the image have; the rest are left to
    // GenerateMipmaps.
    const UINT levels = texture_->GetLevelCount();
    const auto format = std::uint32_t(format_);
    for (UINT level = 0; level < levels && level < image->GetSurfaceCount(); ++level) {
        const ImageSurface* surface = image->GetSurface(level);
        std::int32_t pitch = 0;
        void* bits = nullptr;
        if (!LockLevel(int(level), &pitch, &bits, nullptr, LO_NORMAL)) {
            ReleaseDeviceObjects();
            return false;
        }
        // The lock's pitch may be wider than the surface's rows: copy row by row.
        CopySurfaceRows(*surface, format, bits, pitch);
        UnlockLevel();
    }
    // This fills the levels the image did not supply, when the chain is full.
    GenerateMipmaps();
    // The system copy that locks made for the upload is no longer needed.
    ReleaseSystemCopy();
    OnContentChanged();
    return true;
}

bool TextureD3D9::CreateFromFileInMemory(IZelStream* stream, const SharedPtr<Image>& image) {
    // The image is bound before the checks, so it stays bound even when loading fails.
    image_ = image;
    if (!d3dDevice_ || !stream)
        return false;
    std::vector<std::uint8_t> bytes(stream->GetSize());
    stream->Seek(0, STREAM_SEEK_SET);
    if (bytes.empty() || stream->Read(bytes.data(), std::uint32_t(bytes.size())) != bytes.size())
        return false;
    if (!ImageStreamWhole(bytes.data(), bytes.size(), stream->GetName()))
        return false;
    ReleaseDeviceObjects();
    D3DXIMAGE_INFO info{};
    ListenToD3DX();
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        d3dDevice_, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
        0, D3DFMT_UNKNOWN, DevicePool(), D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture_);
    if (FAILED(hr)) {
        texture_ = nullptr;
        ReportError("D3DXCreateTextureFromFileInMemoryEx failed (0x%08X) %s: %s", unsigned(hr),
                    stream->GetName().c_str(), t_d3dxReason);
        return false;
    }
    // The size is the level's, not a placeholder: byte sizes and copies depend on it.
    D3DSURFACE_DESC desc{};
    texture_->GetLevelDesc(0, &desc);
    SetName(stream->GetName());
    width_ = static_cast<int>(desc.Width);
    height_ = static_cast<int>(desc.Height);
    depth_ = 1;
    levels_ = static_cast<int>(texture_->GetLevelCount());
    format_ = FormatOfFile(info.Format);
    usedWidth_ = width_;
    usedHeight_ = height_;
    // The bytes are accounted after the fact, since the size is known only once D3DX has made the
    // texture.
    AccountBytes(AccountedSize(width_, height_, 1, format_));
    refill_ = 0;
    return true;
}

bool TextureD3D9::ReleaseDeviceObjects() {
    // refill_ marks the content as gone until a creation succeeds.
    refill_ = 1;
    if (dcSurface_) {
        // A surface counts its references with its texture's: only the one GetDC took is ours
        // to give back, with the bitmap the host did not return.
        dcSurface_->ReleaseDC(dcHandle_);
        dcSurface_->Release();
        dcSurface_ = nullptr;
        dcHandle_ = nullptr;
        dcSurfaceCount_ = 0;
        LogTyped(LOG_ENGINE_INIT, "Error! texture %s  was not released clean, surface is not NULL!",
                 name_.c_str());
    }
    ReleaseSystemCopy();
    // A pending lock is forgotten with the texture.
    lockedLevel_ = -1;
    if (texture_) {
        // A count left over means someone else still holds the texture; this is logged but not
        // forced.
        const ULONG left = texture_->Release();
        if (left != 0)
            LogTyped(LOG_ENGINE_INIT, "D3D Texture release non-zero ref : %d,%s", int(left),
                     name_.c_str());
        texture_ = nullptr;
    }
    TakeBackBytes();
    return true;
}

void TextureD3D9::ReleaseSystemCopy() {
    if (systemCopy_)
        systemCopy_->Release();
    systemCopy_ = nullptr;
}

std::uint32_t TextureD3D9::GetDeviceRefCount() {
    if (!texture_)
        return 0;
    // AddRef then Release returns the current count without changing it.
    texture_->AddRef();
    return texture_->Release();
}

IDirect3DTexture9* TextureD3D9::EnsureSystemCopy() {
    // The copy has the texture's level-0 size, format and level count in system memory. It lives
    // until ReleaseSystemCopy.
    if (systemCopy_ || !texture_)
        return systemCopy_;
    D3DSURFACE_DESC desc{};
    texture_->GetLevelDesc(0, &desc);
    if (FAILED(d3dDevice_->CreateTexture(desc.Width, desc.Height, texture_->GetLevelCount(), 0,
                                         desc.Format, D3DPOOL_SYSTEMMEM, &systemCopy_, nullptr)))
        systemCopy_ = nullptr;
    return systemCopy_;
}

bool TextureD3D9::ReadBackLevel(UINT level) {
    D3DSURFACE_DESC desc{};
    if (!systemCopy_ || FAILED(texture_->GetLevelDesc(level, &desc)))
        return false;
    // The CPU cannot reach a default-pool level: the device copies it into a lockable off-screen
    // surface, whose rows then go into the system copy.
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* staging = nullptr;
    IDirect3DSurface9* to = nullptr;
    // Each step runs only if the one before succeeded, and hr carries the first failure.
    HRESULT hr = texture_->GetSurfaceLevel(level, &from);
    if (SUCCEEDED(hr))
        hr = d3dDevice_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                     D3DPOOL_DEFAULT, &staging, nullptr);
    if (SUCCEEDED(hr))
        hr = d3dDevice_->StretchRect(from, nullptr, staging, nullptr, D3DTEXF_NONE);
    if (SUCCEEDED(hr))
        hr = systemCopy_->GetSurfaceLevel(level, &to);
    bool copied = false;
    D3DLOCKED_RECT read{}, write{};
    if (SUCCEEDED(hr) && SUCCEEDED(staging->LockRect(&read, nullptr, D3DLOCK_READONLY))) {
        if (SUCCEEDED(to->LockRect(&write, nullptr, 0))) {
            // The two pitches can differ, so rows are copied one at a time for the level's width
            // and height.
            copied = CopyLevelRows(desc.Width, desc.Height, std::uint32_t(format_), read.pBits,
                                   read.Pitch, write.pBits, write.Pitch);
            to->UnlockRect();
        }
        staging->UnlockRect();
    }
    // Each surface is released once; ones never obtained are skipped.
    for (IDirect3DSurface9* surface : {from, staging, to})
        if (surface)
            surface->Release();
    return copied;
}

bool TextureD3D9::UploadLevel(UINT level) {
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    // UpdateSurface copies the system-memory level into the default-pool level.
    HRESULT hr = systemCopy_->GetSurfaceLevel(level, &from);
    if (SUCCEEDED(hr))
        hr = texture_->GetSurfaceLevel(level, &to);
    if (SUCCEEDED(hr))
        hr = d3dDevice_->UpdateSurface(from, nullptr, to, nullptr);
    if (from)
        from->Release();
    if (to)
        to->Release();
    return SUCCEEDED(hr);
}

bool TextureD3D9::LockLevel(int level, std::int32_t* pitch, void** bits, const RECT* rect,
                            std::uint32_t mode) {
    ClearLockOutput(pitch, bits);
    // A texture in use can still be locked read-only, but not for writing.
    if ((flags_ & FLAG_IN_USE) && mode != LO_READ_ONLY)
        return false;
    // One level is locked at a time, and the level must exist.
    if (!texture_ || lockedLevel_ >= 0 || level < 0 || UINT(level) >= texture_->GetLevelCount())
        return false;
    threadmng* threads = threadmng::GetInstance();
    // The answer decides whether UnlockLevel, or a failure below, ends the device access.
    lockHook_ = threads->BeginDeviceAccess();
    D3DLOCKED_RECT locked{};
    HRESULT hr;
    if (UsesSystemCopy()) {
        IDirect3DTexture9* copy = EnsureSystemCopy();
        // What the texture holds now, unless the caller discards it: a read must not see
        // zeros, nor a partial write upload stale rows around its rectangle.
        const bool current = copy && (mode == LO_DISCARD || ReadBackLevel(UINT(level)));
        // D3DERR_INVALIDCALL stands in when there is no copy or the read-back failed, and sends
        // the lock down the failure path.
        hr = current ? copy->LockRect(UINT(level), &locked, rect, D3DTextureLockFlags(mode))
                     : D3DERR_INVALIDCALL;
        if (FAILED(hr))
            LogTyped(LOG_ENGINE_INIT, "LOCK POOL_DEFAULT");
    } else {
        hr = texture_->LockRect(UINT(level), &locked, rect, D3DTextureLockFlags(mode));
    }
    if (FAILED(hr)) {
        if (lockHook_)
            threads->EndDeviceAccess();
        lockHook_ = 0;
        return false;
    }
    lockedLevel_ = level;
    // A read-only lock skips the upload at unlock.
    lockReadOnly_ = mode == LO_READ_ONLY;
    if (pitch)
        *pitch = locked.Pitch;
    if (bits)
        *bits = locked.pBits;
    return true;
}

void TextureD3D9::UnlockLevel() {
    if (lockedLevel_ < 0 || !texture_)
        return;
    const UINT level = UINT(lockedLevel_);
    // Without a system copy the device texture is unlocked directly.
    if (UsesSystemCopy() && systemCopy_) {
        systemCopy_->UnlockRect(level);
        // A read leaves the device texture as it was.
        if (!lockReadOnly_)
            UploadLevel(level);
    } else {
        texture_->UnlockRect(level);
    }
    if (lockHook_)
        threadmng::GetInstance()->EndDeviceAccess();
    lockHook_ = 0;
    lockedLevel_ = -1;
}

bool TextureD3D9::LockAllLevels(std::vector<LockRecord>& records, std::uint32_t mode) {
    // Unlike LockLevel, this locks every level at once, leaves lockedLevel_ unset, and begins and
    // ends device access for each level.
    if (!texture_ || lockedLevel_ >= 0)
        return false;
    if ((flags_ & FLAG_IN_USE))
        return false;
    const bool copied = UsesSystemCopy();
    IDirect3DTexture9* target = copied ? EnsureSystemCopy() : texture_;
    if (!target)
        return false;
    // There is one record for each level of the texture actually locked.
    records.assign(target->GetLevelCount(), LockRecord{});
    for (UINT level = 0; level < records.size(); ++level) {
        D3DLOCKED_RECT locked{};
        threadmng::GetInstance()->BeginDeviceAccess();
        // Each level is read back first unless the caller discards the contents.
        const bool current = !copied || mode == LO_DISCARD || ReadBackLevel(level);
        HRESULT hr = current ? D3D_OK : D3DERR_INVALIDCALL;
        if (SUCCEEDED(hr))
            hr = target->LockRect(level, &locked, nullptr, 0);
        threadmng::GetInstance()->EndDeviceAccess();
        if (FAILED(hr))
            return false;
        records[level] = {1, 0, level, locked.Pitch, locked.pBits};
    }
    return true;
}

void TextureD3D9::UnlockAllLevels() {
    if (!texture_)
        return;
    // With the system copy, each level is unlocked and uploaded, then the copy is dropped.
    const bool copied = UsesSystemCopy() && systemCopy_;
    IDirect3DTexture9* target = copied ? systemCopy_ : texture_;
    for (UINT level = 0; level < target->GetLevelCount(); ++level) {
        target->UnlockRect(level);
        if (copied)
            UploadLevel(level);
    }
    ReleaseSystemCopy();
    OnContentChanged();
}

void TextureD3D9::GenerateMipmaps() {
    // Generates the chain only when it is full and the texture is not in system memory.
    if ((flags_ & FLAG_FULL_MIP) && texture_ && poolCode_ != MP_SYSTEM_MEMORY)
        texture_->GenerateMipSubLevels();
}

bool TextureD3D9::CopyFromRenderTarget(RenderTarget* target, TextureBase* scratch) {
    if (!target || !target->GetD3DSurface() || !d3dDevice_)
        return false;
    // Reads the target's surface into a system-memory texture's level 0.
    auto readBack = [&](TextureBase* into) {
        IDirect3DTexture9* texture = into ? into->GetDeviceTexture() : nullptr;
        IDirect3DSurface9* surface = nullptr;
        if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)))
            return false;
        const HRESULT hr = d3dDevice_->GetRenderTargetData(target->GetD3DSurface(), surface);
        surface->Release();
        return SUCCEEDED(hr);
    };
    // A system-memory texture receives the read-back directly.
    if (poolCode_ == MP_SYSTEM_MEMORY) {
        const bool ok = readBack(this);
        if (ok)
            OnContentChanged();
        return ok;
    }
    // A caller's scratch texture takes the read-back, and CopyFrom moves it into this texture.
    if (scratch) {
        if (!readBack(scratch) || !CopyFrom(scratch, nullptr))
            return false;
        GenerateMipmaps();
        return true;
    }
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    // The temporary texture has this texture's size and format in system memory, and is removed
    // whether or not the copy worked.
    TextureBase* temporary =
        textures ? textures->CreateTexture(MP_SYSTEM_MEMORY, KIND_2D) : nullptr;
    if (!temporary)
        return false;
    const bool ok = temporary->Create(width_, height_, depth_, KIND_2D, format_, 0, false) &&
                    readBack(temporary) && CopyFrom(temporary, nullptr);
    textures->ForceRemove(temporary);
    if (ok)
        GenerateMipmaps();
    return ok;
}

bool TextureD3D9::SaveToFile(const char* path, int imageKind) {
    // Indexed by imageKind, 0 to 4.
    static const D3DXIMAGE_FILEFORMAT kFormats[] = {D3DXIFF_BMP, D3DXIFF_JPG, D3DXIFF_TGA,
                                                    D3DXIFF_PNG, D3DXIFF_DDS};
    if (!texture_ || !path || imageKind < 0 || imageKind > 4) {
        LogError("ITexture::SaveToFile: nothing to save, or no image kind for \"%s\"",
                 path ? path : "");
        return false;
    }
    // The CPU cannot read a default-pool level: the system copy, brought up to date the way a
    // lock does, is saved in its place.
    IDirect3DTexture9* source = texture_;
    if (UsesSystemCopy()) {
        threadmng* threads = threadmng::GetInstance();
        threads->BeginDeviceAccess();
        // Only level 0 is read back, which is the level that gets saved.
        source = EnsureSystemCopy() && ReadBackLevel(0) ? systemCopy_ : nullptr;
        threads->EndDeviceAccess();
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = source ? source->GetSurfaceLevel(0, &surface) : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) {
        hr = D3DXSaveSurfaceToFileA(path, kFormats[imageKind], surface, nullptr, nullptr);
        surface->Release();
    }
    if (FAILED(hr))
        LogError("ITexture::SaveToFile: \"%s\" not written (0x%08X)", path, unsigned(hr));
    return SUCCEEDED(hr);
}

std::string TextureD3D9::DdsSibling(const std::string& path) {
    // "a/b.png" gives "a/b.dds". "v1.2/file" gives "v1.2/file.dds", because the dot belongs to a
    // folder. "x.dds" gives back "x.dds".
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".dds";
    return path.substr(0, dot) + ".dds";
}

HRESULT TextureD3D9::LoadFile(const std::string& path, int width, int height,
                              IDirect3DTexture9** out) {
    // A size of zero or less keeps the file's own size.
    const UINT w = width > 0 ? UINT(width) : D3DX_DEFAULT_NONPOW2;
    const UINT h = height > 0 ? UINT(height) : D3DX_DEFAULT_NONPOW2;
    // A path the file system layer cannot open is handed to D3DX as a disk path.
    VFS::IFile* file = VFS::Hfopen(path.c_str(), "rb", nullptr);
    if (!file)
        return D3DXCreateTextureFromFileExA(d3dDevice_, path.c_str(), w, h, 1, 0, D3DFMT_UNKNOWN,
                                            DevicePool(), D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, out);
    const std::size_t size = file->GetSize();
    if (size == 0) {
        LogTyped(LOG_ENGINE_INIT, "无法得到Pak文件长度:%s", path.c_str());
        VFS::Hfclose(file);
        return D3DERR_INVALIDCALL;
    }
    // The buffer has one extra zero byte, which is not passed to D3DX.
    std::vector<std::uint8_t> bytes(size + 1);
    // One item of size bytes is read, so a full read returns 1.
    const bool read = VFS::Hfread(bytes.data(), size, 1, file) == 1;
    VFS::Hfclose(file);
    if (!read) {
        LogTyped(LOG_ENGINE_INIT, "无法打开Pak文件:%s", path.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (!ImageStreamWhole(bytes.data(), size, path))
        return D3DERR_INVALIDCALL;
    ListenToD3DX();
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        d3dDevice_, bytes.data(), UINT(size), w, h, 1, 0, D3DFMT_UNKNOWN, DevicePool(),
        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, out);
    if (FAILED(hr)) {
        const std::string detail = "Texture=" + path + ", " + t_d3dxReason;
        LogDeviceError("CreateTexture", hr, detail.c_str());
    }
    return hr;
}

bool TextureD3D9::ReloadFromFile(int width, int height, bool asynchronous) {
    locksection* mainLock = threadmng::GetInstance()->GetLock(threadmng::kMainLock);
    // The main lock is held for the whole reload.
    SectionGuard guard(*mainLock);
    // A refusal says why: a host that asked for the reload learns it did not happen.
    if (name_.empty() || !d3dDevice_) {
        ReportError("ReloadFromFile: the texture \"%s\" has %s", name_.c_str(),
                    name_.empty() ? "no file to read again" : "no device");
        return false;
    }
    // An asynchronous reload goes ahead only when the reference count is exactly 2.
    if (asynchronous && GetRefCount() != 2)
        return false;
    // Only a size the caller names can already be there: without one the file decides it, and
    // the file is what a reload is for.
    if (texture_ && width > 0 && height > 0) {
        D3DSURFACE_DESC desc{};
        texture_->GetLevelDesc(0, &desc);
        if (int(desc.Width) == width && int(desc.Height) == height)
            return true;
    }
    // ioBusy_ is set while the file is being read, and cleared right after.
    if (asynchronous)
        ioBusy_ = 1;
    if (format_ < int(PF_DXT1) || format_ > int(PF_DXT5))
        LogTyped(LOG_ENGINE_INIT, "name = %s  ", name_.c_str());
    IDirect3DTexture9* made = nullptr;
    const std::string sibling = DdsSibling(name_);
    HRESULT hr = D3DERR_INVALIDCALL;
    // The sibling is tried first unless the name already ends in ".dds", and then the name itself.
    if (sibling != name_)
        hr = LoadFile(sibling, width, height, &made);
    if (FAILED(hr))
        hr = LoadFile(name_, width, height, &made);
    ioBusy_ = 0;
    if (FAILED(hr)) {
        if (hr == D3DERR_INVALIDCALL)
            LogTyped(LOG_ENGINE_INIT, "CreateFromImage失败,返回值D3DERR_INVALIDCALL=%s",
                     name_.c_str());
        else if (hr == D3DERR_OUTOFVIDEOMEMORY)
            LogTyped(LOG_ENGINE_INIT,
                     "CreateFromImage失败,CreateFromImage失败,返回值D3DERR_OUTOFVIDEOMEMORY:=%s",
                     name_.c_str());
        else
            LogTyped(LOG_ENGINE_INIT,
                     "CreateFromImage失败,CreateFromImage失败,返回值=%ld,filename=%s", long(hr),
                     name_.c_str());
        return false;
    }
    // The old texture is released only after the new one loaded, so a failed reload keeps it.
    ReleaseDeviceObjects();
    texture_ = made;
    D3DSURFACE_DESC desc{};
    texture_->GetLevelDesc(0, &desc);
    width_ = int(desc.Width);
    height_ = int(desc.Height);
    usedWidth_ = width_;
    usedHeight_ = height_;
    // The file is loaded with one level, so levels_ is 1.
    levels_ = 1;
    // The file read may be the ".dds" sibling: sizes, copies and the pool go by this format.
    format_ = FormatOfFile(desc.Format);
    AccountBytes(AccountedSize(width_, height_, depth_, format_));
    refill_ = 0;
    OnContentChanged();
    return true;
}

HDC TextureD3D9::GetDC() {
    // Only one DC can be out at a time.
    if (dcSurface_) {
        LogTyped(LOG_ENGINE_INIT, "Error! recursive GetDC not allowed! %s", name_.c_str());
        return nullptr;
    }
    IDirect3DSurface9* surface = nullptr;
    if (!texture_ || FAILED(texture_->GetSurfaceLevel(0, &surface)) || !surface) {
        LogTyped(LOG_ENGINE_INIT, "Error! get surface failed! %s", name_.c_str());
        return nullptr;
    }
    HDC dc = nullptr;
    if (FAILED(surface->GetDC(&dc))) {
        surface->Release();
        LogTyped(LOG_ENGINE_INIT, "Error! get DC failed! %s", name_.c_str());
        return nullptr;
    }
    dcSurface_ = surface;
    dcHandle_ = dc;
    // AddRef then Release reads the surface's count while GetSurfaceLevel's reference is held, so
    // ReleaseDC can check it.
    surface->AddRef();
    dcSurfaceCount_ = surface->Release();
    return dc;
}

void TextureD3D9::ReleaseDC(HDC dc) {
    if (!dcSurface_) {
        LogTyped(LOG_ENGINE_INIT, "Error! can't release HDC! %s", name_.c_str());
        return;
    }
    if (!dc) {
        LogTyped(LOG_ENGINE_INIT, "Error! can't release NULL HDC!  %s", name_.c_str());
        return;
    }
    if (FAILED(dcSurface_->ReleaseDC(dc))) {
        LogTyped(LOG_ENGINE_INIT, "Error! Error! release DC failed! %s", name_.c_str());
        return;
    }
    // Release returns the count after; one more than that must equal the count recorded at GetDC.
    const ULONG left = dcSurface_->Release();
    if (left + 1 != dcSurfaceCount_) {
        LogTyped(LOG_ENGINE_INIT, "Error! recursive release not allowed! %s", name_.c_str());
        // On a mismatch the reference is put back and dcSurface_ is kept, even though the DC was
        // already released above.
        dcSurface_->AddRef();
        return;
    }
    dcSurface_ = nullptr;
    dcHandle_ = nullptr;
    dcSurfaceCount_ = 0;
    // Drawing through the DC changed the content.
    OnContentChanged();
}

}  // namespace Zel
