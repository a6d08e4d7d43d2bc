// A level as a host draws it through the render pipes: its blended tiles, whichever meshes they
// are, are rebuilt and drawn from their own mesh, and the run tables it keeps per light go with
// the light.
// Regenerate with ZEL_UPDATE_GOLDEN=1 ctest --test-dir build/test -L host, then look at
// tests/golden/level_blended_tiles.png before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Interface/IDecal.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Host/RCInterfaceImpl.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "support/GoldenImage.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LevelFrameFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

constexpr const char* kFolder = kBlendLevelFolder;

TEST_F(LevelFrameTest, BlendedTilesDrawFromTheirOwnMeshes) {
    ASSERT_NE(level_, nullptr);
    auto* level = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level_);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetAllSubEntityCount(), 4u);
    DrawFrame();
    const DWORD backdrop = Window()->Pixel(0, 0);
    // Every tile covers the backdrop, the glass ones too (mesh 2 among them).
    const std::array<std::array<int, 2>, 4> tiles = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    for (std::size_t mesh = 0; mesh < tiles.size(); ++mesh)
        EXPECT_NE(PixelOfTile(tiles[mesh][0], tiles[mesh][1]), backdrop) << "mesh " << mesh;
    ExpectGoldenFrame(*Window(), "level_blended_tiles", 3);
}

TEST_F(LevelFrameTest, ALightsRunTableGoesWithTheLight) {
    ASSERT_NE(level_, nullptr);
    auto* level = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level_);
    ASSERT_NE(level, nullptr);
    const std::size_t before = level->GetLightRunTableCount();
    for (int i = 0; i < 3; ++i) {
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        const float above[3] = {0.0f, 2.0f, 0.0f};
        light->SetPosition(above);
        light->SetRange(10.0f);
        DrawFrame(light);
        EXPECT_EQ(level->GetLightRunTableCount(), before + 1) << i;
        light->Release();
        EXPECT_EQ(level->GetLightRunTableCount(), before) << i;
    }
}

// A second level pushed with the camera in the same pipe, standing out of view, changes no pixel
// of the first: its glass tiles are drawn as when it is pushed alone, whichever level comes last.
TEST_F(LevelFrameTest, ASecondLevelInThePipeLeavesTheFirstLevelsGlassAsDrawnAlone) {
    ASSERT_NE(level_, nullptr);
    ZelI::ILevel* other =
        Render()->CreateAndLoadLevel((std::string(kFolder) + "/grid.xml").c_str());
    ASSERT_NE(other, nullptr);
    const float away[3] = {20.0f, 0.0f, 0.0f};
    other->SetPosition(away);
    other->Update();
    DrawFrame();
    const std::vector<DWORD> alone = Window()->Frame();
    for (const bool otherLast : {true, false}) {
        PipeFrame([&] {
            Render()->PushNodeWithCamera(otherLast ? level_ : other);
            Render()->PushNodeWithCamera(otherLast ? other : level_);
        });
        EXPECT_EQ(Window()->Frame(), alone) << (otherLast ? "the other level last" : "first");
    }
    other->Release();
}

// A light the host gives back inside its own pipe's frame, after the pipe was processed and
// before its glass tiles are drawn: the level keeps no run table for it once the frame let go of
// it, however many frames do so.
TEST_F(LevelFrameTest, ALightReleasedInsideItsPipesFrameLeavesNoRunTable) {
    ASSERT_NE(level_, nullptr);
    auto* level = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level_);
    ASSERT_NE(level, nullptr);
    const std::size_t before = level->GetLightRunTableCount();
    for (int i = 0; i < 3; ++i) {
        const float above[3] = {0.0f, 2.0f, 0.0f};
        ZelI::ILight* light = LightAt(above, 10.0f);
        ASSERT_NE(light, nullptr);
        PipeFrame([this] { Render()->PushNodeWithCamera(level_); }, light,
                  [light] { light->Release(); });
        DrawFrame();
        EXPECT_EQ(level->GetLightRunTableCount(), before) << i;
    }
}

// The current level pushed with the camera is culled through the scene's camera step, which also
// decides which lights the camera sees this frame: a point light whose reach lies out of view is
// not visible, one over the level is.
TEST_F(LevelFrameTest, PushingTheLevelWithTheCameraDecidesWhichLightsAreSeen) {
    ASSERT_NE(level_, nullptr);
    ZelI::ILight* near = Render()->CreateLight(1);
    ZelI::ILight* far = Render()->CreateLight(1);
    ASSERT_TRUE(near && far);
    const float above[3] = {0.0f, 2.0f, 0.0f}, away[3] = {0.0f, 2.0f, 500.0f};
    near->SetPosition(above);
    far->SetPosition(away);
    for (ZelI::ILight* light : {near, far}) {
        light->SetRange(5.0f);
        light->Update();
    }
    DrawFrame();
    const auto seen = [](ZelI::ILight* light) {
        return (Zel::UnwrapInterface<Zel::Light>(light)->GetState() & Zel::NODE_VISIBLE) != 0;
    };
    EXPECT_TRUE(seen(near));
    EXPECT_FALSE(seen(far));
    near->Release();
    far->Release();
}

