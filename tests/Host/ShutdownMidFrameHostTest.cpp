// The host ends the library in the middle of a frame: what the frame still held when the host
// released it (a model, a billboard, a light, the passes of materials read again or given another
// definition) is given back by the shutdown, not left waiting for a frame end that never comes
// (LeakSanitizer), whichever step of the frame the host stopped at.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Interface/IBillboard.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

enum class StopAt { AfterProcessing, AfterPushedPipes, AfterTransparentPipeline };

struct ShutdownCase {
    const char* name;
    StopAt stop;
};

class ShutdownMidFrameTest : public OpenWindowTest,
                             public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownMidFrameTest, WhatTheFrameHeldGoesWithTheLibrary) {
    ZelModelGen::RecipeOptions cube;
    cube.wide = false;
    std::filesystem::create_directories("../midframe");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("cube", cube))
        ASSERT_TRUE(f.file.Save("../midframe/" + f.name)) << f.name;
    ZelI::IModel* model = Render()->CreateModel("../midframe/cube.dm3", 0);
    ASSERT_NE(model, nullptr);
    ZelI::IBillboard* billboard = Render()->CreateNamedBillBoard("held", 0);
    ASSERT_NE(billboard, nullptr);
    ZelI::ILight* light = Render()->CreateLight(1);
    ASSERT_NE(light, nullptr);
    const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();

    Render()->FrameBegin();
    Render()->Clear();
    Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
    Render()->PushToPipe(model);
    Render()->PushToPipe(billboard);
    Render()->ProcessCurrentPipe();
    const StopAt stop = GetParam().stop;
    if (stop != StopAt::AfterProcessing) {
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
    }
    if (stop == StopAt::AfterTransparentPipeline)
        Render()->RenderTransparentPipeline();
    // The model's material given another definition: the passes the frame holds keep the
    // program they were made for.
    ZelI::IMaterial* material = model->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    const std::string name = material->GetName();
    ZelFixtures::LegacyLibrary library;
    library.shaders = {ZelFixtures::TexturedLegacyShader(name, "../resources/textures/glass.png")};
    EXPECT_TRUE(
        material->LoadFromXmlText(ZelFixtures::WriteLegacyLibrary(library).c_str(), name.c_str()));
    model->Release();
    billboard->Release();
    light->Release();
    // The frame's materials read again: their old passes wait for the frame too.
    Render()->ReloadAllMaterials();
    // The fixture ends the library here, the frame still open.
}

INSTANTIATE_TEST_SUITE_P(Steps, ShutdownMidFrameTest,
                         ::testing::Values(ShutdownCase{"AfterProcessing", StopAt::AfterProcessing},
                                           ShutdownCase{"AfterPushedPipes",
                                                        StopAt::AfterPushedPipes},
                                           ShutdownCase{"AfterTransparentPipeline",
                                                        StopAt::AfterTransparentPipeline}),
                         [](const auto& step) { return std::string(step.param.name); });

}  // namespace
}  // namespace ZelTest
