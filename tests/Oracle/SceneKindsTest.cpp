// New kinds in the generated scenes' company: what a host draws beside them keeps to the frame it
// brackets. The stylised look keeps the models added to it when the host resets the motion blur
// (a settings change that lets the look's targets go) before closing the bracket.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Pipeline/ColorStylizedRenderer.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class SceneKindsTest : public OracleSceneTest {};

TEST_F(SceneKindsTest, AStylisedModelIsDrawnWhenTheMotionBlurIsResetInsideTheBracket) {
    ZelI::ColorStylizedRenderer& stylized = System()->GetColorStylizedRenderer();
    ASSERT_TRUE(System()->GetColorStylizedRenderer().IsEnabled());
    const float at[3] = {0, 0, 0}, sunAt[3] = {0, 5, 5};
    ZelI::IModel* cube = MakeCube(false, at);
    ZelI::ILight* sun = MakePointLight(sunAt, 50.0f);
    ASSERT_TRUE(cube && sun);
    OracleView v;
    v.eye[0] = 3.0f;
    v.eye[1] = 3.0f;
    v.eye[2] = 5.0f;
    ApplyView(v);
    struct Row {
        const char* when;
        bool reset;
    } const rows[] = {{"nothing reset", false}, {"the motion blur reset before End", true}};
    std::vector<std::uint32_t> frames[2];
    for (std::size_t i = 0; i < 2; ++i) {
        Render()->FrameBegin();
        Render()->Clear();
        stylized.Begin(sun);
        stylized.AddModel(cube);
        if (rows[i].reset)
            Render()->ResetMotionBlur();
        stylized.End();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        frames[i] = ViewPixels(v);
        int drawn = 0;
        for (std::uint32_t p : frames[i]) drawn += p != 0xff000000u;
        EXPECT_GT(drawn, 100) << rows[i].when;
    }
    EXPECT_EQ(frames[0], frames[1]);
    cube->Release();
    sun->Release();
}

}  // namespace
}  // namespace ZelTest
