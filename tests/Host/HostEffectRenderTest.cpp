// The effect render object a host gets from GetEffRender, and the root interface's small answers
// about what the device and the scene are set to: models made and pushed through the effect
// render draw in the host's frame without the push switch, the capability level follows the
// texture scale level, and the physics switch reads back as the host set it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class HostEffectRenderTest : public OpenWindowTest {
protected:
    std::string Cube() { return ZelDemo::HostModelName("models/textured_cube.dm3"); }
    // The draw calls one frame of one pipe filled by push() takes.
    unsigned long long DrawsOf(const std::function<void()>& push) {
        const ULONGLONG before = DrawCalls();
        PipeFrame(push);
        return DrawCalls() - before;
    }
};

// The effect render's models are ordinary models, and its PushRenderable draws them in the host's
// frame (the effect render begins no frame of its own). A plain model is drawn only while the
// renderer's push switch is on, whichever render object pushes it.
TEST_F(HostEffectRenderTest, TheEffectRenderPushesIntoTheHostsFrame) {
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    constexpr std::uint32_t kPushSwitch = 18;

    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ZelI::IModel* models[] = {eff->CreateModel(Cube().c_str(), 0),
                              eff->CreateModel(Cube().c_str(), local, 0, 0),
                              Render()->CreateModelByName(Cube().c_str())};
    for (ZelI::IModel* model : models) {
        ASSERT_NE(model, nullptr);
        EXPECT_GE(model->GetMaterialCount(), 1u);
    }
    G()->GetConfigManager()->SetValue(kPushSwitch, 1);
    const auto draws = DrawsOf([&] { Render()->PushRenderable(models[2]); });
    EXPECT_GT(draws, 0u);
    EXPECT_EQ(DrawsOf([&] { eff->PushRenderable(models[0]); }), draws);
    G()->GetConfigManager()->SetValue(kPushSwitch, 0);
    EXPECT_EQ(DrawsOf([&] { Render()->PushRenderable(models[2]); }), 0u) << "switch off";
    EXPECT_EQ(DrawsOf([&] { eff->PushRenderable(models[0]); }), 0u) << "switch off";
    G()->GetConfigManager()->SetValue(kPushSwitch, 1);
    // Outside a begun frame of the host's, nothing is pushed.
    eff->PushRenderable(models[1]);
    EXPECT_EQ(DrawsOf([] {}), 0u);
    for (ZelI::IModel* model : models) model->Release();
}

// The capability level: full shaders on the software device, the reduced path while textures are
// scaled down.
TEST_F(HostEffectRenderTest, TheCapabilityLevelFollowsTheTextureScaleLevel) {
    EXPECT_EQ(Render()->GetCapsLevel(), 0);
    Render()->SetTextureScaleLevel(1);
    EXPECT_EQ(Render()->GetCapsLevel(), 1);
    Render()->SetTextureScaleLevel(0);
    EXPECT_EQ(Render()->GetCapsLevel(), 0);
}

// Only 1 switches physics on; the answer follows the last value set.
TEST_F(HostEffectRenderTest, ThePhysicsSwitchReadsBackAsSet) {
    struct Case {
        int value;
        bool on;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{1, true}, Case{2, false}}) {
        Render()->SetPhysicsEnabled(c.value);
        EXPECT_EQ(Render()->IsPhysicsEnabled(), c.on) << c.value;
    }
}

// The effect render keeps no window of its own: the window's mode and size read or changed
// through it are the host's window's, as through the first render object.
TEST_F(HostEffectRenderTest, TheWindowsModeAndSizeThroughTheEffectRenderAreTheWindows) {
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    EXPECT_TRUE(Render()->IsWindowed());
    EXPECT_EQ(eff->IsWindowed(), Render()->IsWindowed());
    ZelI::RenderWindowParams made, seen;
    made.width = seen.width = 1;
    Render()->GetCreateParams(&made);
    eff->GetCreateParams(&seen);
    EXPECT_EQ(seen.width, made.width);
    EXPECT_EQ(seen.height, made.height);

    struct Row {
        const char* what;
        std::function<void(ZelI::IRender&)> change;
        int width, height;
    };
    const Row rows[] = {
        {"ResizeWindow", [](ZelI::IRender& r) { EXPECT_EQ(r.ResizeWindow(40, 30), 1); }, 40, 30},
        {"ResizeWindowForEditor",
         [](ZelI::IRender& r) { EXPECT_EQ(r.ResizeWindowForEditor(48, 36, 0), 1); }, 48, 36},
        {"ResizeWindowAll",
         [](ZelI::IRender& r) { EXPECT_EQ(r.ResizeWindowAll(56, 42, 0, 0, 0, 0, 0), 1); }, 56, 42},
        {"SetDisplayMode",
         [](ZelI::IRender& r) {
             ZelI::RenderWindowParams params;
             params.width = 64;
             params.height = 40;
             r.SetDisplayMode(&params);
         },
         64, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change(*eff);
        int width = 0, height = 0;
        Render()->GetBackBufferSize(&width, &height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        EXPECT_EQ(eff->IsWindowed(), Render()->IsWindowed());
    }
}

}  // namespace
}  // namespace ZelTest
