// What a host's light pipes draw and what its particle buffers hand out, each checked the way the
// host reaches it: through the render object in a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IShader.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/AseFile.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/SparkRun.h"

namespace ZelTest {
namespace {

using ScenePassHostTest = OpenWindowTest;

// A light pipe lights with its light where the light is now: a point light that the camera step
// of an earlier frame found out of view (the level pushed with the camera), moved over a model
// since, lights the model in its pipe whether or not a level is pushed with the camera again.
class LightPipeVisibilityTest : public ScenePassHostTest {
protected:
    LightPipeVisibilityTest() {
        ZelModelGen::RecipeOptions options;
        options.tiles = 2;
        options.levelOrigin = {-1.0f, 0.0f, -1.0f};
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        const std::string folder = "../resources/light_pipe_level";
        EXPECT_TRUE(ZelModelGen::SaveRecipe("level", folder, options, files, error)) << error;
        const std::string library = ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png", false),
             ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/checker.png",
                                           false)});
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary) << library;
        SetView({.eye = {2.0f, 2.2f, 3.2f}, .nearPlane = 0.1f});
        Render()->FrameBegin();
        level_ = Render()->CreateAndLoadLevel((folder + "/grid.xml").c_str());
        Render()->FrameEnd();
        cube_ = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
        light_ = Render()->CreateLight(1);
    }
    ~LightPipeVisibilityTest() override {
        for (ZelI::IObject* object : std::initializer_list<ZelI::IObject*>{level_, cube_, light_})
            if (object)
                object->Release();
    }

    // The draw calls of one frame of the light's pipe with the cube in it.
    ULONGLONG CubeInLightPipe() {
        const ULONGLONG before = DrawCalls();
        PipeFrame([this] { Render()->PushToPipe(cube_); }, light_);
        return DrawCalls() - before;
    }
    // One frame of a plain pipe with the level pushed with the camera.
    void LevelWithCamera() {
        PipeFrame([this] { Render()->PushNodeWithCamera(level_); });
    }
    void PlaceLight(float x, float y, float z) {
        const float where[3] = {x, y, z};
        light_->SetPosition(where);
        light_->SetRange(10.0f);
        light_->Update();
    }

    ZelI::ILevel* level_ = nullptr;
    ZelI::IModel* cube_ = nullptr;
    ZelI::ILight* light_ = nullptr;
};

