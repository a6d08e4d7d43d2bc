// The frame's full-screen targets as the host changes the window's size: by a display mode, or
// from a tool's listener on the render targets' create list, told while the host resizes the
// window and the targets are made again, that resizes or resets the window itself. The host's
// last size is what holds: the targets match the back buffer, and no target made for a size
// that was overtaken is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Pipeline/ColorStylizedRenderer.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

class FullScreenTargetsAcrossResizeTest : public ToolFactoryTest {
protected:
    // The frame's full-screen targets are all there, at the back buffer's size.
    void ExpectFullScreenTargetsAtTheBackBuffersSize() {
        int width = 0, height = 0;
        Render()->GetBackBufferSize(&width, &height);
        const Zel::ColorStylizedRenderer& stylized = System()->GetColorStylizedRenderer();
        for (std::uint32_t i = 0; i < Zel::ColorStylizedRenderer::kTargetCount; ++i) {
            const auto index = static_cast<Zel::ColorStylizedRenderer::TargetIndex>(i);
            const Zel::RenderTarget* target = stylized.GetTarget(index);
            ASSERT_NE(target, nullptr) << "target " << i;
            EXPECT_EQ(target->GetWidth(), width) << "target " << i;
            EXPECT_EQ(target->GetHeight(), height) << "target " << i;
        }
    }
};

// A display mode of another size than the window's: the full-screen targets follow it.
TEST_F(FullScreenTargetsAcrossResizeTest, ADisplayModeOfANewSizeRemakesTheTargetsAtIt) {
    ASSERT_TRUE(System()->GetColorStylizedRenderer().IsEnabled());
    ASSERT_EQ(Render()->ResizeWindow(72, 56), 1);
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    Render()->SetDisplayMode(&params);
    int width = 0, height = 0;
    Render()->GetBackBufferSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    ExpectFullScreenTargetsAtTheBackBuffersSize();
}

// The listener's call, made while the host's resize makes the first target.
TEST_F(FullScreenTargetsAcrossResizeTest, TheLastSizeHoldsAndNoTargetIsLeftBehind) {
    ZelI::IGlobalEnvironment* env = Env();
    ZelI::IResMngProxy* targets = env->GetRenderTargetManager();
    ASSERT_NE(targets, nullptr);
    const auto targetCount = [targets] {
        ZelI::IResList* list = targets->GetResList();
        return list ? list->GetCount() : 0u;
    };
    auto calls = DeviceResets();
    calls.insert(calls.begin(), {"resize the window", [this] { Render()->ResizeWindow(80, 60); }});
    ASSERT_TRUE(System()->GetColorStylizedRenderer().IsEnabled());
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        ASSERT_EQ(Render()->ResizeWindow(64, 48), 1);
        const std::uint32_t before = targetCount();
        const std::uint32_t slot = targets->AddCreateListener(RunArmedOnceForResource);
        std::function<void()> armed = call;
        g_armedAction = &armed;
        EXPECT_EQ(Render()->ResizeWindow(72, 56), 1);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        targets->RemoveCreateListener(slot);

        ExpectFullScreenTargetsAtTheBackBuffersSize();
        EXPECT_EQ(targetCount(), before);
    }
}

}  // namespace
}  // namespace ZelTest
