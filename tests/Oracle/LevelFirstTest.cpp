// Models a host makes once its level is drawn join the level's cells; culling still changes no
// picture: for every generated scene with a level, made and drawn before its models, a frame
// drawn with every culling switch on equals the frame drawn with both off, wherever the host
// moved the level before or after the models came.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class LevelFirstTest : public OracleSceneTest {
protected:
    // The level (and the second one) made, moved and drawn first; then the models. The first
    // level stands where it was built until the models came when movedLater is set.
    Made MakeLevelFirst(const OracleCase& c, bool movedLater) {
        OracleCase levels = c;
        levels.objects.clear();
        if (movedLater)
            std::fill_n(levels.levelAt, 3, 0.0f);
        Made made = MakeObjects(levels);
        ApplyView(c.earlier);
        DrawFrame(made);
        OracleCase models = c;
        models.level = models.secondLevel = false;
        Made later = MakeObjects(models);
        made.models = later.models;
        return made;
    }
    // Pixels that differ between the culled and the unculled frame of the case.
    int Differences(const OracleCase& c, bool movedLater) {
        SetCulling(true);
        Made made = MakeLevelFirst(c, movedLater);
        DrawFrame(made);
        MoveObjects(c, made);
        if (movedLater && made.level)
            made.level->SetPosition(c.levelAt);
        ApplyView(c.view);
        DrawFrame(made);
        // A level's cull shows or hides the models in its cells for the next frame's pushes.
        SetCulling(false);
        DrawFrame(made);
        DrawFrame(made);
        const std::vector<std::uint32_t> whole = ViewPixels(c.view);
        SetCulling(true);
        DrawFrame(made);
        DrawFrame(made);
        const std::vector<std::uint32_t> culled = ViewPixels(c.view);
        Release(made);
        int differ = 0;
        for (std::size_t i = 0; i < whole.size() && i < culled.size(); ++i)
            differ += whole[i] != culled[i];
        return differ;
    }
};

TEST_F(LevelFirstTest, ModelsMadeAfterTheLevelDrawTheSameCulledAndUnculled) {
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(40)) {
        OracleCase c = RandomCase(seed);
        c.level = true;
        const bool movedLater = seed % 2 == 0;
        if (Differences(c, movedLater) == 0)
            continue;
        const OracleCase smallest = Shrink(c, [&](const OracleCase& s) {
            return s.level && Differences(s, movedLater) > 0;
        });
        ADD_FAILURE() << Differences(smallest, movedLater)
                      << " pixels differ between the culled and the unculled frame of\n"
                      << smallest.Describe()
                      << (movedLater ? "  the level moved there once the models came\n" : "");
        if (++failed == 5)
            break;
    }
    SetCulling(true);
}

// A model the host makes inside a frame, while its moved level is the frame's level, joins the
// level's cells: culled or not, it draws where it stands.
TEST_F(LevelFirstTest, AModelMadeInsideTheFrameOfAMovedLevelDrawsTheSameCulledAndUnculled) {
    struct Row {
        const char* what;
        float levelAt[3], modelAt[3];
    };
    const Row rows[] = {
        {"level where it was built", {0, 0, 0}, {0, 0, 0}},
        {"level moved aside", {40, 0, 0}, {0, 0, 0}},
        {"level moved behind the camera", {0, 0, 30}, {3, 1, 0}},
    };
    for (const Row& row : rows) {
        OracleCase c;
        c.level = true;
        std::copy_n(row.levelAt, 3, c.levelAt);
        const float eye[3] = {row.modelAt[0], row.modelAt[1], row.modelAt[2] + 10.0f};
        std::copy_n(eye, 3, c.view.eye);
        std::copy_n(row.modelAt, 3, c.view.at);
        SetCulling(true);
        Made made = MakeObjects(c);
        ApplyView(c.view);
        DrawFrame(made);
        ZelI::IModel* model = nullptr;
        PipeFrame([&] { Render()->PushNodeWithCamera(made.level); }, nullptr, [&] {
            model = Render()->CreateModel(kOneCube, 0);
            if (model)
                model->SetPosition(row.modelAt);
        });
        ASSERT_NE(model, nullptr) << row.what;
        made.models.push_back(model);
        std::vector<std::uint32_t> frames[2];
        for (bool culled : {false, true}) {
            SetCulling(culled);
            // A level's cull shows or hides the models in its cells for the next frame's pushes.
            DrawFrame(made);
            DrawFrame(made);
            frames[culled] = ViewPixels(c.view);
        }
        int differ = 0, lit = 0;
        for (std::size_t i = 0; i < frames[0].size() && i < frames[1].size(); ++i) {
            differ += frames[0][i] != frames[1][i];
            lit += (frames[0][i] & 0xFFFFFFu) != 0;
        }
        EXPECT_GT(lit, 0) << row.what;
        EXPECT_EQ(differ, 0) << row.what;
        Release(made);
    }
    SetCulling(true);
}

}  // namespace
}  // namespace ZelTest
