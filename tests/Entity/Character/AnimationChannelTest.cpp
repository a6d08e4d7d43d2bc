/*
 * Tests the animation channel's state machine, blending and timing against a stub owner that holds
 * a small skeleton and three named actions. The fixture loads each action, renames it and
 * registers it in the owner's map, so that the channel's name lookups find it. Every test then
 * drives the channel through its play, queue, pose and blend calls, advances it with Update and
 * reads back its state, flags, mix and the root's sampled x position. The transition table enters
 * each of the nine states numbered 0 to 8, applies one operation and checks the return code, the
 * resulting state and the flag bits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ActionFixture.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Geometry/ActionOwner.h"

namespace {

using namespace ZelTest;
using Zel::AnimationChannel;

using StubOwner = NamedActionOwner;

// An action of `frames` frames of 0.25 s whose root stands at x = rootX(f).
mg::CompressedActionDesc RootAction(std::uint32_t frames, float length,
                                    const std::function<float(std::uint32_t)>& rootX) {
    // Only track 0's positions are overwritten, one per frame; for example RootAction(9, 2.0f,
    // constant 0.9) gives nine frames over 2 s, all with root x = 0.9.
    mg::CompressedActionDesc a = SmallAction(frames, length);
    for (std::uint32_t f = 0; f < frames; ++f) a.tracks[0].positions[f].x = rootX(f);
    return a;
}

class ChannelTest : public ActionTest {
protected:
    void SetUp() override {
        // ASSERT_NE ends SetUp here if the skeleton is missing, so no action is added against a
        // null skeleton.
        owner_.skeleton = Small();
        ASSERT_NE(owner_.skeleton, nullptr);
        // walk: 1 s, root x = 0.1 f; run: 2 s, root x = 0.9; stand: 1 s, root x = 0.
        Add("walk", SmallAction(5, 1.0f));
        Add("run", RootAction(9, 2.0f, [](std::uint32_t) { return 0.9f; }));
        Add("stand", RootAction(5, 1.0f, [](std::uint32_t) { return 0.0f; }));
        channel_.SetOwner(&owner_);
        // With no blend-in, a newly played action shows its own pose at once, so RootX reads that
        // action's root directly; tests that need a blend-in set their own time.
        channel_.SetBlendInTime(0.0f);
    }

    void Add(const std::string& name, const mg::CompressedActionDesc& desc) {
        // Load yields null on failure; ASSERT_NE then returns from Add alone, and the action is
        // not registered.
        Zel::Action* a = Load("small.fig", name + ".ac6", desc);
        ASSERT_NE(a, nullptr);
        // The lookup name becomes "walk" rather than the file's "walk.ac6", matching the key under
        // which the owner stores it.
        a->SetName(name);
        owner_.actions[name] = a;
    }

    float RootX(AnimationChannel& c) {
        float p[3], r[4];
        // Bone 0 carries the track that RootAction writes; the rotation is read but discarded.
        c.SampleBone(0, p, r);
        return p[0];
    }

    // Brings the channel into the state.
    void Enter(AnimationChannel& c, int state) {
        // 0 pose, 1 two-action blend, 2 cross-fade list, 3 sequence, 4 single action, 5 single
        // with a next action, 6 looping sequence, 7 looping sequence with a queued action, 8
        // reset; the ASSERT stops a row whose setup lands in another state.
        switch (state) {
            case 0:
                c.SetPose("walk");
                break;
            case 1:
                c.SetBlendActions(0, "walk", 1.0f);
                break;
            case 2:
                c.PlayCrossFadeList({"walk", "run", "stand"}, {1.0f, 2.0f}, true);
                break;
            case 3:
                c.PlaySequence({"walk", "run"}, true);
                break;
            case 4:
                c.PlayAction("walk", true, 0);
                break;
            case 5:
                c.PlayAction("walk", true, 0);
                c.SetNextAction("run", true, 0);
                break;
            case 6:
                c.PlaySequenceLoop({"walk", "run"}, true);
                break;
            case 7:
                c.PlaySequenceLoop({"walk", "run"}, true);
                c.SetNextAction("stand", false, 0);
                break;
            default:
                c.Reset();
                break;
        }
        ASSERT_EQ(static_cast<int>(c.GetState()), state);
    }

    StubOwner owner_;
    AnimationChannel channel_;
};

TEST_F(ChannelTest, TransitionTable) {
    using Op = std::function<int(AnimationChannel&)>;
    struct Row {
        const char* op;
        Op run;
        int from;
        int to;
        int result;
        std::uint32_t flagsSet;
        std::uint32_t flagsClear;
    };
    const Op play = [](AnimationChannel& c) { return c.PlayAction("walk", false, 0); };
    const Op playMissing = [](AnimationChannel& c) { return c.PlayAction("nope", true, 0); };
    const Op next = [](AnimationChannel& c) { return c.SetNextAction("run", true, 0); };
    const Op nextMissing = [](AnimationChannel& c) { return c.SetNextAction("nope", true, 0); };
    const Op pose = [](AnimationChannel& c) { return c.SetPose("run"); };
    const Op poseMissing = [](AnimationChannel& c) { return c.SetPose("nope"); };
    const Op blend = [](AnimationChannel& c) { return c.SetBlendActions(1, "run", 1.0f); };
    const Op blendBadIndex = [](AnimationChannel& c) { return c.SetBlendActions(2, "run", 1.0f); };
    const Op reset = [](AnimationChannel& c) {
        c.Reset();
        return 0;
    };
    const Op emptyList = [](AnimationChannel& c) {
        c.PlayCrossFadeList({"nope", "nada"}, {1.0f}, true);
        return 0;
    };
    const Op queue = [](AnimationChannel& c) {
        c.QueueSequence({"stand"}, true);
        return 0;
    };
    // flagsSet must all be on after the operation, and flagsClear must all be off.
    const std::uint32_t loop = AnimationChannel::kLoop, nextLoop = AnimationChannel::kNextLoop;
    std::vector<Row> rows;
    for (int s = 0; s <= 8; ++s) {
        // A non-looping PlayAction lands in the single-action state from every start and clears
        // both the loop and stopped bits.
        rows.push_back({"PlayAction", play, s, 4, 0, 0, loop | AnimationChannel::kStopped});
        // An unknown name leaves what plays playing.
        rows.push_back({"PlayAction unknown", playMissing, s, s, 1, 0, 0});
        rows.push_back({"SetPose", pose, s, 0, 0, 0, 0});
        rows.push_back({"SetPose unknown", poseMissing, s, s, 1, 0, 0});
        rows.push_back({"SetBlendActions", blend, s, 1, 0, 0, 0});
        // Only blend slots 0 and 1 exist; index 2 returns 3 and leaves the state as it was.
        rows.push_back({"SetBlendActions index 2", blendBadIndex, s, s, 3, 0, 0});
        // The kept mode word (time runs in a blend-in) keeps its flag, as SetMode sets it.
        rows.push_back({"Reset", reset, s, 8, 0, AnimationChannel::kTimeRunsInBlendIn,
                        ~AnimationChannel::kTimeRunsInBlendIn});
        // Neither name resolves, so the list ends in the reset state, yet the loop argument still
        // sets kLoop.
        rows.push_back({"empty cross-fade list", emptyList, s, 8, 0, loop, 0});
        const bool sequence = s == 6 || s == 7;
        // From a sequence (6 or 7) the action is queued behind it without kNextLoop; from any
        // other state it becomes the next action of a single play with kNextLoop set.
        rows.push_back({"SetNextAction", next, s, sequence ? 7 : 5, 0, sequence ? 0 : nextLoop, 0});
        rows.push_back({"SetNextAction unknown", nextMissing, s, s, 1, 0, 0});
        rows.push_back({"QueueSequence", queue, s, 7, 0, nextLoop, AnimationChannel::kStopped});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op) + " from state " + std::to_string(row.from));
        // A fresh channel per row keeps flags and state from leaking between rows.
        AnimationChannel c(&owner_);
        c.SetBlendInTime(0.0f);
        Enter(c, row.from);
        EXPECT_EQ(row.run(c), row.result);
        EXPECT_EQ(static_cast<int>(c.GetState()), row.to);
        EXPECT_EQ(c.GetFlags() & row.flagsSet, row.flagsSet);
        EXPECT_EQ(c.GetFlags() & row.flagsClear, 0u);
    }
}

TEST_F(ChannelTest, SetNextActionDuringACrossFadeChangesNothing) {
    // With a 0.5 s fade on the 1 s walk, 12 steps of 0.05 s reach 0.6 s, which the ASSERT confirms
    // is inside the fade.
    channel_.SetCrossFadeTime(0.5f);
    channel_.PlayAction("walk", true, 0);
    ASSERT_EQ(channel_.SetNextAction("run", true, 0), 0);
    for (int i = 0; i < 12; ++i) channel_.Update(0.05f);
    ASSERT_TRUE(channel_.RootMotionInProgress());
    EXPECT_TRUE(channel_.PendingActionReady());
    EXPECT_EQ(channel_.SetNextAction("stand", true, 0), 1);
    EXPECT_EQ(channel_.GetNextActionName(), "run");
}

TEST_F(ChannelTest, TwoActionsBlendByTheMix) {
    // Weights 3 and 1 give a mix of 3 / (3 + 1) = 0.75; with both weights at 0 the test expects an
    // even 0.5.
    channel_.SetBlendActions(0, "walk", 3.0f);
    channel_.SetBlendActions(1, "run", 1.0f);
    channel_.Update(0.1f);
    EXPECT_FLOAT_EQ(channel_.GetMix(), 0.75f);
    // Both are sampled at 0.5 s: walk's root at 0.2, run's at 0.9.
    EXPECT_NEAR(RootX(channel_), 0.75f * 0.2f + 0.25f * 0.9f, 1e-4f);
    channel_.SetBlendActions(0, "walk", 0.0f);
    channel_.SetBlendActions(1, "run", 0.0f);
    channel_.Update(0.1f);
    EXPECT_FLOAT_EQ(channel_.GetMix(), 0.5f);
}

TEST_F(ChannelTest, ACrossFadeMovesMonotonicallyIntoTheNextAction) {
    channel_.SetCrossFadeTime(0.5f);
    // Stand's root is at 0 and run's at 0.9, so any dip in x during the fade would be a step
    // backwards; 40 steps of 0.05 s cover stand's 1 s and the fade after it.
    channel_.PlayAction("stand", true, 0);
    channel_.SetNextAction("run", false, 0);
    float last = -1.0f;
    bool faded = false;
    for (int i = 0; i < 40; ++i) {
        channel_.Update(0.05f);
        const float x = RootX(channel_);
        EXPECT_GE(x, last - 1e-5f) << "frame " << i;
        last = x;
        faded = faded || channel_.RootMotionInProgress();
    }
    EXPECT_TRUE(faded);
    EXPECT_EQ(channel_.GetState(), AnimationChannel::kSingle);
    EXPECT_EQ(channel_.GetCurrentActionName(), "run");
    EXPECT_NEAR(last, 0.9f, 1e-4f);
    // SetNextAction passed loop false, so run keeps playing without kLoop.
    EXPECT_EQ(channel_.GetFlags() & AnimationChannel::kLoop, 0u);
}

TEST_F(ChannelTest, AZeroCrossFadeTimeSwitchesHardAtTheEnd) {
    channel_.PlayAction("stand", true, 0);
    channel_.SetNextAction("run", true, 0);
    // Nineteen steps reach 0.95 s, still short of stand's 1 s end, so there is neither a fade nor
    // any movement of the root.
    for (int i = 0; i < 19; ++i) {
        channel_.Update(0.05f);
        EXPECT_FALSE(channel_.RootMotionInProgress());
        EXPECT_NEAR(RootX(channel_), 0.0f, 1e-5f);
    }
    channel_.Update(0.05f);
    channel_.Update(0.05f);
    EXPECT_EQ(channel_.GetCurrentActionName(), "run");
    EXPECT_NEAR(RootX(channel_), 0.9f, 1e-4f);
}

TEST_F(ChannelTest, ANonLoopingActionEndsStopped) {
    channel_.PlayAction("walk", false, 0);
    // Twenty-two steps of 0.05 s reach 1.1 s, past walk's 1 s length.
    for (int i = 0; i < 21; ++i) channel_.Update(0.05f);
    channel_.Update(0.05f);
    EXPECT_NE(channel_.GetFlags() & AnimationChannel::kStopped, 0u);
    EXPECT_EQ(channel_.GetCurrentAction(), nullptr);
    channel_.Update(0.05f);
    EXPECT_EQ(channel_.GetActionTime(), 0.0f);
    // Stopped, SetNextAction plays at once.
    EXPECT_EQ(channel_.SetNextAction("run", true, 0), 0);
    EXPECT_EQ(channel_.GetState(), AnimationChannel::kSingle);
}

TEST_F(ChannelTest, SetPoseSamplesAtHalfASecond) {
    channel_.SetPose("walk");
    // 0.5 s is frame 2 of walk at 0.25 s per frame, so the root is at 0.1 × 2 = 0.2.
    EXPECT_NEAR(RootX(channel_), 0.2f, 1e-4f);
}

TEST_F(ChannelTest, CrossFadeListFadesPoseByPoseAndStopsOrRepeats) {
    // Another user has left "stand" at a different time: the list still shows its time-0 pose.
    float t = 0.75f;
    // Walk sampled at 0.75 s puts its root at 0.3, the value that the check at the end expects to
    // find unchanged.
    owner_.actions["walk"]->Sample(t);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "once");
        AnimationChannel c(&owner_);
        // The lengths give a 1 s fade from run into stand, then a 2 s fade from stand into walk, 3
        // s in all.
        c.PlayCrossFadeList({"run", "stand", "walk"}, {1.0f, 2.0f}, loop);
        ASSERT_EQ(c.GetState(), AnimationChannel::kCrossFadeList);
        EXPECT_EQ(c.GetEntryLength(), 1.0f);
        // Halfway through the first fade: run 0.9 into stand 0. The mix is the one of the time
        // the frame shows, after its step.
        for (int i = 0; i < 5; ++i) c.Update(0.1f);
        EXPECT_NEAR(c.GetMix(), 0.5f, 1e-4f);
        // Halfway, the root is 0.5 × 0.9 + 0.5 × 0 = 0.45.
        EXPECT_NEAR(RootX(c), 0.45f, 1e-4f);
        for (int i = 0; i < 5; ++i) c.Update(0.1f);
        EXPECT_EQ(c.GetCurrentActionName(), "stand");
        EXPECT_EQ(c.GetNextActionName(), "walk");
        EXPECT_NEAR(c.GetEntryLength(), 2.0f, 1e-6f);
        // The last pose is walk at time 0 (root x 0), whatever the host left it at.
        for (int i = 0; i < 19; ++i) c.Update(0.1f);
        EXPECT_NEAR(RootX(c), 0.0f, 1e-4f);
        c.Update(0.1f);
        c.Update(0.1f);
        if (loop) {
            EXPECT_EQ(c.GetCurrentActionName(), "run");
            EXPECT_EQ(c.GetNextActionName(), "stand");
            EXPECT_EQ(c.GetEntryIndex(), 0u);
            EXPECT_EQ(c.GetEntryLength(), 1.0f);
        } else {
            EXPECT_NE(c.GetFlags() & AnimationChannel::kStopped, 0u);
            EXPECT_EQ(c.GetCurrentAction(), nullptr);
        }
    }
    // Neither channel's run through the list changed walk's own bone state from the host's 0.75 s
    // sample.
    EXPECT_NEAR(owner_.actions["walk"]->GetBoneState(0)->GetPosition()[0], 0.3f, 1e-4f);
}

TEST_F(ChannelTest, SequencesQueueOnlyTheLatestAndSetPlayTimeLandsAtTheEnd) {
    channel_.PlaySequenceLoop({"walk", "run"}, false);
    // The sequence lasts walk's 1 s plus run's 2 s.
    EXPECT_FLOAT_EQ(channel_.GetTotalLength(), 3.0f);
    // A time past the end is held at the end: run at its own 2 s, with the channel's play time at
    // 3 s.
    channel_.SetPlayTime(10.0f);
    EXPECT_EQ(channel_.GetCurrentActionName(), "run");
    EXPECT_FLOAT_EQ(channel_.GetActionTime(), 2.0f);
    EXPECT_FLOAT_EQ(channel_.GetPlayTime(), 3.0f);
    channel_.SetPlayTime(1.5f);
    // 1.5 s lies past walk's 1 s, so entry 1 (run) plays at 0.5 s.
    EXPECT_EQ(channel_.GetEntryIndex(), 1u);
    EXPECT_FLOAT_EQ(channel_.GetActionTime(), 0.5f);
    channel_.SetNextAction("stand", true, 0);
    // The second call replaces the first: only "walk" is left pending.
    channel_.SetNextAction("walk", true, 0);
    EXPECT_EQ(channel_.GetState(), AnimationChannel::kQueued);
    EXPECT_EQ(channel_.GetNextActionName(), "walk");
    // The sequence finishes, then the pending list plays as the sequence.
    for (int i = 0; i < 16; ++i) channel_.Update(0.1f);
    EXPECT_EQ(channel_.GetState(), AnimationChannel::kSequence);
    EXPECT_EQ(channel_.GetCurrentActionName(), "walk");
}

TEST_F(ChannelTest, ABlendInLongerThanTheActionIsCutToItsLength) {
    channel_.SetBlendInTime(3.0f);
    channel_.PlaySequence({"walk", "run"}, true);
    // In a sequence the 3 s blend-in is cut to walk's 1 s; the single play below keeps the full 3
    // s.
    EXPECT_FLOAT_EQ(channel_.GetBlendInCountdown(), 1.0f);
    channel_.PlayAction("walk", true, 0);
    EXPECT_FLOAT_EQ(channel_.GetBlendInCountdown(), 3.0f);
    channel_.Update(0.1f);
    // 0.1 s of the 3 s countdown has run, leaving a factor of 2.9 / 3.
    EXPECT_NEAR(channel_.GetBlendInFactor(), 2.9f / 3.0f, 1e-5f);
}

TEST_F(ChannelTest, TwoOwnersPlayingOneActionDoNotDisturbEachOther) {
    AnimationChannel a(&owner_), b(&owner_);
    a.SetBlendInTime(0.0f);
    b.SetBlendInTime(0.0f);
    a.PlayAction("walk", true, 0);
    b.PlayAction("walk", true, 0);
    // b runs 0.25 s ahead of a on the same Action objects, so each check shows whether each
    // channel keeps its own time.
    b.SetPlayTime(0.25f);
    for (int i = 0; i < 3; ++i) {
        a.Update(0.25f);
        b.Update(0.25f);
        EXPECT_NEAR(RootX(a), 0.1f * static_cast<float>(i + 1), 1e-4f);
        // b reaches the length on its third step, where a looping action shows its start.
        EXPECT_NEAR(RootX(b), i < 2 ? 0.1f * static_cast<float>(i + 2) : 0.0f, 1e-4f);
    }
}

TEST_F(ChannelTest, RootTargetIsTakenOnlyWhenRequested) {
    const float target[3] = {1, 2, 3};
    // No target was requested yet, so this call leaves the root target at zero.
    channel_.SetRootTarget(target);
    EXPECT_EQ(channel_.GetRootTarget()[0], 0.0f);
    channel_.RequestRootTarget();
    channel_.SetRootTarget(target);
    EXPECT_EQ(channel_.GetRootTarget()[1], 2.0f);
    // Taking the target clears the request, so a later SetRootTarget is ignored again until the
    // next request.
    EXPECT_EQ(channel_.GetFlags() & AnimationChannel::kRootTargetWanted, 0u);
    // The applied offset folds into the accumulated root when an action is played mid-fade.
    channel_.SetCrossFadeTime(0.5f);
    channel_.PlayAction("stand", true, 0);
    channel_.SetNextAction("run", true, 0);
    for (int i = 0; i < 12; ++i) channel_.Update(0.05f);
    ASSERT_TRUE(channel_.RootMotionInProgress());
    const float offset[3] = {0.25f, 0, 0};
    channel_.SetAppliedOffset(offset);
    channel_.PlayAction("run", true, 0);
    // Playing mid-fade folds the offset into the accumulated root, resets the applied offset to
    // zero and drops the pending next action.
    EXPECT_EQ(channel_.GetAppliedOffset()[0], 0.0f);
    EXPECT_EQ(channel_.GetNextAction(), nullptr);
}

}  // namespace
