// The Direct3D 9 effects, textures, render targets and render windows, made for the device maker
// (GraphicsAPIManagerD3D9) that the host's wiring hands this maker to. One process-wide instance
// without state. Host thread.
#pragma once

#include "Device/d3d9/GraphicsAPIManagerD3D9.h"

namespace Zel {

class D3D9ResourceMaker final : public D3D9ObjectMaker {
public:
    static D3D9ResourceMaker& Instance();

    // A RenderEffectD3D on the device.
    GpuProgram* NewGpuProgram(RenderDeviceD3D9* device, CResourceManager* manager,
                              std::string_view name, std::string_view group, std::uint32_t handle,
                              std::uint32_t poolPreference) override;
    // A TextureCubeMapD3D9 for kind 4, else a TextureD3D9 of that kind.
    TextureBase* NewTexture(std::uint32_t pool, IDirect3DDevice9* device, int kind) override;
    // A RenderTargetD3D9.
    RenderTarget* NewRenderTarget(RenderDevice* device, bool depthStencil) override;
    // A RenderWindowD3D9 with its two post-process targets (made through the texture manager).
    RenderWindow* NewRenderWindow(IRenderSystem* renderSystem, std::uint32_t poolCode,
                                  RenderDevice* device) override;
};

}  // namespace Zel
