// A host that updates a skinned model without drawing it reads the bones of the pose it asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

using BonePoseHostTest = ActorFrameFixture;

// Every bone's world matrix, one after the other.
std::vector<float> BoneMatrices(ZelI::IActor& actor) {
    std::vector<float> all;
    for (std::uint32_t bone = 0; actor.GetBoneSkinMatrix(bone); ++bone) {
        const float* world = actor.GetBoneWorldMatrix(bone);
        all.insert(all.end(), world, world + 16);
    }
    return all;
}

bool Near(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](float x, float y) { return std::fabs(x - y) < 1e-4f; });
}

// Two updates of a quarter of a second in all, with no frame between them, pose the bones as one
// update of a quarter of a second does. The walk starts without a blend-in: a blend-in mixes each
// step's pose into the last one, so steps of another size pass through other poses on its way.
TEST_F(BonePoseHostTest, BonesOfAModelThatIsNotDrawnFollowEachUpdate) {
    ZelI::IActor* stepped = Dressed();
    ZelI::IActor* reference = Dressed();
    ASSERT_NE(stepped, nullptr);
    ASSERT_NE(reference, nullptr);
    for (ZelI::IActor* actor : {stepped, reference}) {
        ASSERT_NE(actor->GetChannel(0), nullptr);
        actor->GetChannel(0)->SetBlendInTime(0.0f);
        actor->GetChannel(0)->PlayAction("walk", true);
    }
    stepped->UpdateFrame(0.1f);
    const std::vector<float> early = BoneMatrices(*stepped);
    ASSERT_GT(early.size(), 16u);
    stepped->UpdateFrame(0.15f);
    reference->UpdateFrame(0.25f);
    EXPECT_NEAR(stepped->GetMainTime(), reference->GetMainTime(), 1e-5f);
    const std::vector<float> late = BoneMatrices(*stepped);
    EXPECT_FALSE(Near(early, late)) << "the walk moves the bones";
    EXPECT_TRUE(Near(late, BoneMatrices(*reference)));
}

// A host that places its actor after updating it reads its bones where the actor now stands: the
// head's world matrix moves with the actor's, though it was read at the old place in that frame.
TEST_F(BonePoseHostTest, ABoneFollowsItsActorMovedAfterTheUpdate) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const auto head = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head"));
    actor->UpdateFrame(0.1f);
    const float* m = actor->GetBoneWorldMatrix(head);
    const float was[3] = {m[3], m[7], m[11]};
    float at[3] = {};
    actor->GetPosition(at);
    const float moved[3] = {at[0] + 3.0f, at[1], at[2]};
    actor->SetPosition(moved);
    m = actor->GetBoneWorldMatrix(head);
    EXPECT_NEAR(m[3] - was[0], 3.0f, 1e-4f);
    EXPECT_NEAR(m[7] - was[1], 0.0f, 1e-4f);
    EXPECT_NEAR(m[11] - was[2], 0.0f, 1e-4f);
}

}  // namespace
}  // namespace ZelTest
