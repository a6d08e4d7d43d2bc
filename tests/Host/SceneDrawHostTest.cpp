// Scene objects as a host draws them through the render interface, read back from the window or
// the target they draw into: the shadow map between frames, decals in plain and light pipes, and
// a camera aimed with the node operation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Entity/Scene/ProjectiveShadow.h"
#include "Entity/Scene/Shadow.h"
#include "Entity/Texture/RenderTarget.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

constexpr float kBackdrop[4] = {0.2f, 0.3f, 0.45f, 1.0f};

// ---- The shadow map ----------------------------------------------------------------------------

class ShadowMapHostTest : public ActorFrameFixture {
protected:
    // Texels of the map darker than the white of a lit map.
    int ShadowedTexels() {
        auto* shadow = dynamic_cast<Zel::ProjectiveShadow*>(Zel::Shadow::GetShadowInstance(0));
        Zel::RenderTarget* map = shadow ? shadow->GetShadowMap() : nullptr;
        auto* surface = map ? static_cast<SoftSurface9*>(map->GetD3DSurface()) : nullptr;
        if (!surface)
            return -1;
        int shadowed = 0;
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                shadowed += surface->ReadPixel(UINT(x), UINT(y)).r < 0.99f;
        return shadowed;
    }
};

// The frame after the last caster left holds no shadow: the map is white again, not the last
// caster's silhouette.
TEST_F(ShadowMapHostTest, AFrameWithoutCastersLeavesTheMapLit) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.016f);
    ASSERT_GT(ShadowMapDraws(actor), 0u);
    ASSERT_GT(ShadowedTexels(), 0) << "the actor's shadow is in the map";
    EXPECT_EQ(ShadowMapDraws(nullptr), 0u);
    EXPECT_EQ(ShadowedTexels(), 0);
    // And a caster again draws into it.
    EXPECT_GT(ShadowMapDraws(actor), 0u);
    EXPECT_GT(ShadowedTexels(), 0);
}

// ---- Decals ------------------------------------------------------------------------------------

// The window looks down onto a cube at the origin; a decal is projected down onto it.
class DecalHostTest : public OpenWindowTest {
protected:
    DecalHostTest() {
        cube_ = Render()->CreateModel(kCube, 0);
        EXPECT_NE(cube_, nullptr);
        receivers_.main = cube_;
        lamp_ = Render()->CreateLight(1);
        EXPECT_NE(lamp_, nullptr);
        if (lamp_) {
            const float at[3] = {0.5f, 0.5f, 3.0f}, white[4] = {1, 1, 1, 1};
            lamp_->SetPosition(at);
            lamp_->SetDiffuse(white);
            lamp_->SetRange(30.0f);
        }
        SetView();
        Render()->SetClearColor(kBackdrop);
    }
    ~DecalHostTest() override {
        if (lamp_)
            lamp_->Release();
        if (cube_)
            cube_->Release();
    }

    ZelI::IDecal* MakeDecal(ZelI::IObject* material) {
        const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0}, centre[3] = {0, 0, 0};
        const float extents[3] = {10, 10, 10}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        return Render()->CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&receivers_)),
                                       word(direction), word(up), word(centre), word(extents),
                                       word(material), word(uvFrom), word(uvTo));
    }
    // Pixels of a frame with the decal alone pushed into a pipe of the mode (0 plain, 2 per light)
    // and light that differ from the backdrop.
    int DrawnPixels(ZelI::IDecal* decal, int mode, ZelI::ILight* light) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(mode, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->PushToPipe(decal);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        const auto backdrop = Window()->Pixel(0, 0);
        int drawn = 0;
        for (DWORD pixel : Window()->Frame()) drawn += pixel != backdrop;
        return drawn;
    }

    ZelI::IModel* cube_ = nullptr;
    ZelI::ILight* lamp_ = nullptr;
    OneReceiver receivers_;
};

