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
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

using ZelFixtures::TexturedMaterial;

constexpr const char* kFolder = "../resources/blend_level";
constexpr float kLevelBackdrop[4] = {0.1f, 0.1f, 0.15f, 1.0f};

// A floor of 2 x 2 tiles of 1 m round the origin in the plane y = 0. Mesh i is tile
// (i % 2, i / 2); tiles alternate materials, so meshes 1 and 2 are glass, 0 and 3 checks.
class LevelFrameTest : public OpenWindowTest {
protected:
    LevelFrameTest() : LevelFrameTest(2, kFolder, 3.0f) {}
    // A floor of tiles x tiles round the origin in the folder, seen from straight above.
    LevelFrameTest(std::uint32_t tiles, const std::string& folder, float eyeHeight) {
        ZelModelGen::RecipeOptions options;
        options.tiles = tiles;
        const float half = float(tiles) * 0.5f;
        options.levelOrigin = {-half, 0.0f, -half};
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("level", folder, options, files, error)) << error;
        const std::string library = ZelFixtures::WriteMaterialLibrary(
            {TexturedMaterial("grid_mat0", "../resources/textures/checker.png", false),
             TexturedMaterial("grid_mat1", "../resources/textures/glass.png", true)});
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary) << library;

        SetView({.eye = {0.0f, eyeHeight, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
        Render()->SetClearColor(kLevelBackdrop);
        level_ = Render()->CreateAndLoadLevel((folder + "/grid.xml").c_str());
    }
    ~LevelFrameTest() override {
        if (level_)
            level_->Release();
    }

    // A point light of the range standing at the point, placed; null when none is made.
    ZelI::ILight* LightAt(const float* at, float range) {
        ZelI::ILight* light = Render()->CreateLight(1);
        if (light) {
            light->SetPosition(at);
            light->SetRange(range);
            light->Update();
        }
        return light;
    }

    // One host frame: the level pushed with the camera into a plain pipe (it culls itself and
    // shows its visible runs), or into a light pipe when a light is given (it gathers its runs
    // for the light), then the transparent pieces.
    void DrawFrame(ZelI::ILight* light = nullptr) {
        PipeFrame([this] { Render()->PushNodeWithCamera(level_); }, light);
    }

    // The window pixel (top-down) under the middle of tile (tx, tz).
    DWORD PixelOfTile(int tx, int tz) {
        float view[16], projection[16];
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        const float point[3] = {float(tx) - 0.5f, 0.0f, float(tz) - 0.5f};
        float screen[3] = {};
        Render()->WorldToScreen(point, projection, view, 0, 0, 64, 48, 0, 1, screen);
        return Window()->Pixel(UINT(screen[0]), UINT(screen[1]));
    }

    ZelI::ILevel* level_ = nullptr;
};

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

// The pixels in which two frames differ.
std::size_t Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    std::size_t count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

std::vector<DWORD> Pixels(Win32Window& window) {
    const std::vector<DWORD>& pixels = window.Frame();
    return {pixels.begin(), pixels.end()};
}

// Two levels side by side, each pushed into the pipes by one push or the other, one of them
// pushed twice: the frame shows each level as when it is drawn alone, its glass blended once, in
// a plain pipe and in a plain pipe followed by a light's.
TEST_F(LevelFrameTest, LevelsPushedIntoThePipesDrawAsEachDrawsAlone) {
    ASSERT_NE(level_, nullptr);
    ZelI::ILevel* other =
        Render()->CreateAndLoadLevel((std::string(kFolder) + "/grid.xml").c_str());
    ASSERT_NE(other, nullptr);
    const float left[3] = {-1.2f, 0.0f, 0.0f}, right[3] = {1.2f, 0.0f, 0.0f};
    level_->SetPosition(left);
    level_->Update();
    other->SetPosition(right);
    other->Update();
    const float above[3] = {0.0f, 2.0f, 0.0f};
    ZelI::ILight* light = LightAt(above, 10.0f);
    ASSERT_NE(light, nullptr);
    ZelI::IRender& r = *Render();
    struct Row {
        const char* what;
        std::function<void()> push;
    };
    const Row rows[] = {
        {"both into the pipe", [&] { r.PushToPipe(level_); r.PushToPipe(other); }},
        {"both into the pipe, the other first", [&] { r.PushToPipe(other); r.PushToPipe(level_); }},
        {"one with the camera, one into the pipe",
         [&] { r.PushNodeWithCamera(level_); r.PushToPipe(other); }},
        {"one into the pipe, one with the camera",
         [&] { r.PushToPipe(level_); r.PushNodeWithCamera(other); }},
        {"one pushed both ways",
         [&] { r.PushNodeWithCamera(level_); r.PushToPipe(level_); r.PushToPipe(other); }},
        {"one pushed twice", [&] { r.PushToPipe(level_); r.PushToPipe(other); r.PushToPipe(other); }},
    };
    for (const std::vector<ZelI::ILight*>& pipes :
         {std::vector<ZelI::ILight*>{nullptr}, std::vector<ZelI::ILight*>{nullptr, light}}) {
        SCOPED_TRACE(pipes.size() == 1 ? "a plain pipe" : "a plain pipe and a light's");
        PipesFrame(pipes, [] {});
        const std::vector<DWORD> none = Pixels(*Window());
        PipesFrame(pipes, [&] { r.PushToPipe(level_); });
        std::vector<DWORD> both = Pixels(*Window());
        PipesFrame(pipes, [&] { r.PushToPipe(other); });
        const std::vector<DWORD> otherAlone = Pixels(*Window());
        ASSERT_NE(both, none) << "the first level shows";
        ASSERT_NE(otherAlone, none) << "the other level shows";
        for (std::size_t i = 0; i < both.size(); ++i)
            if (both[i] == none[i])
                both[i] = otherAlone[i];
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            PipesFrame(pipes, row.push);
            EXPECT_EQ(Differing(Pixels(*Window()), both), 0u);
        }
    }
    light->Release();
    other->Release();
}

