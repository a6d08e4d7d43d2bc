// What a host gave one renderer's characters is not the next renderer's: bone scaling and the
// presets read for it, foot locking and its thresholds, the texture scale and the cloth switch
// start as they do in a fresh process once the host has deleted the renderer and made another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Entity/Character/ActorFootLock.h"
#include "Entity/Character/SkeletonModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class SecondRendererCharacterHostTest : public OpenWindowTest {
protected:
    // The preset file, scaling the head of the recipe's skeleton by scale on every axis.
    static void WriteHeadPreset(const char* scale) {
        std::ofstream("head_scale.xml", std::ios::binary)
            << "<ScaleBoneRoot><BoneInfo name=\"Bip01 Head\" scale=\"" << scale << ',' << scale
            << ',' << scale << "\"/></ScaleBoneRoot>";
    }
    // The largest scale any bone of the actor shows once posed.
    static float LargestBoneScale(ZelI::IActor& actor) {
        actor.UpdateFrame(0.0f);
        float largest = 0.0f;
        for (std::uint32_t bone = 0; bone < 64; ++bone) {
            float out[3] = {1.0f, 1.0f, 1.0f};
            actor.GetBoneScale(bone, out);
            largest = std::max({largest, out[0], out[1], out[2]});
        }
        return largest;
    }
};

// The first renderer read the preset file and switched bone scaling on; the next one reads the
// file as it is now and starts with bone scaling off.
TEST_F(SecondRendererCharacterHostTest, BoneScalePresetsAreReadAgainByTheNextRenderer) {
    WriteHeadPreset("2");
    ASSERT_EQ(Render()->LoadBoneScalePreset("head_scale.xml"), 1);
    Render()->SetBoneScaleEnabled(1);

    ZelI::IRender* render = NextRenderer();
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(Zel::SkeletonModel::IsGlobalBoneScale()) << "bone scaling outlived its renderer";
    WriteHeadPreset("3");
    WriteActorRecipe();
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    actor->ApplyBoneScalePreset("head_scale.xml");
    EXPECT_FLOAT_EQ(LargestBoneScale(*actor), 3.0f) << "the first renderer's reading was used";
    actor->Release();
}

// Foot locking with its thresholds, the texture scale and the cloth switch the first renderer was
// given read in the next one, before its window, as they did in the first before its window.
TEST_F(SecondRendererCharacterHostTest, TheNextRendererStartsFromTheProcesssFirstSettings) {
    Zel::FootLockParams& lock = Zel::FootLockParams::Global();
    const Zel::FootLockParams start;     // as the process starts
    std::array<float, 10> thresholds{};  // from byte 4 on
    for (int i = 1; i < 10; ++i) thresholds[i] = float(i) / 10.0f;
    const std::uint8_t on = 1;
    Render()->DoCommand(3, &on, 0, thresholds.data(), 0);
    ASSERT_TRUE(lock.enabled);
    Render()->SetTextureScaleLevel(Render()->GetTextureScaleLevel() == 2 ? 1 : 2);
    Render()->SetClothEnabled(!Render()->IsClothEnabled());

    ZelI::IRender* render = NextRenderer(false);
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(lock.enabled) << "foot locking outlived its renderer";
    EXPECT_FLOAT_EQ(lock.rootHeightLimit, start.rootHeightLimit);
    EXPECT_FLOAT_EQ(lock.liftedFoot, start.liftedFoot);
    EXPECT_EQ(render->GetTextureScaleLevel(), 0) << "the texture scale outlived its renderer";
    EXPECT_TRUE(render->IsClothEnabled()) << "the cloth switch outlived its renderer";
}

}  // namespace
}  // namespace ZelTest
