/*
 * Makes the Direct3D 9 cube texture, either blank with a full mip chain or filled from six face
 * images. MakeCube reserves the budget for six faces before the device call and takes it back if
 * the call fails. ReleaseDeviceObjects releases the cube, takes its bytes back and sets refill_,
 * which every successful make clears. When the texture lives in the default pool, CreateFromImage
 * writes the faces into a system-memory cube and copies that across with UpdateTexture.
 * RecreateDeviceObjects remakes from the faces when all six are bound, and blank otherwise.
 */
#include "Entity/Texture/d3d9/TextureCubeMapD3D9.h"

#include "Core/LogDispatch.h"
#include "Core/threadmng.h"
#include "Device/PixelFormat.h"
#include "Entity/Image/Image.h"

namespace Zel {

TextureCubeMapD3D9::TextureCubeMapD3D9(std::uint32_t pool, IDirect3DDevice9* device)
    : TextureCubeMap(pool, device) {}

TextureCubeMapD3D9::~TextureCubeMapD3D9() {
    ReleaseDeviceObjects();
}

bool TextureCubeMapD3D9::ReleaseDeviceObjects() {
    refill_ = 1;
    if (cube_)
        cube_->Release();
    cube_ = nullptr;
    TakeBackBytes();
    return true;
}

bool TextureCubeMapD3D9::MakeCube(UINT levels, bool recreate) {
    if (!d3dDevice_)
        return false;
    // Six faces × 4 / 3 for the mips gives 24 / 3 = 8 times one level-0 face. With 262144 bytes
    // per face, that is 2097152 bytes. Only width_ is used, as the edge.
    const auto bytes = static_cast<std::uint32_t>(GetPixelFormatByteSize(std::uint32_t(width_),
                                                                         std::uint32_t(width_), 1,
                                                                         std::uint32_t(format_)) *
                                                  24 / 3);
    // recreate only chooses which refusal message is logged.
    if (!ReserveBytes(bytes)) {
        LogTyped(LOG_ENGINE_INIT,
                 recreate ? "ERROR : 创建贴图失败，显存不足" : "创建贴图失败，显存不足");
        return false;
    }
    // A default-pool cube cannot be written by the CPU: fill a system-memory twin instead.
    threadmng* threads = threadmng::GetInstance();
    threads->BeginDeviceAccess();
    const HRESULT hr = d3dDevice_->CreateCubeTexture(
        UINT(width_), levels, 0,
        static_cast<D3DFORMAT>(GetPixelFormatD3DFormat(std::uint32_t(format_))), DevicePool(),
        &cube_, nullptr);
    threads->EndDeviceAccess();
    if (FAILED(hr)) {
        // The output pointer is reset, and the reservation made above is taken back.
        cube_ = nullptr;
        LogDeviceError("pD3D->CreateCubeTexture", hr, name_.c_str());
        TakeBackBytes();
        return false;
    }
    // Asking for 0 levels gets the full chain, which the flag records.
    if (levels == 0)
        flags_ |= FLAG_FULL_MIP;
    refill_ = 0;
    return true;
}

bool TextureCubeMapD3D9::Create(int edge, int height, int depth, int type, int format,
                                int /*levels*/, bool /*dynamic*/) {
    ReleaseDeviceObjects();
    // Levels are stored as 0, so Create always asks for a full mip chain. The height goes into the
    // fields but plays no part in the cube's size.
    SetFields(edge, height, depth, type, format, 0);
    return MakeCube(0, false);
}

bool TextureCubeMapD3D9::RecreateDeviceObjects() {
    // refill_ is cleared even when nothing is made again, or when the remake below fails.
    refill_ = 0;
    if (cube_ || !d3dDevice_)
        return true;
    if (HasAllFaces())
        return CreateFromImage();
    return MakeCube(0, true);
}

bool TextureCubeMapD3D9::CreateFromImage() {
    if (!d3dDevice_ || !HasAllFaces())
        return false;
    SetName(faces_[0]->GetLoadPath());
    ReleaseDeviceObjects();
    // A level count of zero or less becomes one.
    const UINT levels = UINT(levels_ > 0 ? levels_ : 1);
    if (!MakeCube(levels, true))
        return false;
    IDirect3DCubeTexture9* target = cube_;
    // With any other pool the cube itself is locked and written directly.
    const bool twin = DevicePool() == D3DPOOL_DEFAULT;
    if (twin && FAILED(d3dDevice_->CreateCubeTexture(
                    UINT(width_), levels, 0,
                    static_cast<D3DFORMAT>(GetPixelFormatD3DFormat(std::uint32_t(format_))),
                    D3DPOOL_SYSTEMMEM, &target, nullptr))) {
        // This also releases the cube made above and takes back its bytes.
        ReleaseDeviceObjects();
        return false;
    }
    const auto format = std::uint32_t(format_);
    bool ok = true;
    for (int face = 0; face < kFaceCount && ok; ++face) {
        const Image& image = *faces_[std::size_t(face)];
        // Levels that the image has no surface for stay unwritten.
        for (UINT level = 0; level < levels && level < image.GetSurfaceCount(); ++level) {
            const ImageSurface* surface = image.GetSurface(level);
            D3DLOCKED_RECT locked{};
            if (FAILED(target->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, 0))) {
                LogTyped(LOG_ENGINE_INIT, "D3DTextureManagement->LockRect");
                ok = false;
                // The break ends this face's levels, and ok = false stops the remaining faces.
                break;
            }
            CopySurfaceRows(*surface, format, locked.pBits, locked.Pitch);
            target->UnlockRect(D3DCUBEMAP_FACES(face), level);
        }
    }
    if (twin) {
        if (ok)
            ok = SUCCEEDED(d3dDevice_->UpdateTexture(target, cube_));
        target->Release();
    }
    if (!ok) {
        ReleaseDeviceObjects();
        return false;
    }
    OnContentChanged();
    return true;
}

std::uint32_t TextureCubeMapD3D9::GetDeviceRefCount() {
    if (!cube_)
        return 0;
    // AddRef then Release leaves the count unchanged and returns it, without the call adding a
    // reference.
    cube_->AddRef();
    return cube_->Release();
}

}  // namespace Zel
