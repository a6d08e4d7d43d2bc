/*
 * Answers the device's questions about textures and render targets by forwarding each one to the
 * object's own getter. It also reacts when the amount of video memory has been measured.
 * ChooseTextureScale sets the texture scale level and the DDS compression switch from the total
 * amount. OnVideoMemoryMeasured then gives the texture manager its budget and has it load the pool
 * configuration again, after the scale and switch are already set.
 */
#include "Entity/Texture/d3d9/DeviceTexturesD3D9.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/TextureScale.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

// 1 << 20 = 1048576 bytes.
constexpr std::uint64_t kMB = 1u << 20;

void ChooseTextureScale(std::uint64_t totalBytes) {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    int level = 0;
    bool compress = true;
    // The bands run as follows. Up to 32 MB gives scale level 2, where each side is shifted by two
    // and a 1024 texture becomes 256, a sixteenth of the area. Up to 64 MB gives level 1, a
    // quarter of the area. Up to 75 MB gives full size with compression on. Above 75 MB gives full
    // size with compression off. For example, 48 MB gives level 1 with compression on.
    if (totalBytes <= 32 * kMB) {
        level = 2;
        LogTyped(LOG_ENGINE_INIT, "Force texture scale 1/16");
    } else if (totalBytes <= 64 * kMB) {
        level = 1;
        LogTyped(LOG_ENGINE_INIT, "Force texture scale 1/4");
    } else if (totalBytes <= 75 * kMB) {
        LogTyped(LOG_ENGINE_INIT, "No texture scale");
    } else {
        compress = false;
    }
    SetTextureScaleLevel(level);
    // Without a configuration manager only the scale level changes.
    if (config)
        config->SetDeviceValue(GlobalConfigManager::kCompressToDdsSwitch, compress ? 1 : 0);
}

}  // namespace

DeviceTexturesD3D9& DeviceTexturesD3D9::Instance() {
    static DeviceTexturesD3D9 textures;
    return textures;
}

std::uint32_t DeviceTexturesD3D9::GetTexturePool(const TextureBase& texture) const {
    return texture.GetPool();
}

IDirect3DBaseTexture9* DeviceTexturesD3D9::GetTexture(const TextureBase& texture) const {
    return texture.GetDeviceTexture();
}

IDirect3DSurface9* DeviceTexturesD3D9::GetTargetSurface(const RenderTarget& target) const {
    return target.GetD3DSurface();
}

IDirect3DBaseTexture9* DeviceTexturesD3D9::GetTargetTexture(const RenderTarget& target) const {
    return target.GetDeviceTexture();
}

int DeviceTexturesD3D9::GetTargetWidth(const RenderTarget& target) const {
    return target.GetWidth();
}

int DeviceTexturesD3D9::GetTargetHeight(const RenderTarget& target) const {
    return target.GetHeight();
}

void DeviceTexturesD3D9::OnVideoMemoryMeasured(std::uint64_t totalBytes,
                                               std::uint32_t budgetBytes) {
    ChooseTextureScale(totalBytes);
    // Without a texture manager the budget and pool configuration stay as they were.
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager)) {
        textures->SetVideoMemoryBudget(budgetBytes);
        textures->LoadTexturePoolConfig();
    }
}

}  // namespace Zel
