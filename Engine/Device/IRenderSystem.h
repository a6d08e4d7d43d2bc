// What the layers under the frame pipeline ask of the render system: the device it draws with,
// the shader compiler and constant filler, the draw of one render operation, the bound targets and
// viewport, the lights, fog and ambient colour of the draw, device loss, the debug draws and the
// windows. The frame pipeline's RenderSystem is the one implementation; the scene holds it through
// this interface and has it made by the maker the host installs. Host thread only.
#pragma once

#include <cstdint>

#include "Device/ViewportRect.h"

namespace Zel {

class GpuProgram;
class IZelShaderCompiler;
class IZelShaderConstFiller;
class Light;
struct DeviceLight;
class Material;
class Pass;
class RenderDevice;
class RenderTarget;
class RenderWindow;
class ShaderParamTable;
class SceneManager;
class TextureBase;
struct DisplaySettings;
struct RenderOperation;

class IRenderSystem {
public:
    virtual ~IRenderSystem() = default;

    // ---- Start-up and shutdown (see RenderSystem)
    virtual bool Init(const DisplaySettings& settings) = 0;
    virtual void Destroy() = 0;
    virtual void ReleaseResources() = 0;
    virtual void PurgeUnusedResources() = 0;

    // ---- The device and the shader objects
    virtual RenderDevice* GetRenderDevice() const = 0;
    virtual IZelShaderCompiler* SetShaderCompiler(IZelShaderCompiler* compiler) = 0;
    virtual IZelShaderCompiler* GetShaderCompiler() const = 0;
    virtual IZelShaderConstFiller* SetShaderConstFiller(IZelShaderConstFiller* filler) = 0;
    virtual IZelShaderConstFiller* GetShaderConstFiller() const = 0;
    virtual std::uint32_t GetAnisotropy() const = 0;

    // ---- Windows
    virtual void SetActiveRenderWindow(RenderWindow* window) = 0;
    virtual RenderWindow* GetActiveRenderWindow() const = 0;
    virtual void RemoveRenderWindow(RenderWindow* window) = 0;

    // ---- Device loss: 0 usable, 1 lost, 2 lost and ready to reset
    virtual std::uint32_t GetDeviceState() const = 0;
    virtual bool IsDeviceLost() const = 0;
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
    // Device objects a reset must make again that no resource manager knows.
    using RecreateHook = void (*)(void* object);
    virtual void AddRecreateHook(RecreateHook hook, void* object) = 0;
    virtual void RemoveRecreateHook(void* object) = 0;

    // ---- Matrices in the engine's column-vector layout (16 floats)
    virtual void MakeLookAtMatrix(const float* eye, const float* target, const float* up,
                                  float* out) const = 0;
    virtual void MakePerspectiveMatrix(float fovDegrees, float aspect, float nearClip,
                                       float farClip, float* out) const = 0;

    // ---- State of the draw
    virtual void ApplyFog() = 0;
    virtual void DisableFog() = 0;
    virtual void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height) = 0;
    virtual const ViewportRect& GetViewport() const = 0;
    // The light of the draws that follow (null: none); state, when given, is the light as the
    // frame filed it, which the device draws with instead of the light as it is now.
    virtual void SetLight(const Light* light, const DeviceLight* state = nullptr) = 0;
    virtual const float* GetAmbientColor() const = 0;
    virtual void SetAmbientColor(float r, float g, float b, float a) = 0;
    virtual std::uint32_t GetPipelineSlot() const = 0;
    virtual void SetPipelineSlot(std::uint32_t slot) = 0;
    virtual TextureBase* GetRenderImage(std::uint32_t index) const = 0;
    virtual RenderTarget* GetRenderTarget(std::uint32_t index) const = 0;
    virtual void SetRenderTarget(std::uint32_t index, RenderTarget* target) = 0;
    virtual RenderTarget* GetDepthStencilSurface() const = 0;
    virtual void SetDepthStencilSurface(RenderTarget* target) = 0;
    virtual void Clear(std::uint32_t flags, const float* rgba, float depth,
                       std::uint32_t stencil) = 0;

    // ---- The draw path
    virtual std::uint32_t ProcessRenderOperation(RenderOperation& operation) = 0;
    virtual std::uint32_t ProcessRenderOperationWithQuery(RenderOperation& operation,
                                                          std::uint32_t* pixels) = 0;
    // What a draw from memory hands the device: primitive, vertices with their format flags and
    // stride, and 16-bit indices (null: a non-indexed draw of vertexCount vertices).
    struct MemoryDraw {
        std::uint32_t primitiveType = 3;
        const void* vertices = nullptr;
        std::uint32_t vertexFlags = 1;
        std::uint32_t stride = 12;
        std::uint32_t vertexCount = 0;
        const std::uint16_t* indices = nullptr;
        std::uint32_t indexCount = 0;
        // Fixed-function path: stage 0 modulates the vertex colour by the operation's modulate
        // colour (geometry without colours of its own).
        bool modulateByColour = false;
        // Transforms the fixed-function path sets on the device (null: identity).
        const float* world = nullptr;
        const float* view = nullptr;
        const float* projection = nullptr;
    };
    virtual std::uint32_t ProcessRenderOperation(RenderOperation& operation, GpuProgram* program,
                                                 const MemoryDraw& draw) = 0;

    // ---- Debug draws
    virtual bool DrawFullScreenPass(Material* material, std::uint32_t width,
                                    std::uint32_t height) = 0;
    virtual void DrawAABB(const float* minimum, const float* maximum, const float* colour) = 0;
    virtual void DrawDebugBox(const float* corners, const float* colour) = 0;
    virtual void DrawWireFrame(const float* from, const float* to, const float* colour) = 0;
    virtual void DrawSimple(const float* points, const float* colour) = 0;
};

// Makes the render system of a scene (not initialised); installed by the layer that builds the
// frame pipeline. Null while none is installed.
using RenderSystemMaker = IRenderSystem* (*)(SceneManager* owner);

}  // namespace Zel
