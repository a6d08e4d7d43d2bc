/*
 * Tests action sampling on the fixture's small skeleton: each test loads a compressed action built
 * by SmallAction through Load, samples it and checks the returned time and the bone states. Beyond
 * plain sampling, it covers two samplers sharing one resource, the host sampler's root scaling
 * switches and Reset, refusal of bad frame timing, failed reads, one resource shared by name, bone
 * name lookups, and skeleton replacement with its reference counts. Every test reads states by the
 * bone indices that SetUp asserts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ActionFixture.h"
#include "Core/GlobalConfigManager.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "support/LogCapture.h"

namespace {

using namespace ZelTest;
using Zel::Action;
using Zel::AnimationState;

class ActionSample : public ActionTest {
protected:
    // The tests index bone states by number, so SetUp pins those numbers first (pelvis 1, head 3,
    // "Loose" 4). A changed skeleton then fails here instead of silently checking the wrong bones.
    void SetUp() override {
        skeleton_ = Small();
        ASSERT_NE(skeleton_, nullptr);
        ASSERT_EQ(skeleton_->GetBoneIndex("Bip01 Pelvis"), 1);
        ASSERT_EQ(skeleton_->GetBoneIndex("Bip01 Head"), 3);
        ASSERT_EQ(skeleton_->GetBoneIndex("Loose"), 4);
    }
    Zel::Skeleton* skeleton_ = nullptr;
};

TEST_F(ActionSample, SamplingTable) {
    struct Case {
        const char* what;
        std::uint32_t frames;
        bool loop;
        bool trackSwitch;
        // When set, this sample runs with the track switch on, so the case's own sample starts
        // from the pose it left.
        float before;  // sampled first (negative: not)
        float t;
        float wantTime;  // the time the caller sees
        float wantRootX;
        float wantTurn;  // the root's rotation angle about z
    };
    // The rows follow root x = turn = 0.4·t inside the root track (0.625 → 0.25). Without looping,
    // past the track's last key both hold 0.4. Looping, 1.2 gives the pose 0 but keeps the time,
    // while the full length 1.5 wraps the time itself to 0.
    const Case cases[] = {
        {"inside, on a frame", 5, true, true, -1, 0.5f, 0.5f, 0.2f, 0.2f},
        {"between two frames", 5, true, true, -1, 0.625f, 0.625f, 0.25f, 0.25f},
        {"at the length, looping", 5, true, true, 0.5f, 1.5f, 0.0f, 0.0f, 0.0f},
        {"at the length, not looping", 5, false, true, -1, 1.5f, 1.5f, 0.4f, 0.4f},
        {"past the shorter track, looping", 5, true, true, 0.5f, 1.2f, 1.2f, 0.0f, 0.0f},
        {"past the shorter track, not looping", 5, false, true, -1, 1.2f, 1.2f, 0.4f, 0.4f},
        {"one-frame track", 1, true, true, -1, 0.9f, 0.9f, 0.0f, 0.0f},
        {"switch 29 off keeps the pose", 5, true, false, 0.5f, 0.0f, 0.0f, 0.2f, 0.2f},
        {"a negative time starts the action", 5, true, true, 0.5f, -3.0f, 0.0f, 0.0f, 0.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Action* a =
            Load("small.fig", "table" + std::to_string(n++) + ".ac6", SmallAction(c.frames, 1.5f));
        ASSERT_NE(a, nullptr);
        a->SetLoop(c.loop);
        // The switch is forced on for the optional first sample, so that sample always moves the
        // pose. The case's own switch value applies only to the second sample.
        G()->GetConfigManager()->SetValue(Zel::AnimationTrack::kUpdateTrackAnimationsSwitch, 1);
        if (c.before >= 0) {
            float t = c.before;
            a->Sample(t);
        }
        G()->GetConfigManager()->SetValue(Zel::AnimationTrack::kUpdateTrackAnimationsSwitch,
                                          c.trackSwitch ? 1 : 0);
        float t = c.t;
        // Sample takes the time by reference and may rewrite it (a looped length wraps to 0, a
        // negative time becomes 0). The check below reads that rewritten value.
        a->Sample(t);
        EXPECT_NEAR(t, c.wantTime, kNear);
        const AnimationState* root = a->GetBoneState(0);
        ASSERT_NE(root, nullptr);
        EXPECT_NEAR(root->GetPosition()[0], c.wantRootX, kNear);
        // The rotation is read as a quaternion whose [2] and [3] are z and w. A turn θ about z
        // gives sin(θ/2) and cos(θ/2), e.g. 0.2 → sin 0.1, cos 0.1.
        EXPECT_NEAR(root->GetRotation()[2], std::sin(c.wantTurn / 2), kNear);
        EXPECT_NEAR(root->GetRotation()[3], std::cos(c.wantTurn / 2), kNear);
        // A bone no track names has no state.
        EXPECT_EQ(a->GetBoneState(4), nullptr);
        // An index past the skeleton's bones also yields null rather than failing.
        EXPECT_EQ(a->GetBoneState(99), nullptr);
    }
}

TEST_F(ActionSample, BonesBelowAParentTakeTheirBindPositionExceptBelowTheHead) {
    Action* a = Load("small.fig", "bones.ac6", SmallAction(5, 1.0f));
    ASSERT_NE(a, nullptr);
    float t = 0.5f;
    a->Sample(t);
    // The pelvis turns but stands at its bind offset.
    const AnimationState* pelvis = a->GetBoneState(1);
    // At t = 0.5 the turn is 0.4·0.5 = 0.2, so z = sin(0.1). The z position of 10 is the pelvis's
    // bind offset, not a keyed value.
    EXPECT_NEAR(pelvis->GetPosition()[2], 10.0f, kNear);
    EXPECT_NEAR(pelvis->GetRotation()[2], std::sin(0.1f), kNear);
    // The constant spine takes the bone's local pose; its own rotation is not kept.
    const AnimationState* spine = a->GetBoneState(2);
    EXPECT_NEAR(spine->GetPosition()[2], 10.0f, kNear);
    EXPECT_NEAR(spine->GetRotation()[3], 1.0f, kNear);
    // The head keeps what its track says: no position keys, so its constant (the bind offset).
    const AnimationState* head = a->GetBoneState(3);
    EXPECT_NEAR(head->GetPosition()[2], 10.0f, kNear);
    EXPECT_NEAR(head->GetRotation()[2], std::sin(0.1f), kNear);
}

TEST_F(ActionSample, TwoUsersOfOneActionDoNotDisturbEachOther) {
    Action* a = Load("small.fig", "shared.ac6", SmallAction(40, 9.75f));
    ASSERT_NE(a, nullptr);
    Zel::ActionSampler first, second;
    first.Bind(a->GetResource(), skeleton_);
    second.Bind(a->GetResource(), skeleton_);
    // The two samplers run at mirrored times (0.25·step and 0.25·(38 − step)) and each must still
    // give 0.1 per step. This shows no sampling state leaks between users of one resource.
    for (int step = 0; step < 39; ++step) {
        float t1 = 0.25f * static_cast<float>(step);
        float t2 = 0.25f * static_cast<float>(38 - step);
        first.Sample(t1, true);
        second.Sample(t2, true);
        EXPECT_NEAR(first.GetState(0)->GetPosition()[0], 0.1f * static_cast<float>(step), 2e-4f);
        EXPECT_NEAR(second.GetState(0)->GetPosition()[0], 0.1f * static_cast<float>(38 - step),
                    2e-4f);
    }
}

TEST_F(ActionSample, RootScalingSwitches) {
    Action* a = Load("small.fig", "scale.ac6", SmallAction(5, 1.0f));
    ASSERT_NE(a, nullptr);
    // With a move scale of 2 and planar scaling on, the unscaled root x of 0.2 at t = 0.5 becomes
    // the 0.4 checked below.
    G()->GetConfigManager()->SetActorMoveScale(2.0f);
    Zel::ActionSampler& host = a->GetHostSampler();
    host.SetHeightScale(true);
    host.SetHeightFactor(3.0f);
    host.SetPlanarScale(true);
    float t = 0.5f;
    a->Sample(t);
    EXPECT_NEAR(a->GetBoneState(0)->GetPosition()[0], 0.4f, kNear);
    // Reset puts the switches off again.
    a->Reset();
    EXPECT_FALSE(a->GetHostSampler().GetPlanarScale());
    EXPECT_EQ(a->GetHostSampler().GetHeightFactor(), 1.0f);
    EXPECT_TRUE(a->IsLooping());
    EXPECT_EQ(a->GetResource(), nullptr);
}

TEST_F(ActionSample, BadTimingIsRefused) {
    struct Case {
        const char* what;
        float interval;
        float length;
        bool loads;
        std::uint32_t tracks;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A bad interval only drops that track: the action loads with 3 tracks and no root state. A
    // bad length refuses the whole load.
    const Case cases[] = {
        {"zero interval", 0.0f, 1.0f, true, 3}, {"negative interval", -0.25f, 1.0f, true, 3},
        {"NaN interval", nan, 1.0f, true, 3},   {"negative length", 0.25f, -1.0f, false, 0},
        {"NaN length", 0.25f, nan, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mg::CompressedActionDesc desc = SmallAction(5, c.length);
        desc.tracks[0].frameInterval = c.interval;
        LogCapture log;
        Action* a = Load("small.fig", "bad" + std::to_string(n++) + ".ac6", desc);
        EXPECT_EQ(a != nullptr, c.loads);
        if (!a)
            continue;
        // The root's track is refused; the constant spine needs no interval.
        EXPECT_EQ(a->GetResource()->GetTrackCount(), c.tracks);
        EXPECT_EQ(a->GetBoneState(0), nullptr);
        // Each load must log exactly one refusal.
        EXPECT_EQ(log.Count("refused for its frame interval"), 1);
        float t = 0.5f;
        // Sampling with the root track refused must still run without failing.
        a->Sample(t);
    }
}

TEST_F(ActionSample, AFailedReadLeavesNothingBehind) {
    Action* a = NewAction();
    // Three bytes are too short to read. The failed read must register no resource and leave the
    // action without a resource or bone states.
    WriteFile("cut.ac6", std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_FALSE(Actions().LoadActionResource(*a, "small.fig", "cut.ac6"));
    EXPECT_EQ(Actions().GetByName("cut.ac6"), nullptr);
    EXPECT_EQ(a->GetResource(), nullptr);
    EXPECT_EQ(a->GetBoneStateCount(), 0u);
    // A missing file, an unknown extension and an unknown skeleton each fail the load as well.
    EXPECT_FALSE(Actions().LoadActionResource(*a, "small.fig", "missing.ac6"));
    EXPECT_EQ(Actions().GetByName("missing.ac6"), nullptr);
    EXPECT_FALSE(Actions().LoadActionResource(*a, "small.fig", "action.xyz"));
    EXPECT_FALSE(Actions().LoadActionResource(*a, "nobody.fig", "cut.ac6"));
}

TEST_F(ActionSample, OneResourceServesEveryActionOfItsName) {
    Action* a = Load("small.fig", "one.ac6", SmallAction(5, 1.0f));
    Action* b = NewAction();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Actions().LoadActionResource(*b, "small.fig", "one.ac6"));
    EXPECT_EQ(a->GetResource(), b->GetResource());
    EXPECT_EQ(a->GetResourceName(), b->GetResourceName());
    EXPECT_FLOAT_EQ(a->GetLength(), 1.0f);
    // 76 bytes plus 48 per frame: 5 frames give 316.
    EXPECT_EQ(a->GetSize(), 76u + 48u * 5u);
    EXPECT_STREQ(a->GetResource()->GetBoneName(1), "Bip01 Pelvis");
}

TEST_F(ActionSample, BoneNamesOutOfRangeAreLogged) {
    Zel::ActionResource lone(nullptr, "lone", "", 0);
    LogCapture log;
    // With no skeleton, the lookup returns null and logs once.
    EXPECT_EQ(lone.GetBoneName(0), nullptr);
    EXPECT_EQ(log.Count("m_pSkeleton为空"), 1);
    Action* a = Load("small.fig", "names.ac6", SmallAction(5, 1.0f));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetResource()->GetBoneName(7), nullptr);
    // Index 7 is beyond the bone ID table, so the logged line carries n = 7 and the -1 it finds.
    EXPECT_EQ(log.Count("骨骼id超出范围：n=7,m_vBoneIDs[n] = -1"), 1);
}

TEST_F(ActionSample, ReplacingTheSkeletonGivesTheOldOneBack) {
    Zel::Skeleton* other = Build("other.fig", SmallSkeletonNodes());
    ASSERT_NE(other, nullptr);
    Zel::ActionResource* r = static_cast<Zel::ActionResource*>(Actions().Create("replace.ac6"));
    const std::int32_t before = other->GetRefCount();
    // Each replacement takes a reference on the new skeleton and gives back the previous one. An
    // empty name leaves the resource with no skeleton.
    Actions().ReplaceSharedAction(*r, "other.fig");
    EXPECT_EQ(r->GetSkeleton(), other);
    EXPECT_EQ(other->GetRefCount(), before + 1);
    Actions().ReplaceSharedAction(*r, "small.fig");
    EXPECT_EQ(r->GetSkeleton(), skeleton_);
    EXPECT_EQ(other->GetRefCount(), before);
    Actions().ReplaceSharedAction(*r, "");
    EXPECT_EQ(r->GetSkeleton(), nullptr);
}

}  // namespace
