// Pipes drawn together draw as pipes drawn apart: a frame whose pipes are all processed before
// one RenderPushedPipes draws them shows what the frame that draws each pipe before the next opens
// shows (a plain pipe and then a lamp's, pipes of two views, a particle run given between them,
// a level pushed with the camera into each), culled or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class PipesTogetherTest : public OracleSceneTest {
protected:
    // One frame of the pipes in order (null: a plain pipe, else that light's), push(p) filling
    // pipe p; between(p), when given, runs before pipe p opens and processed(p) once it is
    // processed. together: every pipe processed, then all drawn at once; else each drawn and
    // cleaned before the next opens. Answers the window's pixels.
    std::vector<std::uint32_t> Frame(const std::vector<ZelI::ILight*>& pipes, bool together,
                                     const std::function<void(int)>& push,
                                     const std::function<void(int)>& between = {},
                                     const std::function<void(int)>& processed = {}) {
        Render()->FrameBegin();
        Render()->Clear();
        for (std::size_t p = 0; p < pipes.size(); ++p) {
            if (between)
                between(int(p));
            Render()->PushNewPipe(pipes[p] ? 2 : 0, reinterpret_cast<std::intptr_t>(pipes[p]), 0, 0,
                                  0);
            push(int(p));
            Render()->ProcessCurrentPipe();
            if (processed)
                processed(int(p));
            if (!together || p + 1 == pipes.size()) {
                Render()->RenderPushedPipes();
                Render()->CleanPushedObjsAndSubModels();
            }
        }
        EndFrameAfterThePipes();
        return ViewPixels(OracleView{});
    }
    // The pixels that are not the backdrop's.
    static int Drawn(const std::vector<std::uint32_t>& pixels) {
        return int(std::count_if(pixels.begin(), pixels.end(),
                                 [&](std::uint32_t p) { return p != pixels.front(); }));
    }
};

// A plain pipe and then a lamp's, each holding a lit cube (and the glass cube in front of it), the
// lamp's ambient colour its own or the one the host gave it: drawn together, each pipe's pieces
// take the ambient colour of their own pipe, as when each pipe is drawn before the next.
TEST_F(PipesTogetherTest, APlainAndALampPipeDrawnTogetherDrawAsDrawnApart) {
    const float origin[3] = {}, front[3] = {0.0f, 1.0f, 2.5f};
    ZelI::IModel* cube = MakeCube(false, origin);
    ZelI::IModel* glass = MakeCube(true, front);
    ZelI::ILight* lamp = MakePointLight(front, 8.0f);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(lamp, nullptr);
    OracleView seen;
    seen.eye[2] = 6.0f;
    ApplyView(seen);
    const float reddish[4] = {0.3f, 0.1f, 0.1f, 1.0f};
    const struct {
        const char* what;
        bool glass;
        const float* ambient;  // the lamp's ambient colour when the host sets one
    } rows[] = {
        {"the lit cube", false, nullptr},
        {"the lit cube and the glass one", true, nullptr},
        {"both cubes, the lamp's ambient colour set by the host", true, reddish},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.ambient) {
            lamp->SetAmbient(row.ambient);
            lamp->Update();
        }
        const auto frame = [&](bool together) {
            return Frame({nullptr, lamp}, together, [&](int) {
                Render()->PushToPipe(cube);
                if (row.glass)
                    Render()->PushToPipe(glass);
            });
        };
        const std::vector<std::uint32_t> apart = frame(false);
        ASSERT_GT(Drawn(apart), 400) << "the frame shows the cube";
        EXPECT_EQ(FrameDifferences(frame(true), apart), 0);
    }
    lamp->Release();
    glass->Release();
    cube->Release();
}

// Two plain pipes of two views, a particle run (opaque or glass) given once the first is
// processed: drawn together, the run draws by the first pipe's view, as when each pipe is drawn
// before the next.
TEST_F(PipesTogetherTest, AParticleRunGivenAfterTheFirstOfPipesDrawnTogetherDrawsByItsView) {
    TwoViews t = MakeTwoViews(false);
    ASSERT_TRUE(t.Made());
    for (bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "the glass run" : "the opaque run");
        Made made = MakeObjects(RunBesideTwoViews(blended));
        ASSERT_EQ(made.runs.size(), 1u);
        const Made::Run& run = made.runs[0];
        const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        const auto frame = [&](bool together, bool withRun) {
            ApplyView(t.first);
            return Frame(
                {nullptr, nullptr}, together,
                [&](int p) { Render()->PushToPipe(p == 0 ? t.solid1 : t.solid2); },
                [&](int p) {
                    if (p == 1)
                        ApplyView(t.second);
                },
                [&](int p) {
                    if (p == 0 && withRun)
                        Render()->SetParticleInstance(word(run.vb), word(run.lo), word(run.hi), 4,
                                                      0, word(run.material));
                });
        };
        const std::vector<std::uint32_t> apart = frame(false, true);
        ASSERT_GT(FrameDifferences(apart, frame(false, false)), 20) << "the run shows";
        EXPECT_EQ(FrameDifferences(frame(true, true), apart), 0);
        Release(made);
    }
    ApplyView(t.first);
    Release(t);
}

// A level of solid and glass tiles pushed with the camera into two plain pipes, each looking at a
// different part of it from close above, the camera turned between them: drawn together, the
// culled frame equals the unculled one, as when each pipe is drawn before the next.
// Disabled: the level keeps one camera step, the last pipe's, and draws the solid tiles of every
// pipe drawn together over the runs that step showed, so the first pipe's view loses the tiles
// only it sees.
TEST_F(PipesTogetherTest, DISABLED_ALevelInPipesOfTwoViewsDrawnTogetherCullsAsUnculled) {
    const std::pair<OracleView, OracleView> halves = LevelHalves();
    const OracleView& left = halves.first;
    const OracleView& right = halves.second;
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    const auto frame = [&](bool together, bool culling) {
        SetCulling(culling);
        ApplyView(left);
        return Frame(
            {nullptr, nullptr}, together, [&](int) { Render()->PushNodeWithCamera(level); },
            [&](int p) {
                if (p == 1)
                    ApplyView(right);
            });
    };
    const std::vector<std::uint32_t> whole = frame(false, false);
    ASSERT_GT(Drawn(whole), 400) << "the frame shows the level";
    for (bool culling : {false, true}) {
        SCOPED_TRACE(culling ? "culled" : "unculled");
        EXPECT_EQ(FrameDifferences(frame(true, culling), whole), 0);
    }
    ApplyView(left);
    SetCulling(true);
    level->Release();
}

}  // namespace
}  // namespace ZelTest
