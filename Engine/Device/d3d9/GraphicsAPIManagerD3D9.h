// The Direct3D 9 maker of device objects: the render device, vertex declarations, hardware
// buffers, render targets and render windows. Globals builds the one instance; it outlives every
// manager that owns device objects. Each New* answers a new object the caller owns (null when
// memory runs out), its arguments passed on unchanged. Host thread.
#pragma once

#include "Device/GraphicsAPIManager.h"
#include "Platform/D3D9/D3D9.h"

namespace Zel {

class RenderDeviceD3D9;
class TextureBase;

// The makers of the Direct3D 9 objects whose classes the layers above the device define: effects,
// textures, render targets and render windows. The material layer's D3D9ResourceMaker is the one
// implementation; the host's wiring installs it on the device maker. Each New* answers a new
// object the caller owns (null when memory runs out).
class D3D9ObjectMaker {
public:
    virtual ~D3D9ObjectMaker() = default;
    virtual GpuProgram* NewGpuProgram(RenderDeviceD3D9* device, CResourceManager* manager,
                                      std::string_view name, std::string_view group,
                                      std::uint32_t handle, std::uint32_t poolPreference) = 0;
    virtual TextureBase* NewTexture(std::uint32_t pool, IDirect3DDevice9* device, int kind) = 0;
    virtual RenderTarget* NewRenderTarget(RenderDevice* device, bool depthStencil) = 0;
    virtual RenderWindow* NewRenderWindow(IRenderSystem* renderSystem, std::uint32_t poolCode,
                                          RenderDevice* device) = 0;
};

class GraphicsAPIManagerD3D9 final : public GraphicsAPIManager {
public:
    GraphicsAPIManagerD3D9() = default;
    ~GraphicsAPIManagerD3D9() override = default;

    // The maker of the effects, textures, targets and windows (not owned); until one is
    // installed those makers answer null.
    void SetObjectMaker(D3D9ObjectMaker* maker) { objectMaker_ = maker; }

    // A RenderDeviceD3D9 ("d3d9.dll" loaded, no device yet).
    RenderDevice* NewRenderDevice() override;
    VertexBufferDeclaration* NewVertexDeclaration(HardwareBufferManager* manager,
                                                  RenderDevice* device) override;
    HardwareIndexBuffer* NewIndexBuffer(HardwareBufferManager* manager, std::uint32_t indexCount,
                                        std::uint32_t indexKind, std::uint32_t usage,
                                        bool systemMemory, bool useShadow,
                                        std::uint32_t poolPreference,
                                        RenderDevice* device) override;
    HardwareVertexBuffer* NewVertexBuffer(HardwareBufferManager* manager, std::uint32_t sizeInBytes,
                                          std::uint32_t usage, bool systemMemory, bool useShadow,
                                          std::uint32_t poolPreference,
                                          RenderDevice* device) override;
    // A RenderEffectD3D; null when the device is not a Direct3D 9 render device.
    GpuProgram* NewGpuProgram(CResourceManager* manager, std::string_view name,
                              std::string_view group, std::uint32_t handle,
                              std::uint32_t poolPreference, RenderDevice* device) override;

    // A TextureCubeMapD3D9 for kind 4, else a TextureD3D9 of that kind, on the device (not
    // owned) with the pool code.
    TextureBase* NewTexture(std::uint32_t pool, IDirect3DDevice9* device, int kind);
    // A RenderTargetD3D9.
    RenderTarget* NewRenderTarget(RenderDevice* device, bool depthStencil) override;
    // A RenderWindowD3D9 with its two post-process targets (made through the texture manager).
    RenderWindow* NewRenderWindow(IRenderSystem* renderSystem, std::uint32_t poolCode,
                                  RenderDevice* device) override;

private:
    D3D9ObjectMaker* objectMaker_ = nullptr;
};

}  // namespace Zel