// A call the host makes inside the frame, after each pipe was processed and before it is drawn,
// with the level's checks and glass queued in a plain pipe and a light's pipe: the frame draws
// what was queued (a released level: nothing of it), and the next frame draws without fault.
TEST_F(LevelFrameTest, ACallInsideTheFrameLeavesTheLevelAsQueued) {
    const float above[3] = {0.0f, 2.0f, 0.0f};
    ZelI::ILight* light = LightAt(above, 10.0f);
    ASSERT_NE(light, nullptr);
    const std::string file = std::string(kFolder) + "/grid.xml";
    struct Row {
        const char* what;
        std::function<void(ZelI::IRender&, ZelI::ILevel*&)> call;
        bool gone;  // the level is released by the call
    };
    const Row rows[] = {
        {"every material removed", [](ZelI::IRender& r, ZelI::ILevel*&) { r.RemoveAllMaterials(); },
         false},
        {"every material reloaded",
         [](ZelI::IRender& r, ZelI::ILevel*&) { r.ReloadAllMaterials(); }, false},
        {"every manager collected",
         [](ZelI::IRender& r, ZelI::ILevel*&) { r.CollectResources(); }, false},
        {"the texture pool cleared", [](ZelI::IRender& r, ZelI::ILevel*&) { r.ClearTexturePool(); },
         false},
        {"the level's geometry unloaded",
         [&file](ZelI::IRender& r, ZelI::ILevel*&) { r.UnloadGeometryByName(file.c_str(), 0); },
         false},
        {"the level released",
         [](ZelI::IRender&, ZelI::ILevel*& level) {
             if (level)
                 level->Release();
             level = nullptr;
         },
         true},
    };
    // The level as it stands at each push: a pipe after the release pushes nothing.
    const auto frame = [&](bool withLevel, const std::function<void()>& processed) {
        PipesFrame(
            {nullptr, light},
            [&] {
                if (withLevel && level_)
                    Render()->PushNodeWithCamera(level_);
            },
            processed);
        const std::vector<DWORD>& pixels = Window()->Frame();
        return std::vector<DWORD>(pixels.begin(), pixels.end());
    };
    const std::vector<DWORD> empty = frame(false, {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!level_)
            level_ = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_NE(level_, nullptr) << Log();
        const std::vector<DWORD> queued = frame(true, {});
        ASSERT_NE(queued, empty) << "the level shows";
        EXPECT_EQ(frame(true, [&] { row.call(*Render(), level_); }), row.gone ? empty : queued);
        frame(true, {});
        if (level_ && !row.gone) {
            level_->Release();
            level_ = nullptr;
        }
    }
    light->Release();
}

// A decal projected onto the level answers and draws the same whether the level was drawn before
// or not, and whatever the last frame's camera or light saw of it: the level's meshes keep the
// whole of their triangles for the decal, whatever runs a frame drew.
TEST_F(LevelFrameTest, ADecalOnTheLevelIsTheSameWhateverTheLastFrameSawOfIt) {
    ASSERT_NE(level_, nullptr);
    OneReceiver receivers;
    receivers.main = level_;
    const auto project = [&]() {
        const float direction[3] = {0, -1, 0}, up[3] = {0, 0, 1}, centre[3] = {0, 0, 0};
        const float extents[3] = {0.9f, 1.0f, 0.9f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        return Render()->CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&receivers)),
                                       word(direction), word(up), word(centre), word(extents),
                                       0, word(uvFrom), word(uvTo));
    };
    // The decal's box as a host reads it, then its picture alone from above.
    const auto read = [&](ZelI::IDecal* decal) {
        std::vector<float> answers(6, 0.0f);
        decal->GetWorldBox(answers.data());
        PipeFrame([&] { Render()->PushToPipe(decal); });
        const std::vector<DWORD>& frame = Window()->Frame();
        answers.insert(answers.end(), frame.begin(), frame.end());
        return answers;
    };
    ZelI::IDecal* before = project();
    ASSERT_NE(before, nullptr) << Log();
    const std::vector<float> expected = read(before);
    before->Release();
    const float corner[3] = {-0.5f, 0.3f, -0.5f};
    ZelI::ILight* light = LightAt(corner, 0.4f);
    ASSERT_NE(light, nullptr);
    struct Seen {
        const char* what;
        std::function<void()> frame;
    };
    const float awayEye[3] = {0.0f, 3.0f, 40.0f}, awayAt[3] = {0.0f, 3.0f, 80.0f};
    const float eye[3] = {0.0f, 3.0f, 0.01f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, -1};
    const Seen seen[] = {
        {"the camera saw all of it", [&] { DrawFrame(); }},
        {"a light saw one corner", [&] { DrawFrame(light); }},
        {"the camera looked away",
         [&] {
             Render()->LookAt(awayEye, awayAt, up);
             Render()->UpdateCameras();
             DrawFrame();
             Render()->LookAt(eye, at, up);
             Render()->UpdateCameras();
         }},
    };
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.what);
        s.frame();
        ZelI::IDecal* decal = project();
        ASSERT_NE(decal, nullptr) << Log();
        EXPECT_EQ(read(decal), expected);
        decal->Release();
    }
    light->Release();
}

