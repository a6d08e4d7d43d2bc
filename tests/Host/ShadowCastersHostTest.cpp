// Shadow casters as a host's frame gives them: what the shadow pass draws for the models the
// frame's pipe holds, on the data tree a host installs (no blob material library in it).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The window looks along the ground plane at a cube hanging above it, so that a blob on the
// ground under the cube shows below it.
class ShadowCastersHostTest : public OpenWindowTest {
protected:
    ShadowCastersHostTest() {
        SetView({.eye = {4.0f, 0.0f, 1.0f}, .at = {0.0f, 0.0f, 0.5f}, .up = {0.0f, 0.0f, 1.0f}});
        SetBackdrop(0.2f, 0.3f, 0.45f);
        Zel::GlobalConfigManager& config = *G()->GetConfigManager();
        shadowSwitch_ = config.GetValue(19);
        config.SetValue(19, 1);
    }
    ~ShadowCastersHostTest() override { G()->GetConfigManager()->SetValue(19, shadowSwitch_); }

    struct Drawn {
        unsigned long long shadowDraws = 0;
        std::vector<DWORD> frame;
    };
    // One frame: a new cube pushed and drawn, released by the host after its pipe drew it when
    // asked (else after the frame), then the shadow pass when asked. The draws of the shadow pass
    // and the frame.
    Drawn Frame(bool releaseInFrame, bool shadows) {
        ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
        EXPECT_NE(cube, nullptr);
        if (!cube)
            return {};
        const float at[3] = {0.0f, 0.0f, 1.5f};
        cube->SetPosition(at);
        Render()->FrameBegin();
        Render()->Clear();
        cube->UpdateFrame(0.0f);
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        if (releaseInFrame)
            cube->Release();
        Drawn drawn;
        const auto before = DrawCalls();
        if (shadows)
            Render()->RenderShadows(nullptr);
        drawn.shadowDraws = DrawCalls() - before;
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        if (!releaseInFrame)
            cube->Release();
        drawn.frame = Window()->Frame();
        return drawn;
    }

    // Pixels in which two frames differ.
    static int Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
        int count = a.size() == b.size() ? 0 : -1;
        for (std::size_t i = 0; count >= 0 && i < a.size(); ++i) count += a[i] != b[i];
        return count;
    }

    std::int32_t shadowSwitch_ = 0;
};

// Blob shadows, the quality a renderer starts with, draw with the default material when the data
// tree has no blob library: a held model's blob shows on the ground. A model the host released
// inside the frame is gone from the frame from then on: the shadow pass that follows draws
// nothing for it, in either shadow kind, and the frame looks as one without the pass.
TEST_F(ShadowCastersHostTest, AHeldModelCastsAndOneReleasedInTheFrameNoLonger) {
    struct Case {
        const char* what;
        int quality;
        bool heldShows;  // the held model's shadow changes the frame (the map has no receiver)
    };
    for (const Case& c : {Case{"blobs", 3, true}, Case{"the map", 1, false}}) {
        SCOPED_TRACE(c.what);
        Render()->SetShadowQuality(c.quality);
        const Drawn held = Frame(false, true);
        EXPECT_GT(held.shadowDraws, 0u) << "a held model casts";
        if (c.heldShows) {
            EXPECT_GT(Differing(held.frame, Frame(false, false).frame), 0) << "its shadow shows";
        }
        const Drawn released = Frame(true, true);
        EXPECT_EQ(released.shadowDraws, 0u);
        EXPECT_EQ(Differing(released.frame, Frame(true, false).frame), 0);
    }
}

}  // namespace
}  // namespace ZelTest
