// A level of tiles the host draws from straight above through its pipes: the recipe's floor of
// checks and glass written into a folder of the working directory, loaded as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The folder the 2 x 2 floor is written to, from the working directory, and the colour frames
// are cleared to.
inline constexpr const char* kBlendLevelFolder = "../resources/blend_level";
inline constexpr float kLevelBackdrop[4] = {0.1f, 0.1f, 0.15f, 1.0f};

// A floor of 2 x 2 tiles of 1 m round the origin in the plane y = 0. Mesh i is tile
// (i % 2, i / 2); tiles alternate materials, so meshes 1 and 2 are glass, 0 and 3 checks.
class LevelFrameTest : public OpenWindowTest {
protected:
    LevelFrameTest() : LevelFrameTest(2, kBlendLevelFolder, 3.0f) {}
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
            {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png", false),
             ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/glass.png", true)});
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

}  // namespace ZelTest