// A projecting light over one corner of a level of 8 x 8 tiles, aimed down: the light pipe
// gathers the runs its volume reaches, wherever the light was when it was made.
class ProjectingLightLevelTest : public LevelFrameTest {
protected:
    ProjectingLightLevelTest() : LevelFrameTest(8, "../resources/projector_level", 12.0f) {}

    // The meshes the light's run table holds runs of after one light-pipe frame.
    std::size_t LitMeshes(ZelI::ILight* light) {
        DrawFrame(light);
        auto* level = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level_);
        const Zel::RunTable& table =
            level->GetLightRunTable(Zel::UnwrapInterface<Zel::Light>(light));
        return std::size_t(std::count_if(table.begin(), table.end(),
                                         [](const auto& runs) { return !runs.empty(); }));
    }
};

TEST_F(ProjectingLightLevelTest, ALightPipeGathersWhatTheProjectorsVolumeReaches) {
    ASSERT_NE(level_, nullptr);
    auto* level = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level_);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetAllSubEntityCount(), 64u);
    ZelI::ILight* light = Render()->CreateLight(2);  // a projecting light
    ASSERT_NE(light, nullptr);
    // Made at the origin with a range over the whole level, then moved over the corner tile
    // (-3.5, -3.5) and aimed straight down.
    const float corner[3] = {-3.5f, 1.0f, -3.5f};
    // A quarter turn about x: the volume's forward axis (-z) turns to -y.
    const float down[4] = {-0.70710678f, 0.0f, 0.0f, 0.70710678f};
    light->SetPosition(corner);
    light->SetOrientation(down);
    light->Update();
    const std::size_t lit = LitMeshes(light);
    EXPECT_GT(lit, 0u);
    EXPECT_LT(lit, 16u) << "only the tiles round the corner";
    light->Release();
}


// A level of 8 x 8 tiles seen from close above, so that the camera sees a few tiles at a time.
class CloseLevelTest : public LevelFrameTest {
protected:
    CloseLevelTest() : LevelFrameTest(8, "../resources/close_level", 3.0f) {}
};

// A level the host pushes into its pipes as it pushes a model draws what the camera sees in each
// frame, as the level pushed with the camera does, with level culling on or off, in a plain pipe
// and in a plain pipe followed by a light's, while the camera moves from one corner to the other.
TEST_F(CloseLevelTest, ALevelPushedAsAModelDrawsWhatTheCameraSeesAsItMoves) {
    ASSERT_NE(level_, nullptr);
    const float corner[3] = {-2.5f, 1.0f, -2.5f};
    ZelI::ILight* light = LightAt(corner, 2.5f);
    ASSERT_NE(light, nullptr);
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    const float over[][3] = {{-2.5f, 3.0f, -2.5f}, {2.5f, 3.0f, 2.5f}, {-2.5f, 3.0f, 2.5f}};
    // The frames drawn from each place in turn, the level pushed one way or the other.
    const auto frames = [&](bool withCamera, const std::vector<ZelI::ILight*>& pipes) {
        std::vector<std::vector<DWORD>> drawn;
        for (const float* eye : over) {
            const float at[3] = {eye[0], 0.0f, eye[2] - 0.01f}, up[3] = {0, 0, -1};
            Render()->LookAt(eye, at, up);
            Render()->UpdateCameras();
            PipesFrame(pipes, [&] {
                if (withCamera)
                    Render()->PushNodeWithCamera(level_);
                else
                    Render()->PushToPipe(level_);
            });
            const std::vector<DWORD>& pixels = Window()->Frame();
            drawn.emplace_back(pixels.begin(), pixels.end());
        }
        return drawn;
    };
    struct Row {
        const char* what;
        std::vector<ZelI::ILight*> pipes;
    };
    const Row rows[] = {{"a plain pipe", {nullptr}}, {"a plain pipe and a light's", {nullptr, light}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        config->SetValue(72, 1);
        const auto expected = frames(true, row.pipes);
        ASSERT_NE(expected[0], expected[1]) << "the camera sees other tiles from each place";
        for (const int culling : {1, 0}) {
            SCOPED_TRACE(culling ? "level culling on" : "level culling off");
            config->SetValue(72, culling);
            // The pixels of each frame that differ from the expected frame.
            const auto differing = [&](bool withCamera) {
                const auto drawn = frames(withCamera, row.pipes);
                std::vector<std::size_t> counts;
                for (std::size_t f = 0; f < drawn.size(); ++f) {
                    std::size_t count = 0;
                    for (std::size_t i = 0; i < drawn[f].size(); ++i)
                        count += drawn[f][i] != expected[f][i];
                    counts.push_back(count);
                }
                return counts;
            };
            const std::vector<std::size_t> none(std::size(over), 0);
            EXPECT_EQ(differing(true), none) << "pushed with the camera";
            EXPECT_EQ(differing(false), none) << "pushed into the pipe";
        }
    }
    config->SetValue(72, 1);
    light->Release();
}

}  // namespace
}  // namespace ZelTest