// A level pushed into the pipes of two views in one frame, the first drawn whole, then the window
// cleared: the frame shows what the second view sees, as a frame of that view alone does. The
// views are two cameras the host makes main in turn (the first one drawn into the window or into a
// target of the host's), or the main camera and a view the host sets; the level stands moved and
// scaled.
TEST_F(LevelFrameTest, ALevelPushedForTwoViewsInOneFrameDrawsWhatTheLastViewSees) {
    ASSERT_NE(level_, nullptr);
    const float above[3] = {0.5f, 2.0f, 0.0f}, moved[3] = {0.5f, 0.0f, 0.0f};
    const float scale[3] = {1.5f, 1.0f, 0.75f};
    level_->SetPosition(moved);
    level_->SetScale(scale);
    level_->Update();
    ZelI::ILight* light = LightAt(above, 10.0f);
    ZelI::ICamera* own = Render()->GetMainCamera();
    ZelI::ICamera* high = Render()->CreateCamera();
    ZelI::ICamera* slant = Render()->CreateCamera();
    ASSERT_TRUE(light && own && high && slant);
    const float at[3] = {0.5f, 0.0f, 0.0f};
    const float highEye[3] = {0.5f, 3.0f, 0.01f}, highUp[3] = {0, 0, -1};
    const float slantEye[3] = {2.5f, 2.0f, 2.0f}, slantUp[3] = {0, 1, 0};
    high->LookAt(highEye, at, highUp);
    slant->LookAt(slantEye, at, slantUp);
    high->Update();
    slant->Update();
    float slantView[16];
    std::copy_n(slant->GetViewMatrix(), 16, slantView);
    ZelI::IRender& r = *Render();
    // Each way of taking the view for the pipes: the first, then the second.
    struct Way {
        const char* what;
        std::function<void()> first, firstDrawn, second;
    };
    ZelI::IRenderTarget* target = nullptr;
    const Way ways[] = {
        {"two cameras made main", [&] { r.SetMainCamera(high); }, [] {},
         [&] { r.SetMainCamera(slant); }},
        {"the main camera, then a view the host sets",
         [&] {
             r.SetMainCamera(high);
             r.UpdateCameras();
         },
         [] {}, [&] { r.SetViewMatrix(slantView); }},
        {"the first view drawn into a target of the host's",
         [&] {
             int width = 32, height = 32;
             if (!target)
                 target = r.CreateClientRenderTarget(&width, &height, 0, 0);
             ASSERT_NE(target, nullptr);
             r.SetMainCamera(high);
             target->BeginRendering(0);
             r.Clear();
         },
         [&] {
             if (target)
                 target->EndRendering();
         },
         [&] { r.SetMainCamera(slant); }},
    };
    const auto pipes = [&](const std::vector<ZelI::ILight*>& lights,
                           const std::function<void()>& push) {
        for (ZelI::ILight* pipeLight : lights) {
            r.PushNewPipe(pipeLight ? 2 : 0, reinterpret_cast<std::intptr_t>(pipeLight), 0, 0, 0);
            push();
            r.ProcessCurrentPipe();
            r.RenderPushedPipes();
            r.CleanPushedObjsAndSubModels();
        }
        r.RenderTransparentPipeline();
        r.ClearTransparentPipeline();
    };
    for (const std::vector<ZelI::ILight*>& lights :
         {std::vector<ZelI::ILight*>{nullptr}, std::vector<ZelI::ILight*>{nullptr, light}})
        for (const bool withCamera : {true, false}) {
            SCOPED_TRACE(std::string(lights.size() == 1 ? "a plain pipe" : "a light's too") +
                         (withCamera ? ", pushed with the camera" : ", pushed into the pipe"));
            const auto push = [&] {
                if (withCamera)
                    r.PushNodeWithCamera(level_);
                else
                    r.PushToPipe(level_);
            };
            r.SetMainCamera(slant);
            r.UpdateCameras();
            PipesFrame(lights, push);
            const std::vector<DWORD> second = Pixels(*Window());
            r.SetMainCamera(high);
            r.UpdateCameras();
            PipesFrame(lights, push);
            ASSERT_NE(Pixels(*Window()), second) << "the views see the level apart";
            for (const Way& way : ways) {
                SCOPED_TRACE(way.what);
                r.FrameBegin();
                r.Clear();
                way.first();
                pipes(lights, push);
                way.firstDrawn();
                r.Clear();
                way.second();
                pipes(lights, push);
                r.FrameEnd();
                r.SwapBuffer();
                EXPECT_EQ(Differing(Pixels(*Window()), second), 0u);
                r.SetMainCamera(own);
                r.UpdateCameras();
            }
        }
    if (target)
        target->Release();
    high->Release();
    slant->Release();
    light->Release();
}

