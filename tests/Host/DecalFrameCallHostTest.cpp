// Decals and what they draw with, changed by the host inside the frame (between processing the
// pipe and drawing it): a material given shows from the next frame on; a decal, its receiver,
// its texture or its material let go of leaves the frame as queued or drawing what stays; a
// material found again after the last decal that drew with it went draws as it did before; and a
// decal draws after a device reset as before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IDecal.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

// The window looks down onto a cube at the origin lit by a lamp above it; decals are projected
// down onto the cube's top.
class DecalFrameCallHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        cube_ = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube_, nullptr);
        receivers_.main = cube_;
        lamp_ = Render()->CreateLight(1);
        ASSERT_NE(lamp_, nullptr);
        const float above[3] = {0.5f, 0.5f, 3.0f}, white[4] = {1, 1, 1, 1};
        lamp_->SetPosition(above);
        lamp_->SetDiffuse(white);
        lamp_->SetRange(30.0f);
        lamp_->Update();
        SetView();
    }
    void TearDown() override {
        if (lamp_)
            lamp_->Release();
        if (cube_)
            cube_->Release();
        OpenWindowTest::TearDown();
    }
    ZelI::IMaterial* Material(const char* name) {
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name);
        EXPECT_NE(material, nullptr) << name;
        return material;
    }
    ZelI::IDecal* Project(ZelI::IMaterial* material) {
        return ProjectOntoCubeTop(*Render(), receivers_, material);
    }
    // The window's pixels after a frame of the decal alone in the lamp's pipe; processed() runs
    // between processing the pipe and drawing it.
    std::vector<std::uint32_t> Frame(ZelI::IDecal* decal,
                                     const std::function<void()>& processed = {}) {
        PipeFrame([&] { Render()->PushToPipe(decal); }, lamp_, processed);
        const std::vector<DWORD>& frame = Window()->Frame();
        return {frame.begin(), frame.end()};
    }

    ZelI::IModel* cube_ = nullptr;
    ZelI::ILight* lamp_ = nullptr;
    OneReceiver receivers_;
};

// Each row: the material the decal is projected with (null: the default one) and the one the host
// gives it inside the frame.
TEST_F(DecalFrameCallHostTest, AMaterialGivenInsideTheFrameShowsFromTheNextFrame) {
    struct Row {
        const char* built;
        const char* given;
    };
    const Row rows[] = {
        {nullptr, "DemoTarget"},
        {"DemoTarget", "DemoSky"},
        {"DemoTarget", "DemoTextured"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.built ? row.built : "default") + " to " + row.given);
        ZelI::IMaterial* given = Material(row.given);
        ASSERT_NE(given, nullptr);
        ZelI::IDecal* decal = Project(row.built ? Material(row.built) : nullptr);
        ASSERT_NE(decal, nullptr) << Log();
        const std::vector<std::uint32_t> queued = Frame(decal);
        ASSERT_NE(std::count(queued.begin(), queued.end(), queued.front()),
                  std::ptrdiff_t(queued.size()))
            << "the decal shows";
        EXPECT_EQ(Frame(decal, [&] { decal->SetMaterial(given); }), queued);
        const std::vector<std::uint32_t> after = Frame(decal);
        EXPECT_NE(after, queued) << "the material given shows in the next frame";
        ZelI::IDecal* fresh = Project(given);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Frame(fresh), after) << "as on a decal projected with it";
        fresh->Release();
        decal->Release();
    }
}

// The decal's material is the library's, held by the decal alone: when the decal goes, the
// library lets go of it, and a decal projected with the material found again draws as the first.
TEST_F(DecalFrameCallHostTest, AMaterialFoundAgainAfterItsLastDecalWentDrawsAsBefore) {
    ZelI::IDecal* first = Project(Material("DemoTarget"));
    ASSERT_NE(first, nullptr) << Log();
    const std::vector<std::uint32_t> drawn = Frame(first);
    ASSERT_NE(std::count(drawn.begin(), drawn.end(), drawn.front()), std::ptrdiff_t(drawn.size()))
        << "the decal shows";
    first->Release();
    ClearedFrame(0, 0, 0);
    ZelI::IDecal* again = Project(Material("DemoTarget"));
    ASSERT_NE(again, nullptr) << Log();
    EXPECT_EQ(Frame(again), drawn);
    again->Release();
}

