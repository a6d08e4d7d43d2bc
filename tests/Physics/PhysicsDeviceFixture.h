// A physics world drawn on the software device: the device sits in a render system that the scene
// manager knows, in a window large enough to look at, and records the device's state at each
// user-pointer draw. A camera of the scene manager looks at the origin from above and aside
// (the world is z-up).
#pragma once

#include <vector>

#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "PhysicsFixture.h"
#include "Pipeline/RenderSystem.h"
#include "Device/d3d9/RenderStateCache.h"
#include "tests/Device/d3d9/DeviceFixture.h"

namespace ZelTest {

// What the device held when a draw reached it.
struct RecordedDraw {
    // True only for draws that came through DrawIndexedPrimitiveUP; the device test expects
    // exactly the last draw (the cloth's wireframe) to have it.
    bool indexed = false;
    // Primitive and count are stored as the caller passed them, so count is a number of
    // primitives, not vertices (18 triangles for the cloth).
    std::uint32_t primitive = 0;
    std::uint32_t count = 0;
    DWORD fvf = 0;
    // The raw device render state; lightingFlag below is the wrapper's own flag, and the two are
    // set by separate calls, so both are recorded and checked.
    DWORD lighting = 0;
    DWORD cull = 0;
    DWORD fill = 0;
    bool lightingFlag = false;
    bool shaders = false;  // either shader bound
    bool texture = false;  // stage 0
    // The matrices are read through the wrapper's getters, while the render states and bindings
    // come from the software device's state.
    float world[16] = {};
    float view[16] = {};
    float projection[16] = {};
};

// Each user-pointer draw is recorded and then forwarded to the base class, so the software device
// still does the drawing.
class RecordingDevice : public Zel::RenderDeviceD3D9 {
public:
    void DrawPrimitiveUP(std::uint32_t primitive, std::uint32_t count, const void* vertices,
                         std::uint32_t stride) override {
        // The snapshot is taken before forwarding, so it holds the state set up for this draw,
        // whatever the base draw does afterwards.
        Record(false, primitive, count);
        RenderDeviceD3D9::DrawPrimitiveUP(primitive, count, vertices, stride);
    }
    void DrawIndexedPrimitiveUP(std::uint32_t primitive, std::uint32_t minIndex,
                                std::uint32_t vertexCount, std::uint32_t count, const void* indices,
                                std::uint32_t indexSize, const void* vertices,
                                std::uint32_t stride) override {
        Record(true, primitive, count);
        RenderDeviceD3D9::DrawIndexedPrimitiveUP(primitive, minIndex, vertexCount, count, indices,
                                                 indexSize, vertices, stride);
    }

    std::vector<RecordedDraw> draws;

private:
    // Reads the software device behind the D3D interface directly, rather than going through the
    // state cache, so the record shows what the device itself holds.
    void Record(bool indexed, std::uint32_t primitive, std::uint32_t count) {
        const SoftDeviceState& s = SoftDevice9::From(GetD3DDevice())->State();
        RecordedDraw d;
        d.indexed = indexed;
        d.primitive = primitive;
        d.count = count;
        d.fvf = s.fvf;
        d.lighting = s.renderStates[D3DRS_LIGHTING];
        d.cull = s.renderStates[D3DRS_CULLMODE];
        d.fill = s.renderStates[D3DRS_FILLMODE];
        d.lightingFlag = IsLightingEnabled();
        d.shaders = s.vertexShader.Get() != nullptr || s.pixelShader.Get() != nullptr;
        d.texture = s.textures[0].Get() != nullptr;
        GetWorldMatrix(d.world);
        GetViewMatrix(d.view);
        GetProjectionMatrix(d.projection);
        draws.push_back(d);
    }
};

// Replaces the base fixture's window and device with a sized window and a RecordingDevice,
// installs that device in a render system the scene manager uses, and gives the scene manager a
// camera.
class PhysicsDeviceTest : public PhysicsTestOn<DeviceTest> {
protected:
    static constexpr UINT kFrameWidth = 320;
    static constexpr UINT kFrameHeight = 240;

    void SetUp() override {
        PhysicsTestOn<DeviceTest>::SetUp();
        // The base SetUp's window is swapped for one of kFrameWidth by kFrameHeight so the window,
        // the display settings and the camera's aspect ratio (320 / 240 ≈ 1.333) agree.
        DestroyWindow(window_);
        window_ = Win32Window::Create(kFrameWidth, kFrameHeight);
        ASSERT_NE(window_, nullptr);
        Zel::DisplaySettings settings = Settings();
        settings.width = kFrameWidth;
        settings.height = kFrameHeight;
        // device_ owns the device; recorder_ is a borrowed pointer that stays valid only while
        // device_ holds it.
        auto device = std::make_unique<RecordingDevice>();
        recorder_ = device.get();
        device_ = std::move(device);
        ASSERT_TRUE(device_->Init(settings));
        device_->ReportCaps(*G()->GetDeviceCaps(), settings);

        // Order: the device goes into the render system, the system into the scene manager, then
        // the camera is made, aimed, updated and set as the render camera.
        system_.SetRenderDevice(device_.get());
        Scene()->SetRenderSystem(&system_);
        camera_ = Scene()->CreateCamera();
        const float eye[3] = {3.0f, -3.2f, 2.4f}, target[3] = {0.6f, 0.0f, 0.3f}, up[3] = {0, 0, 1};
        camera_->LookAt(eye, target, up);
        camera_->SetFOV(45.0f);
        camera_->SetAspectRatio(float(kFrameWidth) / kFrameHeight);
        camera_->Update(nullptr, 0.0f, 1);
        Scene()->SetRenderCamera(camera_);
    }
    // The camera and render system are unhooked from the scene manager, and the device from
    // system_, before the base TearDown releases the device, so the scene manager keeps no pointer
    // into this fixture.
    void TearDown() override {
        Scene()->SetRenderCamera(nullptr);
        Scene()->SetRenderSystem(nullptr);
        system_.SetRenderDevice(nullptr);
        PhysicsTestOn<DeviceTest>::TearDown();
    }

    Zel::SceneManager* Scene() { return G()->GetSceneManager(); }
    // The device's state cache; the tests bind shaders and textures through it and read them back
    // from it.
    Zel::RenderStateCache& Cache() { return Device().GetStateCache(); }

    Zel::RenderSystem system_;
    RecordingDevice* recorder_ = nullptr;
    Zel::Camera* camera_ = nullptr;
};

}  // namespace ZelTest
