// What a host chose or made before the device was lost holds after the reset: the window its
// frames go to and its size, the wireframe fill, the render-state presets, the host's targets and
// textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRenderProxy.h"
#include "Interface/IRenderWndProxy.h"
#include "Interface/ZelEngine.h"
#include "Device/RenderWindow.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class DeviceResetHostTest : public OpenWindowTest {
protected:
    // Loses the device for one refused frame; the next frame resets it and draws.
    void LoseAndReset() {
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        ASSERT_FALSE(Render()->IsFrameBegan());
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    }
    DWORD DeviceState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        Soft()->GetRenderState(state, &value);
        return value;
    }
};

TEST_F(DeviceResetHostTest, FramesGoOnToTheWindowThatWasActiveBeforeTheLoss) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    const HWND extraHandle = Win32Window::Create(32, 24);
    std::unique_ptr<ZelI::IRenderWndProxy> extra(
        factory->GetRenderProxy()->CreateWindow(extraHandle, 32, 24));
    ASSERT_NE(extra, nullptr);
    std::shared_ptr<Win32Window> main = Window(), other = Win32Window::Find(extraHandle);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(other, nullptr);
    ClearedFrame(0.0f, 1.0f, 0.0f);
    ASSERT_EQ(main->PresentCount(), 1u);

    LoseAndReset();
    ClearedFrame(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Render()->IsFrameBegan());
    EXPECT_EQ(main->PresentCount(), 2u);
    EXPECT_EQ(main->Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(other->PresentCount(), 0u);
}

TEST_F(DeviceResetHostTest, WireframeAndPresetsHoldAcrossAReset) {
    const struct {
        const char* what;
        void (*choose)(ZelI::IRender&);
        DWORD fill, colourWrite, depthWrite, blend;
    } cases[] = {
        {"wireframe", [](ZelI::IRender& r) { r.SetWireframe(); }, D3DFILL_WIREFRAME, 0xF, TRUE,
         FALSE},
        {"preset 1", [](ZelI::IRender& r) { r.SetRenderStatePreset(1); }, D3DFILL_SOLID, 0x8,
         FALSE, TRUE},
        {"preset 2", [](ZelI::IRender& r) { r.SetRenderStatePreset(2); }, D3DFILL_SOLID, 0x7,
         TRUE, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->SetSolid();
        Render()->SetRenderStatePreset(0);
        c.choose(*Render());
        LoseAndReset();
        ClearedFrame(0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(Render()->IsFrameBegan());
        EXPECT_EQ(DeviceState(D3DRS_FILLMODE), c.fill);
        EXPECT_EQ(DeviceState(D3DRS_COLORWRITEENABLE), c.colourWrite);
        EXPECT_EQ(DeviceState(D3DRS_ZWRITEENABLE), c.depthWrite);
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), c.blend);
    }
    // A preset still locks what it fixes: a pass asking for full colour writes is refused.
    Render()->SetRenderStatePreset(2);
    LoseAndReset();
    ClearedFrame(0.0f, 0.0f, 1.0f);
    System()->GetRenderDevice()->SetColorWriteMask(true, true, true, true);
    EXPECT_EQ(DeviceState(D3DRS_COLORWRITEENABLE), 0x7u);
    Render()->SetRenderStatePreset(0);
    Render()->SetSolid();
}

