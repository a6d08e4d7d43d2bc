/*
 * Creates the Direct3D 9 objects the device maker asks for. Each method allocates with
 * non-throwing new, so an allocation failure returns null instead of throwing. The single instance
 * is a function-local static, built on first use.
 */
#include "Entity/Material/d3d9/D3D9ResourceMaker.h"

#include <new>

#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "Entity/Texture/d3d9/RenderTargetD3D9.h"
#include "Entity/Texture/d3d9/TextureCubeMapD3D9.h"
#include "Entity/Texture/d3d9/TextureD3D9.h"

namespace Zel {

D3D9ResourceMaker& D3D9ResourceMaker::Instance() {
    static D3D9ResourceMaker maker;
    return maker;
}

GpuProgram* D3D9ResourceMaker::NewGpuProgram(RenderDeviceD3D9* device, CResourceManager* manager,
                                             std::string_view name, std::string_view group,
                                             std::uint32_t handle, std::uint32_t poolPreference) {
    return new (std::nothrow) RenderEffectD3D(device, manager, name, group, handle, poolPreference);
}

TextureBase* D3D9ResourceMaker::NewTexture(std::uint32_t pool, IDirect3DDevice9* device, int kind) {
    // Only KIND_CUBE picks the cube-map class; any other kind, including unknown values, is passed
    // on to TextureD3D9.
    if (kind == TextureBase::KIND_CUBE)
        return new (std::nothrow) TextureCubeMapD3D9(pool, device);
    return new (std::nothrow) TextureD3D9(pool, device, kind);
}

RenderTarget* D3D9ResourceMaker::NewRenderTarget(RenderDevice* device, bool depthStencil) {
    // The flag is handed to the target as 1 or 0.
    return new (std::nothrow) RenderTargetD3D9(device, depthStencil ? 1u : 0u);
}

RenderWindow* D3D9ResourceMaker::NewRenderWindow(IRenderSystem* renderSystem,
                                                 std::uint32_t poolCode, RenderDevice* device) {
    return new (std::nothrow) RenderWindowD3D9(renderSystem, poolCode, device);
}

}  // namespace Zel
