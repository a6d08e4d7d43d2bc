// Bone scales whose products no float holds, from a preset file a host loads or from the host's
// own ApplyBoneScale: the actor's bones stay numbers, its box stays a box and it draws as it did
// unscaled; a sound preset applied afterwards still scales its bone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IBone.h"
#include "Interface/ISkeleton.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorBones.h"
#include "modelgen/BoneScaleFiles.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class BoneScaleBeyondAFloatTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    void TearDown() override { Render()->SetBoneScaleEnabled(0); }

    ZelI::IActor* Dressed() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (!actor)
            return nullptr;
        for (std::uint32_t n = 0; n < ZelModelGen::kActorPartCount; ++n)
            EXPECT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(n),
                                           ("part" + std::to_string(n) + ".bp3").c_str()));
        actor->Show();
        return actor;
    }
    // The draw calls of one frame of the actor, updated first.
    unsigned long long Frame(ZelI::IActor& actor) {
        actor.UpdateFrame(0.0f);
        const auto before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(&actor); });
        return DrawCalls() - before;
    }
    // Whether every bone's world and skin matrix is a number, and the world box a box (its
    // sides may reach infinity under the largest scales, but never stop being numbers).
    static bool AllFinite(ZelI::IActor& actor) {
        const std::uint32_t count = BoneCount(actor);
        for (std::uint32_t i = 0; i < count; ++i) {
            const float* skin = actor.GetBoneSkinMatrix(i);
            const float* world = actor.GetBoneWorldMatrix(i);
            for (int k = 0; k < 16; ++k)
                if (!std::isfinite(world[k]) || !skin || !std::isfinite(skin[k]))
                    return false;
        }
        float box[6];
        actor.GetWorldBox(box);
        for (int k = 0; k < 3; ++k)
            if (!(box[k] <= box[k + 3]))
                return false;
        return count > 0;
    }
};

TEST_F(BoneScaleBeyondAFloatTest, ScalesNoFloatCarriesLeaveTheActorDrawnAndItsBonesNumbers) {
    Render()->SetBoneScaleEnabled(1);
    const auto preset = [](const std::string& file, const std::vector<ZelModelGen::BoneScaleEntry>&
                                                        entries) {
        return [file, entries](ZelI::IActor& actor) {
            std::ofstream(file, std::ios::binary) << ZelModelGen::WriteBoneScalePreset(entries);
            actor.ApplyBoneScalePreset(file.c_str());
        };
    };
    const auto scaleEvery = [](float value) {
        return [value](ZelI::IActor& actor) {
            ZelI::ISkeleton* skeleton = actor.GetSkeleton();
            const float scale[2] = {value, value};
            for (std::uint32_t i = 0; skeleton && i < skeleton->GetBoneCount(); ++i)
                if (ZelI::IBone* bone = skeleton->GetBone(i)) {
                    actor.ApplyBoneScale(scale, bone->GetName());
                    bone->Release();
                }
            if (skeleton)
                skeleton->Release();
        };
    };
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> scale;
    };
    const Case cases[] = {
        {"preset of the largest floats on the spine and the head",
         preset("largest.xml", {{"Bip01 Spine", "3e38,3e38,3e38"},
                                {"Bip01 Head", "3e38,3e38,3e38"}})},
        {"preset of the largest negative floats",
         preset("negative.xml", {{"Bip01 Spine", "-3e38,-3e38,-3e38"},
                                 {"Bip01 Head", "-3e38,-3e38,-3e38"}})},
        {"every bone scaled by 1e20", scaleEvery(1e20f)},
        {"every bone scaled by the largest float", scaleEvery(3.4e38f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        const auto unscaled = Frame(*actor);
        ASSERT_GT(unscaled, 0u);
        c.scale(*actor);
        EXPECT_EQ(Frame(*actor), unscaled);
        EXPECT_TRUE(AllFinite(*actor));
        // What the host sets right afterwards still scales.
        actor->ResetBoneMatrices();
        std::ofstream("sound.xml", std::ios::binary)
            << ZelModelGen::WriteBoneScalePreset({{"Bip01 Spine", "2,2,2"}});
        actor->ApplyBoneScalePreset("sound.xml");
        actor->UpdateFrame(0.0f);
        float spine[3] = {};
        actor->GetBoneScale(static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Spine")),
                            spine);
        EXPECT_NEAR(spine[0], 2.0f, 1e-4f);
        EXPECT_TRUE(AllFinite(*actor));
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest
