// The frame of the actor tests drawn through the render interface: the recipe actor in the
// working directory, a warm lamp, the camera on the actor, and frames drawn the way a host draws
// them (an ambient pipe, one pipe per light, then the blended pieces) into a saved target.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IRenderTarget.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

class ActorFrameFixture : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
        lamp_ = Keep(Render()->CreateLight(1));
        ASSERT_NE(lamp_, nullptr);
        const float lampAt[3] = {1.5f, -2.5f, 2.5f};
        const float warm[4] = {1.0f, 0.9f, 0.7f, 1.0f};
        lamp_->SetPosition(lampAt);
        lamp_->SetDiffuse(warm);
        lamp_->SetRange(30.0f);
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 1.0f, 0.1f, 50.0f);
        const float sky[4] = {0.2f, 0.3f, 0.45f, 1.0f};
        Render()->SetClearColor(sky);
    }
    void TearDown() override {
        for (ZelI::IMoveObject* object : objects_) object->Release();
        OpenWindowTest::TearDown();
    }
    template <class T>
    T* Keep(T* object) {
        if (object)
            objects_.push_back(object);
        return object;
    }

    // An actor of the recipe wearing its nine parts.
    // The slab an actor stands on at (x, y) and the small block beside it: both lit cubes, or
    // null where one could not be made.
    struct Stage {
        ZelI::IModel* floor = nullptr;
        ZelI::IModel* block = nullptr;
    };
    Stage StageAt(float x, float y) {
        const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
        Stage stage{Keep(Render()->CreateModel(cube.c_str(), 0)),
                    Keep(Render()->CreateModel(cube.c_str(), 0))};
        if (!stage.floor || !stage.block)
            return {};
        const float floorAt[3] = {x, y, -0.05f}, slab[3] = {2.0f, 2.0f, 0.05f};
        stage.floor->SetPosition(floorAt);
        stage.floor->SetScale(slab);
        const float blockAt[3] = {x - 0.8f, y + 0.6f, 0.25f}, small[3] = {0.25f, 0.25f, 0.25f};
        stage.block->SetPosition(blockAt);
        stage.block->SetScale(small);
        return stage;
    }
    // kept: released by the fixture at the end, else the caller's to release.
    ZelI::IActor* Dressed(bool kept = true) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (kept)
            Keep(actor);
        if (!actor)
            return nullptr;
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) << n;
        actor->Show();
        return actor;
    }

    // One frame of the objects into a target of kSize x kSize, saved to file; the draw calls it
    // took. cleared(), when given, runs inside the frame once the target is cleared; processed(),
    // when given, between processing each pipe and drawing it.
    unsigned long long DrawToFile(const std::vector<ZelI::IMoveObject*>& drawn,
                                  const std::string& file,
                                  const std::function<void()>& cleared = {},
                                  const std::function<void()>& processed = {}) {
        int width = kSize, height = kSize;
        ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
        EXPECT_NE(target, nullptr);
        if (!target)
            return 0;
        const auto before = DrawCalls();
        Render()->FrameBegin();
        target->BeginRendering(0);
        Render()->Clear();
        if (cleared)
            cleared();
        for (ZelI::ILight* light : {static_cast<ZelI::ILight*>(nullptr), lamp_}) {
            Render()->PushNewPipe(light ? 2 : 0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
            for (ZelI::IMoveObject* object : drawn) Render()->PushToPipe(object);
            Render()->ProcessCurrentPipe();
            if (processed)
                processed();
            Render()->RenderPushedPipes();
            Render()->CleanPushedObjsAndSubModels();
        }
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        target->EndRendering();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        const auto calls = DrawCalls() - before;
        EXPECT_TRUE(target->SaveToFile(file.c_str()));
        target->Release();
        return calls;
    }
    std::string Path(const std::string& name) { return (dir_.Path() / name).string(); }


    // The draw calls of the shadow map's pass in a frame with the object pushed alone (null:
    // nothing pushed), shadows switched on for the frame.
    unsigned long long ShadowMapDraws(ZelI::IMoveObject* pushed) {
        Zel::GlobalConfigManager& config = *G()->GetConfigManager();
        const std::int32_t shadowSwitch = config.GetValue(19);
        config.SetValue(19, 1);
        Render()->SetShadowQuality(1);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (pushed)
            Render()->PushToPipe(pushed);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        const auto before = DrawCalls();
        Render()->RenderShadows(nullptr);
        const auto drawn = DrawCalls() - before;
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        config.SetValue(19, shadowSwitch);
        return drawn;
    }

    // A library "given.xml" of one material "given" of that diffuse colour ("r g b"), loaded with
    // material libraries switched on; the material's wrapper, null when it could not be loaded.
    ZelI::IMaterial* LoadGivenMaterial(const std::string& diffuse) {
        ZelFixtures::MaterialPass pass;
        pass.colours = {{"Diffuse", diffuse}};
        ZelFixtures::LibMaterial given;
        given.name = "given";
        given.passes = {pass};
        const std::string library =
            dir_.Write("given.xml", ZelFixtures::WriteMaterialLibrary({given}));
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        if (!Render()->LoadMaterialLib(library.c_str(), 0))
            return nullptr;
        return Render()->FindMaterial("given");
    }

    static constexpr int kSize = 200;
    ZelI::ILight* lamp_ = nullptr;
    std::vector<ZelI::IMoveObject*> objects_;
};

}  // namespace ZelTest
