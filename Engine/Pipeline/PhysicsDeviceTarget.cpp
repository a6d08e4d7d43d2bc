/*
 * Visualised physics is drawn straight onto the scene's Direct3D 9 device through one shared
 * target. Begin finds the device, saves the FVF, lighting, shaders, texture 0 and the three
 * matrices, then sets untextured, unlit drawing with identity world and the camera's view and
 * projection. Draw sends coloured points or lines and DrawWireframe sends indexed triangles in
 * wireframe, and End puts back what Begin saved. Draw, DrawWireframe and End use the device
 * without checking it, so they belong only between a Begin that answered true and its End.
 */
#include "Pipeline/PhysicsDeviceTarget.h"

#include "Core/Globals.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderCodes.h"
#include "Device/RenderDevice.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Device/d3d9/RenderStateCache.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/MathUtil.h"

namespace Zel {

namespace {

// Three position floats and a DWORD colour: 16 bytes a vertex.
constexpr DWORD kPointFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;               // PhysicsDebugVertex
// Position, normal and one 2-float texture coordinate: 32 bytes a vertex.
constexpr DWORD kClothFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // cloth receive records

template <class T>
T* Hold(T* object) {
    // A reference is taken so the saved object stays alive while something else is bound in its
    // place.
    if (object != nullptr) {
        object->AddRef();
    }
    return object;
}

template <class T>
void Drop(T*& object) {
    // Releases the reference Hold took and nulls the pointer, so a later End does not release it
    // twice.
    if (object != nullptr) {
        object->Release();
    }
    object = nullptr;
}

// The Direct3D 9 device of the scene manager's render system, set up for untextured,
// unlit, unshaded drawing in world space seen through the current camera. Everything Begin and
// DrawWireframe change goes back in End (the cache holds no references, so the saved shaders and
// texture are held here until they are bound again).
class DeviceTarget final : public PhysicsDebugTarget {
public:
    bool Begin() override {
        SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        IRenderSystem* system = scene != nullptr ? scene->GetRenderSystem() : nullptr;
        device_ = system != nullptr ? dynamic_cast<RenderDeviceD3D9*>(system->GetRenderDevice())
                                    : nullptr;
        if (device_ == nullptr || device_->GetD3DDevice() == nullptr) {
            // A failed Begin leaves no device behind.
            device_ = nullptr;
            return false;
        }
        RenderStateCache& cache = device_->GetStateCache();
        fvf_ = cache.GetFVF();
        // The device's own lighting flag and the cached render state are saved separately, because
        // both are changed below.
        lightingFlag_ = device_->IsLightingEnabled();
        lightingState_ = cache.GetRenderState(D3DRS_LIGHTING);
        vertexShader_ = Hold(cache.GetVertexShader());
        pixelShader_ = Hold(cache.GetPixelShader());
        texture_ = Hold(cache.GetTexture(0));
        device_->GetWorldMatrix(world_);
        device_->GetViewMatrix(view_);
        device_->GetProjectionMatrix(projection_);

        device_->SetLightingEnabled(false);
        cache.SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->UnbindShaders();
        device_->SetFVF(kPointFvf);
        cache.SetTexture(0, nullptr);
        // Vertices arrive in world space.
        device_->SetWorldMatrix(IdentityMatrix());
        // The frame's camera; before the frame has picked one, the main camera.
        const Camera* camera = scene->GetCurrentCamera();
        if (camera == nullptr) {
            camera = scene->GetMainCamera();
        }
        // Without any camera, the view and projection stay as they were.
        if (camera != nullptr) {
            device_->SetViewMatrix(camera->GetViewMatrix()->m);
            device_->SetProjectionMatrix(camera->GetProjectionMatrix()->m);
        }
        return true;
    }
    void Draw(std::uint32_t primitive, std::uint32_t count, const void* vertices,
              std::uint32_t stride) override {
        device_->DrawPrimitiveUP(primitive, count, vertices, stride);
    }
    void DrawWireframe(std::uint32_t vertexCount, std::uint32_t triangleCount,
                       const std::uint32_t* indices, const void* vertices,
                       std::uint32_t stride) override {
        RenderStateCache& cache = device_->GetStateCache();
        // Cull and fill mode are saved only around this call, because DrawWireframe changes them
        // and End does not restore them.
        const DWORD cull = cache.GetRenderState(D3DRS_CULLMODE);
        const DWORD fill = cache.GetRenderState(D3DRS_FILLMODE);
        // Both windings are drawn, so triangles facing away from the camera still show.
        device_->SetCullMode(CULL_NONE);
        cache.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        // The cloth FVF stays set after this call until End restores the saved one.
        device_->SetFVF(kClothFvf);
        device_->DrawIndexedPrimitiveUP(PT_TRIANGLE_LIST, 0, vertexCount, triangleCount, indices,
                                        IS_32BIT, vertices, stride);
        cache.SetRenderState(D3DRS_FILLMODE, fill);
        cache.SetRenderState(D3DRS_CULLMODE, cull);
    }
    void End() override {
        RenderStateCache& cache = device_->GetStateCache();
        device_->SetFVF(fvf_);
        device_->SetLightingEnabled(lightingFlag_);
        cache.SetRenderState(D3DRS_LIGHTING, lightingState_);
        // The saved objects are rebound first and released after, so the references held since
        // Begin cover the rebinding.
        cache.SetVertexShader(vertexShader_);
        cache.SetPixelShader(pixelShader_);
        cache.SetTexture(0, texture_);
        Drop(vertexShader_);
        Drop(pixelShader_);
        Drop(texture_);
        device_->SetWorldMatrix(world_);
        device_->SetViewMatrix(view_);
        device_->SetProjectionMatrix(projection_);
        // Cleared so the target holds no device between frames.
        device_ = nullptr;
    }

private:
    RenderDeviceD3D9* device_ = nullptr;
    DWORD fvf_ = 0;
    bool lightingFlag_ = false;
    DWORD lightingState_ = 0;
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
    IDirect3DBaseTexture9* texture_ = nullptr;
    float world_[16] = {};
    float view_[16] = {};
    float projection_[16] = {};
};

}  // namespace

PhysicsDebugTarget& PhysicsDeviceTarget() {
    // One target for the whole process, shared by every caller.
    static DeviceTarget target;
    return target;
}

}  // namespace Zel
