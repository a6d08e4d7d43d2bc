/*
 * Makes the Direct3D 9 device objects for the engine. The render device, vertex declarations and
 * hardware buffers are built here with nothrow new, so running out of memory answers null instead
 * of throwing. Effects, textures, render targets and render windows are handed to objectMaker_,
 * which must first be installed through SetObjectMaker; until then those calls answer null. Every
 * argument passes on unchanged, and the caller owns what comes back.
 */
#include "Device/d3d9/GraphicsAPIManagerD3D9.h"

#include <new>

#include "Device/d3d9/HardwareIndexBufferD3D9.h"
#include "Device/d3d9/HardwareVertexBufferD3D9.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Device/d3d9/VertexBufferDeclarationD3D9.h"

namespace Zel {

RenderDevice* GraphicsAPIManagerD3D9::NewRenderDevice() {
    return new (std::nothrow) RenderDeviceD3D9();
}

VertexBufferDeclaration* GraphicsAPIManagerD3D9::NewVertexDeclaration(
    HardwareBufferManager* manager, RenderDevice* device) {
    return new (std::nothrow) VertexBufferDeclarationD3D9(manager, device);
}

HardwareIndexBuffer* GraphicsAPIManagerD3D9::NewIndexBuffer(
    HardwareBufferManager* manager, std::uint32_t indexCount, std::uint32_t indexKind,
    std::uint32_t usage, bool systemMemory, bool useShadow, std::uint32_t poolPreference,
    RenderDevice* device) {
    return new (std::nothrow) HardwareIndexBufferD3D9(
        manager, indexCount, indexKind, usage, systemMemory, useShadow, poolPreference, device);
}

HardwareVertexBuffer* GraphicsAPIManagerD3D9::NewVertexBuffer(
    HardwareBufferManager* manager, std::uint32_t sizeInBytes, std::uint32_t usage,
    bool systemMemory, bool useShadow, std::uint32_t poolPreference, RenderDevice* device) {
    return new (std::nothrow) HardwareVertexBufferD3D9(manager, sizeInBytes, usage, systemMemory,
                                                       useShadow, poolPreference, device);
}

GpuProgram* GraphicsAPIManagerD3D9::NewGpuProgram(CResourceManager* manager, std::string_view name,
                                                  std::string_view group, std::uint32_t handle,
                                                  std::uint32_t poolPreference,
                                                  RenderDevice* device) {
    // Effects need the Direct3D 9 device class itself, so any other RenderDevice, or a null one,
    // answers null.
    auto* d3dDevice = dynamic_cast<RenderDeviceD3D9*>(device);
    if (!d3dDevice || !objectMaker_)
        return nullptr;
    return objectMaker_->NewGpuProgram(d3dDevice, manager, name, group, handle, poolPreference);
}

// Not an override of the base class, so it is reached only through a GraphicsAPIManagerD3D9.
TextureBase* GraphicsAPIManagerD3D9::NewTexture(std::uint32_t pool, IDirect3DDevice9* device,
                                                int kind) {
    return objectMaker_ ? objectMaker_->NewTexture(pool, device, kind) : nullptr;
}

RenderTarget* GraphicsAPIManagerD3D9::NewRenderTarget(RenderDevice* device, bool depthStencil) {
    return objectMaker_ ? objectMaker_->NewRenderTarget(device, depthStencil) : nullptr;
}

RenderWindow* GraphicsAPIManagerD3D9::NewRenderWindow(IRenderSystem* renderSystem,
                                                      std::uint32_t poolCode,
                                                      RenderDevice* device) {
    return objectMaker_ ? objectMaker_->NewRenderWindow(renderSystem, poolCode, device) : nullptr;
}

}  // namespace Zel
