// What the device reads of the textures and render targets it works on and tells the textures,
// whose classes sit above it: a texture's pool and device texture, a target's surface, texture and
// size, and the video memory the capability report measured. The texture layer's DeviceTexturesD3D9
// is the one implementation; the host's wiring installs it. Until then textures and targets read as
// empty and the measure goes nowhere. Host thread.
#pragma once

#include <cstdint>

#include "Platform/D3D9/D3D9.h"

namespace Zel {

class RenderTarget;
class TextureBase;

class IDeviceTextures {
public:
    virtual ~IDeviceTextures() = default;

    // The installed one (not owned), or null.
    static IDeviceTextures* Get() { return installed_; }
    static void Install(IDeviceTextures* textures) { installed_ = textures; }

    // The texture's memory pool (MemoryPool) and its device texture (null when it has none).
    virtual std::uint32_t GetTexturePool(const TextureBase& texture) const = 0;
    virtual IDirect3DBaseTexture9* GetTexture(const TextureBase& texture) const = 0;
    // The target's surface and the texture it renders into (null when it has none).
    virtual IDirect3DSurface9* GetTargetSurface(const RenderTarget& target) const = 0;
    virtual IDirect3DBaseTexture9* GetTargetTexture(const RenderTarget& target) const = 0;
    // The target's size in pixels.
    virtual int GetTargetWidth(const RenderTarget& target) const = 0;
    virtual int GetTargetHeight(const RenderTarget& target) const = 0;

    // The capability report measured the video memory: totalBytes in all, of which the
    // textures may use budgetBytes.
    virtual void OnVideoMemoryMeasured(std::uint64_t totalBytes, std::uint32_t budgetBytes) = 0;

private:
    static inline IDeviceTextures* installed_ = nullptr;
};

}  // namespace Zel