// A level released at each point of a frame of two pipes, after it was pushed into the first
// while another level was pushed into the second; and a level pushed into every pipe of the
// frames its queued load runs through, the worker pumped inside them. The levels loaded next draw
// as the first one did, and nothing freed is read.
TEST_F(LevelFrameTest, ALevelReleasedOrStillLoadingBetweenPushesLeavesTheNextFramesWhole) {
    ASSERT_NE(level_, nullptr);
    const std::string file = std::string(kFolder) + "/grid.xml";
    const float above[3] = {0.0f, 2.0f, 0.0f};
    ZelI::ILight* light = LightAt(above, 10.0f);
    ASSERT_NE(light, nullptr);
    const std::vector<ZelI::ILight*> lights = {nullptr, light};
    PipesFrame(lights, [&] { Render()->PushToPipe(level_); });
    const std::vector<DWORD> alone = Pixels(*Window());
    PipesFrame(lights, [] {});
    const std::vector<DWORD> none = Pixels(*Window());
    level_->Release();
    level_ = nullptr;
    enum When { kAfterPush, kAfterProcessing, kAfterBothPipes };
    for (const When when : {kAfterPush, kAfterProcessing, kAfterBothPipes}) {
        SCOPED_TRACE(when);
        ZelI::ILevel* first = Render()->CreateAndLoadLevel(file.c_str());
        ZelI::ILevel* second = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_TRUE(first && second);
        const auto release = [&](When now) {
            if (now == when && first) {
                first->Release();
                first = nullptr;
            }
        };
        int pipe = 0;
        PipesFrame(
            lights,
            [&] {
                Render()->PushToPipe(pipe++ == 0 && first ? first : second);
                release(kAfterPush);
            },
            [&] { release(kAfterProcessing); }, {}, [&] { release(kAfterBothPipes); });
        second->Release();
        ZelI::ILevel* next = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_NE(next, nullptr);
        PipesFrame(lights, [&] { Render()->PushToPipe(next); });
        EXPECT_EQ(Differing(Pixels(*Window()), alone), 0u);
        next->Release();
    }
    // Queued: pushed while it loads, the worker pumped after the push, after the processing, or
    // after the pipes (where another queued load starts).
    for (const When when : {kAfterPush, kAfterProcessing, kAfterBothPipes}) {
        SCOPED_TRACE(when);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* loading =
            Render()->CreateAndLoadLevelEx(file.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
        ASSERT_NE(loading, nullptr);
        ZelI::ILevel* another = nullptr;
        const auto pump = [&](When now) {
            if (now != when)
                return;
            Render()->GetTaskState(0);
            Render()->WaitForIOTasks(0);
            if (now == kAfterBothPipes && !another)
                another = Render()->CreateAndLoadLevelEx(file.c_str(), 0, 0);
        };
        // A frame whose every push came while the level was loading shows none of it.
        for (int frame = 0; frame < 100 && Render()->GetWorkerTaskCount(0) > 0; ++frame) {
            bool pushedLoaded = false;
            PipesFrame(
                lights,
                [&] {
                    pushedLoaded = pushedLoaded || slot != nullptr;
                    Render()->PushToPipe(loading);
                    pump(kAfterPush);
                },
                [&] { pump(kAfterProcessing); }, {}, [&] { pump(kAfterBothPipes); });
            if (!pushedLoaded) {
                EXPECT_EQ(Differing(Pixels(*Window()), none), 0u) << "frame " << frame;
            }
        }
        DrainWorker(*Render());
        EXPECT_EQ(slot, loading);
        PipesFrame(lights, [&] { Render()->PushToPipe(loading); });
        EXPECT_EQ(Differing(Pixels(*Window()), alone), 0u);
        loading->Release();
        if (another)
            another->Release();
    }
    light->Release();
}

}  // namespace
}  // namespace ZelTest