// A decal draws in a plain pipe, with or without the pipe's light, as in a light pipe, with the
// receiver's lit material or with the default one it was made with (material word 0).
TEST_F(DecalHostTest, ADecalIsDrawnInPlainAndLightPipesWithItsOwnOrTheDefaultMaterial) {
    ASSERT_NE(cube_, nullptr);
    cube_->Update();
    ZelI::IMaterial* lit = cube_->GetMaterial(0);
    ASSERT_NE(lit, nullptr);
    struct Case {
        const char* what;
        ZelI::IObject* material;
        int mode;
        bool light;
    };
    const Case cases[] = {
        {"own material, light pipe", lit, 2, true},
        {"own material, plain pipe with a light", lit, 0, true},
        {"own material, plain pipe", lit, 0, false},
        {"default material, light pipe", nullptr, 2, true},
        {"default material, plain pipe with a light", nullptr, 0, true},
        {"default material, plain pipe", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        ZelI::IDecal* decal = MakeDecal(c.material);
        ASSERT_NE(decal, nullptr) << c.what;
        decal->Update();
        EXPECT_GT(DrawnPixels(decal, c.mode, c.light ? lamp_ : nullptr), 0) << c.what;
        decal->Release();
    }
    // Nothing pushed: nothing drawn over the backdrop.
    PipeFrame([] {});
    for (DWORD pixel : Window()->Frame()) ASSERT_EQ(pixel, Window()->Pixel(0, 0));
}

// A decal is projected onto the receiver where the host put it, before any frame has drawn or
// updated it there: a model just made, or one moved since its last frame.
using DecalReceiverHostTest = OpenWindowTest;

TEST_F(DecalReceiverHostTest, ADecalFindsItsReceiverWhereTheHostJustPutIt) {
    struct Case {
        const char* what;
        bool framedFirst;  // a frame drew the model at the origin before it moved
        float at[3];
    };
    const Case cases[] = {
        {"made and left at the origin", false, {0.0f, 0.0f, 0.0f}},
        {"made and moved", false, {20.0f, -5.0f, 0.0f}},
        {"drawn at the origin, then moved", true, {20.0f, -5.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube, nullptr);
        if (c.framedFirst)
            PipeFrame([&] { Render()->PushToPipe(cube); });
        cube->SetPosition(c.at);
        OneReceiver receivers;
        receivers.main = cube;
        const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0};
        const float centre[3] = {c.at[0], c.at[1], c.at[2] + 0.5f};
        const float extents[3] = {0.2f, 2.0f, 0.2f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        ZelI::IDecal* decal = Render()->CreateDecalEx(
            word(static_cast<ZelI::IDecalSource*>(&receivers)), word(direction), word(up),
            word(centre), word(extents), 0, word(uvFrom), word(uvTo));
        EXPECT_NE(decal, nullptr);
        if (decal) {
            EXPECT_TRUE(decal->IsReady());
            decal->Release();
        }
        cube->Release();
    }
}

// ---- Aiming a camera ---------------------------------------------------------------------------

// SetDirection turns the camera so that it looks along the direction, the axis GetDirection
// reads: the cube ahead is drawn exactly when the camera is turned towards it.
TEST_F(DecalHostTest, ACameraAimedWithSetDirectionLooksAlongIt) {
    ASSERT_NE(cube_, nullptr);
    ZelI::ICamera* camera = Render()->GetCamera();
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* what;
        float direction[3];
        bool cubeSeen;
    };
    const Case cases[] = {
        {"away from the cube", {0, 0, 1}, false},
        {"down onto the cube", {0, 0, -1}, true},
        {"sideways", {1, 0, 0}, false},
        {"down again, not of unit length", {0, 0, -3}, true},
    };
    for (const Case& c : cases) {
        camera->SetDirection(c.direction);
        float read[3] = {};
        camera->GetDirection(read);
        const float length = std::hypot(c.direction[0], c.direction[1], c.direction[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(read[k], c.direction[k] / length, 5e-3f) << c.what << " axis " << k;
        Render()->UpdateCameras();
        PipeFrame([&] { Render()->PushToPipe(cube_); });
        EXPECT_EQ(Window()->Pixel(32, 24) != Window()->Pixel(0, 0), c.cubeSeen) << c.what;
    }
}

}  // namespace
}  // namespace ZelTest
