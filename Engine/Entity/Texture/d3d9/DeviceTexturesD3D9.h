// The device's view of the textures and render targets: a texture's pool and device texture, a
// target's surface, texture and size,
// and the texture scale, compression switch and budget chosen from the measured video memory.
// One process-wide instance without state; the host's wiring installs it. Host thread.
#pragma once

#include "Device/IDeviceTextures.h"

namespace Zel {

class DeviceTexturesD3D9 final : public IDeviceTextures {
public:
    static DeviceTexturesD3D9& Instance();

    std::uint32_t GetTexturePool(const TextureBase& texture) const override;
    IDirect3DBaseTexture9* GetTexture(const TextureBase& texture) const override;
    IDirect3DSurface9* GetTargetSurface(const RenderTarget& target) const override;
    IDirect3DBaseTexture9* GetTargetTexture(const RenderTarget& target) const override;
    int GetTargetWidth(const RenderTarget& target) const override;
    int GetTargetHeight(const RenderTarget& target) const override;
    // The texture scale level and compression switch for the amount of video memory, then the
    // texture manager's budget and its pool configuration.
    void OnVideoMemoryMeasured(std::uint64_t totalBytes, std::uint32_t budgetBytes) override;
};

}  // namespace Zel