// The decal or its receiver given back inside the frame, after the pipe was processed: the frame
// draws what stays, as a frame of the scene without what went, and the next frame draws on.
TEST_F(DecalFrameCallHostTest, ADecalOrItsReceiverReleasedInsideTheFrameLeavesWhatStays) {
    ZelI::IMaterial* target = Material("DemoTarget");
    ASSERT_NE(target, nullptr);
    target->Pin();
    const auto frameOf = [&](ZelI::IModel* model, ZelI::IDecal* decal,
                             const std::function<void()>& processed) {
        PipeFrame(
            [&] {
                if (model)
                    Render()->PushToPipe(model);
                if (decal)
                    Render()->PushToPipe(decal);
            },
            lamp_, processed);
        const std::vector<DWORD>& frame = Window()->Frame();
        return std::vector<std::uint32_t>(frame.begin(), frame.end());
    };
    for (const bool decalGoes : {true, false}) {
        SCOPED_TRACE(decalGoes ? "the decal released" : "the receiver released");
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        receivers_.main = model;
        ZelI::IDecal* decal = Project(target);
        ASSERT_NE(decal, nullptr) << Log();
        const std::vector<std::uint32_t> both = frameOf(model, decal, {});
        const std::vector<std::uint32_t> without =
            decalGoes ? frameOf(model, nullptr, {}) : frameOf(nullptr, decal, {});
        ASSERT_NE(both, without) << "what goes shows";
        EXPECT_EQ(frameOf(model, decal,
                          [&] {
                              if (decalGoes)
                                  decal->Release();
                              else
                                  model->Release();
                          }),
                  without);
        if (decalGoes) {
            EXPECT_EQ(frameOf(model, nullptr, {}), without);
            model->Release();
        } else {
            EXPECT_EQ(frameOf(nullptr, decal, {}), without);
            decal->Release();
        }
    }
    receivers_.main = cube_;
    target->Unpin();
}

// What the decal draws with, let go of by the host inside the frame after the pipe was processed
// (its texture unloaded, the texture pool cleared, every material removed or reloaded, every
// manager collected): the frame draws the decal as it was queued, and the next frames draw on.
TEST_F(DecalFrameCallHostTest, WhatADecalDrawsWithLetGoInsideTheFrameLeavesItAsQueued) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IGlobalEnvironment* environment = factory->GetGlobalEnvironment();
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"its texture unloaded",
         [&] { environment->GetTextureManager()->Unload("../resources/textures/target.png"); }},
        {"the texture pool cleared", [&] { Render()->ClearTexturePool(); }},
        {"every material removed", [&] { Render()->RemoveAllMaterials(); }},
        {"every material reloaded", [&] { Render()->ReloadAllMaterials(); }},
        {"every manager collected", [&] { environment->CollectResources(); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        ZelI::IDecal* decal = Project(Material("DemoTarget"));
        ASSERT_NE(decal, nullptr) << Log();
        const std::vector<std::uint32_t> queued = Frame(decal);
        ASSERT_NE(std::count(queued.begin(), queued.end(), queued.front()),
                  std::ptrdiff_t(queued.size()))
            << "the decal shows";
        EXPECT_EQ(Frame(decal, call), queued);
        Frame(decal);
        decal->Release();
        ClearedFrame(0, 0, 0);
    }
}

// A decal drawn before a device reset is drawn alike after it (the device lost and got back, a
// tool's loss and reset, a display mode of the window's size set again), and so is one made while
// the device is lost: what a decal was cut to is written to the device again.
TEST_F(DecalFrameCallHostTest, ADecalDrawsAfterADeviceResetAsBefore) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IGlobalEnvironment* environment = factory->GetGlobalEnvironment();
    const auto lose = [this] {
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        ClearedFrame(0, 0, 0);
        EXPECT_FALSE(Render()->IsFrameBegan());
    };
    const auto getBack = [this] { Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET); };
    const std::pair<const char*, std::function<void()>> resets[] = {
        {"the device lost and got back",
         [&] {
             lose();
             getBack();
         }},
        {"a tool's loss and reset",
         [&] {
             environment->OnLostDevice();
             environment->OnResetDevice();
         }},
        {"a display mode of the window's size",
         [&] {
             ZelI::RenderWindowParams params;
             params.width = 64;
             params.height = 48;
             Render()->SetDisplayMode(&params);
         }},
    };
    ZelI::IDecal* decal = Project(Material("DemoTarget"));
    ASSERT_NE(decal, nullptr) << Log();
    const std::vector<std::uint32_t> before = Frame(decal);
    ASSERT_NE(std::count(before.begin(), before.end(), before.front()),
              std::ptrdiff_t(before.size()))
        << "the decal shows";
    for (const auto& [what, reset] : resets) {
        SCOPED_TRACE(what);
        reset();
        EXPECT_TRUE(Frame(decal) == before);
    }
    decal->Release();
    lose();
    decal = Project(Material("DemoTarget"));
    ASSERT_NE(decal, nullptr) << Log();
    getBack();
    EXPECT_TRUE(Frame(decal) == before) << "a decal made while the device was lost";
    decal->Release();
}

}  // namespace
}  // namespace ZelTest
