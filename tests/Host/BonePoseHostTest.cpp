// A host that updates a skinned model without drawing it reads the bones of the pose it asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Interface/IAnimationChannel.h"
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
// update of a quarter of a second does.
TEST_F(BonePoseHostTest, BonesOfAModelThatIsNotDrawnFollowEachUpdate) {
    ZelI::IActor* stepped = Dressed();
    ZelI::IActor* reference = Dressed();
    ASSERT_NE(stepped, nullptr);
    ASSERT_NE(reference, nullptr);
    for (ZelI::IActor* actor : {stepped, reference}) {
        ASSERT_NE(actor->GetChannel(0), nullptr);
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

}  // namespace
}  // namespace ZelTest