// What the host made or chose before a loss draws again after the reset: a resized window keeps
// its size, and a host target is drawn into and read back.
TEST_F(DeviceResetHostTest, AResizedWindowAndAHostTargetWorkAfterAReset) {
    ASSERT_EQ(Render()->ResizeWindow(32, 24), 1);
    int width = 16, height = 8;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    int texWidth = 8, texHeight = 8;
    ZelI::ITexture* dynamic = Render()->CreateClientTexture(&texWidth, &texHeight, 0, 1);
    ASSERT_NE(dynamic, nullptr);
    LoseAndReset();
    ClearedFrame(1.0f, 0.0f, 0.0f);
    std::int32_t texPitch = 0;
    EXPECT_NE(dynamic->Lock(0, &texPitch), nullptr);
    dynamic->Unlock();
    dynamic->Release();
    ASSERT_TRUE(Render()->IsFrameBegan());
    int w = 0, h = 0;
    Render()->GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(System()->GetActiveRenderWindow()->GetWidth(), 32u);
    EXPECT_EQ(Window()->Pixel(31, 23), 0xFFFF0000u);

    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    Render()->SetClearColor(green);
    Render()->FrameBegin();
    target->BeginRendering(0);
    Render()->Clear();
    target->EndRendering();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    std::int32_t pitch = 0;
    const auto* bits = static_cast<const std::uint32_t*>(target->Lock(0, &pitch));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0] & 0xFFFFFFu, 0x00FF00u);
    target->Unlock();
    target->Release();
}

// A lit model that a host draws only through its light's pipe looks the same in every frame: its
// first light pass of each frame is a first pass, not one added over what lies behind.
TEST_F(DeviceResetHostTest, AModelDrawnOnlyInALightPipeLooksTheSameEachFrame) {
    ZelI::IModel* cube = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
    ASSERT_NE(cube, nullptr);
    ZelI::ILight* sun = Render()->CreateLight(0);
    ASSERT_NE(sun, nullptr);
    const float from[3] = {-2.0f, 3.0f, 2.0f}, warm[4] = {0.9f, 0.8f, 0.6f, 1.0f};
    sun->SetPosition(from);
    sun->SetDiffuse(warm);
    const float eye[3] = {2.0f, 2.2f, 3.2f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    const float sky[4] = {0.2f, 0.3f, 0.45f, 1.0f};
    Render()->SetClearColor(sky);
    const auto frame = [&] {
        PipeFrame([&] { Render()->PushToPipe(cube); }, sun);
        return Window()->Frame();
    };
    const std::vector<DWORD> first = frame();
    ASSERT_NE(std::count(first.begin(), first.end(), first[0]),
              std::ptrdiff_t(first.size()));  // something of the cube is drawn
    const std::vector<DWORD> second = frame();
    ASSERT_EQ(second.size(), first.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
    EXPECT_EQ(differ, 0u);
    cube->Release();
    sun->Release();
}

// The viewport the host set holds through a reset that keeps the window's size: frames keep to it
// as GetViewport answers, whether the device was lost or the host set the display mode again.
TEST_F(DeviceResetHostTest, TheHostsViewportHoldsAcrossAResetOfTheSameSize) {
    const struct {
        const char* what;
        std::function<void()> reset;
    } cases[] = {
        {"lost and reset", [this] { LoseAndReset(); }},
        {"display mode of the same size",
         [this] {
             ZelI::RenderWindowParams params;
             params.width = 64;
             params.height = 48;
             Render()->SetDisplayMode(&params);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint16_t left[4] = {0, 0, 32, 48};
        ASSERT_EQ(Render()->SetViewport(left), 1);
        ClearedFrame(0.0f, 0.0f, 1.0f);
        ASSERT_EQ(Window()->Pixel(50, 20), 0xFF000000u);  // right of the viewport: not cleared
        c.reset();
        ClearedFrame(1.0f, 0.0f, 0.0f);
        ASSERT_TRUE(Render()->IsFrameBegan());
        std::uint16_t answered[4] = {};
        ASSERT_EQ(Render()->GetViewport(answered), 1);
        EXPECT_EQ(answered[2], 32);
        EXPECT_EQ(Window()->Pixel(10, 20), 0xFFFF0000u);
        EXPECT_NE(Window()->Pixel(50, 20), 0xFFFF0000u);
        const std::uint16_t whole[4] = {0, 0, 64, 48};
        Render()->SetViewport(whole);
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }
}

}  // namespace
}  // namespace ZelTest
