// What a host chose before the device was lost holds after the reset: the window its frames go
// to, the wireframe fill and the render-state presets.
#include <gtest/gtest.h>

#include <memory>

#include "Interface/IProxyFactory.h"
#include "Interface/IRenderProxy.h"
#include "Interface/IRenderWndProxy.h"
#include "Interface/ZelEngine.h"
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
    struct FactoryDeleter {
        void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
    };
    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory(CreateIProxyFactory());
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

}  // namespace
}  // namespace ZelTest