TEST_F(LightPipeVisibilityTest, ALightMovedIntoViewLightsItsPipeAtOnce) {
    ASSERT_TRUE(level_ && cube_ && light_);
    PlaceLight(0.0f, 2.0f, 0.0f);
    const ULONGLONG seen = CubeInLightPipe();
    ASSERT_GT(seen, 0u) << "the cube lit by a light over it";

    struct Row {
        const char* name;
        bool levelAgainAfterTheMove;  // the level pushed with the camera after the light moved
        bool releaseTheLevel;         // the host leaves the level before the light comes back
    };
    const Row rows[] = {
        {"light pipe before the level's pipe", true, false},
        {"no level pushed since", false, false},
        {"the level released since", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaceLight(0.0f, 2.0f, 500.0f);
        LevelWithCamera();  // the camera step finds the light out of view
        if (row.releaseTheLevel) {
            level_->Release();
            level_ = nullptr;
        }
        PlaceLight(0.0f, 2.0f, 0.0f);
        EXPECT_EQ(CubeInLightPipe(), seen);
        if (row.levelAgainAfterTheMove)
            LevelWithCamera();
    }
}

// A particle buffer hands out room for the vertices it holds, never less than the host asked for.
TEST_F(ScenePassHostTest, AParticleBufferRefusesALockPastItsCapacity) {
    ZelI::IParticleVB* vb = Render()->CreateParticleVB();
    ASSERT_NE(vb, nullptr);
    ASSERT_TRUE(vb->BuildVertexStream(2));
    struct Row {
        std::uint32_t vertices;
        bool given;
    };
    const Row rows[] = {{1, true}, {8, true}, {9, false}, {400, false}, {0xFFFFFFFFu, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vertices);
        LogCapture log;
        void* room = vb->Lock(row.vertices);
        EXPECT_EQ(room != nullptr, row.given);
        if (room)
            vb->Unlock(row.vertices);
        else
            EXPECT_EQ(log.Count("ParticleVB::Lock"), 1);
    }
    vb->Release();
}


// A model whose node animation loops takes any step the host gives its update: a step of days,
// or one that is no finite time, wraps into the track (or starts it again) and the update ends.
TEST_F(ScenePassHostTest, ALoopingModelAnimationTakesAnyStep) {
    namespace mg = ZelModelGen;
    mg::AseObjectDesc object;
    object.name = "slider";
    object.materialRef = 0;
    mg::AseMeshDesc mesh;
    mesh.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh.faces = {{0, 2, 1, 1, 0}, {0, 3, 2, 1, 0}};
    object.mesh = mesh;
    mg::AseAnimationDesc animation;
    animation.positionController = mg::AseController::Linear;
    animation.positions = {{0, {0, 0, 0}}, {160 * 30, {1, 0, 0}}};  // one second along x
    object.animation = animation;
    mg::AseSceneDesc scene;
    scene.scene = mg::AseSceneInfo();
    mg::AseMaterialDesc material;
    material.name = ZelDemo::DemoNames().skyMaterial;
    scene.materials = {material};
    scene.objects = {object};
    std::filesystem::create_directories("../ase");
    ASSERT_TRUE(mg::WriteAseFile(scene).Save("../ase/slider.ase"));
    mg::DmlDesc dml;
    dml.meshFile = "slider.ase";
    dml.materialFiles = {ZelDemo::DemoNames().litLibrary};
    ASSERT_TRUE(mg::WriteDmlFile(dml).Save("../ase/slider.dml"));
    ZelI::IModel* model = Render()->CreateModel("../ase/slider.dml", 0);
    ASSERT_NE(model, nullptr);
    // The pose's x, the translation of the world matrix (translation in 3, 7 and 11).
    const auto x = [model] { return model->GetWorldMatrix()[3]; };
    model->UpdateFrame(0.25f);
    ASSERT_GT(x(), 0.0f) << "the animation plays";

    const float steps[] = {1.0e6f, 3.0e9f, 1.0e30f, INFINITY};
    for (float step : steps) {
        SCOPED_TRACE(step);
        model->UpdateFrame(step);
        EXPECT_TRUE(std::isfinite(x()));
        EXPECT_GE(x(), 0.0f);
        EXPECT_LE(x(), 1.0f);
        model->UpdateFrame(0.25f);  // and it plays on from where it is
    }
    model->Release();
}


// A particle run given after the frame's pipes were cleaned is never drawn (the next frame begins
// by handing every run back), and it must not come back in the next frame over the runs given
// there: each run given in a frame is drawn once.
TEST_F(ScenePassHostTest, AParticleRunGivenLateIsNotDrawnOverTheNextFramesRuns) {
    const SparkRun made = MakeSparkRun(*Render(), 4);
    ASSERT_TRUE(made);
    ZelI::IMaterial* spark = made.material;
    ZelI::IParticleVB* vb = made.vb;
    ASSERT_NE(vb->Lock(16), nullptr);
    vb->Unlock(16);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const auto run = [&] {
        Render()->SetParticleInstance(
            reinterpret_cast<std::intptr_t>(vb), reinterpret_cast<std::intptr_t>(lo),
            reinterpret_cast<std::intptr_t>(hi), 4, 0, reinterpret_cast<std::intptr_t>(spark));
    };
    // One frame; `early` gives a run in its pipe, `late` one after the pipe was cleaned. Answers
    // the draw calls of the pipe.
    const auto frame = [&](bool early, bool late) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (early)
            run();
        Render()->ProcessCurrentPipe();
        const ULONGLONG before = DrawCalls();
        Render()->RenderPushedPipes();
        const ULONGLONG drawn = DrawCalls() - before;
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        if (late)
            run();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return drawn;
    };
    const ULONGLONG once = frame(true, false);
    ASSERT_GT(once, 0u);
    EXPECT_EQ(frame(false, true), 0u);
    EXPECT_EQ(frame(true, false), once);
    EXPECT_EQ(frame(false, false), 0u);
    vb->Release();
}

}  // namespace
}  // namespace ZelTest
