// An actor driven by a host that knows only the public headers: each answer is the one the
// header's comment promises, for the channel calls, the bone queries, the actor's settings and the
// skeleton walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBone.h"
#include "Interface/ISkeleton.h"
#include "tests/Host/RecipeActorFixture.h"

namespace ZelTest {
namespace {

// A quiet NaN, handed in as a blend-in time and as a bone scale, which the actor is expected to
// ignore.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Nothing is added to the recipe fixture; actor_, ResetChannel and Current come from it.
class ActorHeaderPromisesTest : public RecipeActorTest {};

// The channel's answers to names and indices it cannot play, and to names it can.
TEST_F(ActorHeaderPromisesTest, ChannelCallsAnswerAsTheHeaderSays) {
    // One call made on a fresh channel, the number it must return, and the action name read after
    // one more update step.
    struct Case {
        const char* what;
        std::function<std::int32_t(ZelI::IAnimationChannel&)> call;
        std::int32_t answer;
        const char* playingAfter;  // what the channel plays afterwards ("" nothing)
    };
    // Answers: 0 means taken, 1 means an unknown or null name, 3 means a blend slot out of range.
    // A null name leaves idle playing, but an unknown name in slot 0 leaves nothing playing.
    const Case cases[] = {
        {"blend slot 0", [](auto& c) { return c.SetBlendActions(0, "walk", 1.0f); }, 0, "walk.ac6"},
        {"blend slot 2", [](auto& c) { return c.SetBlendActions(2, "walk", 1.0f); }, 3, "idle.ac6"},
        // An unknown name empties the blend slot it names.
        {"blend unknown", [](auto& c) { return c.SetBlendActions(0, "nope", 1.0f); }, 1, ""},
        {"blend null", [](auto& c) { return c.SetBlendActions(0, nullptr, 1.0f); }, 1, "idle.ac6"},
        {"blend null bad slot", [](auto& c) { return c.SetBlendActions(7, nullptr, 1.0f); }, 3,
         "idle.ac6"},
        {"pose unknown", [](auto& c) { return c.SetPose("nope"); }, 1, "idle.ac6"},
        {"pose null", [](auto& c) { return c.SetPose(nullptr); }, 1, "idle.ac6"},
        {"play unknown", [](auto& c) { return c.PlayAction("nope", true); }, 1, "idle.ac6"},
        {"play null", [](auto& c) { return c.PlayAction(nullptr, true); }, 1, "idle.ac6"},
        {"tree play unknown", [](auto& c) { return c.PlayTreeAction("nope", true); }, 1,
         "idle.ac6"},
        {"tree play null", [](auto& c) { return c.PlayTreeAction(nullptr, true); }, 1,
         "idle.ac6"},
        {"next null", [](auto& c) { return c.SetNextAction(nullptr, true); }, 1, "idle.ac6"},
        {"tree next null", [](auto& c) { return c.SetNextTreeAction(nullptr, true); }, 1,
         "idle.ac6"},
        {"asyn null",
         [](auto& c) { return static_cast<std::int32_t>(c.PlayActionAsyn(nullptr, true, 0)); }, 0,
         "idle.ac6"},
        {"asyn long name",
         [](auto& c) {
             // A 128-character name that matches no action; PlayActionAsyn answers 0 for it, as
             // for null, and idle plays on.
             const std::string name(128, 'w');
             return static_cast<std::int32_t>(c.PlayActionAsyn(name.c_str(), true, 0));
         },
         0, "idle.ac6"},
        {"play walk", [](auto& c) { return c.PlayAction("walk", false); }, 0, "walk.ac6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own channel, so no earlier case's action or blend slot carries over.
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        // Idle is started and stepped once so that each case begins from a known current action.
        ASSERT_EQ(channel->PlayAction("idle", true), 0);
        actor_->UpdateFrame(0.1f);
        EXPECT_EQ(c.call(*channel), c.answer);
        // The playing action is read only after a further step, so a change the call makes shows
        // up before the comparison.
        actor_->UpdateFrame(0.1f);
        EXPECT_EQ(Current(*channel), c.playingAfter);
        channel->Release();
    }
}

// The name is copied with a terminating zero only where the buffer has room for one; a buffer
// too small answers -1.
TEST_F(ActorHeaderPromisesTest, ActionNamesAreCopiedAsTheHeaderSays) {
    ZelI::IAnimationChannel* channel = ResetChannel();
    ASSERT_NE(channel, nullptr);
    char buffer[16];
    // Before anything has played, both copies answer 0 and the buffer's contents are not checked.
    EXPECT_EQ(channel->GetCurrentActionName(buffer, sizeof buffer), 0);
    EXPECT_EQ(channel->GetNextActionName(buffer, sizeof buffer), 0);
    ASSERT_EQ(channel->PlayAction("walk", true), 0);
    ASSERT_EQ(channel->SetNextAction("idle", true), 0);
    struct Case {
        const char* what;
        // A pointer to member lets one table drive both the current-name getter and the next-name
        // getter.
        std::int32_t (ZelI::IAnimationChannel::*copy)(char*, std::uint32_t);
        std::uint32_t size;
        std::int32_t answer;
        std::string bytes;  // the buffer afterwards, filled with 'x' before
    };
    // Trace for "walk.ac6", which is 8 characters: size 16 gives the name, one zero and seven
    // untouched 'x'; size 8 gives exactly the 8 characters with no zero and still answers 1; size
    // 7 answers -1 and writes nothing.
    const Case cases[] = {
        {"current, room to spare", &ZelI::IAnimationChannel::GetCurrentActionName, 16, 1,
         std::string("walk.ac6\0xxxxxxx", 16)},
        {"current, exactly the name", &ZelI::IAnimationChannel::GetCurrentActionName, 8, 1,
         "walk.ac6xxxxxxxx"},
        {"current, one short", &ZelI::IAnimationChannel::GetCurrentActionName, 7, -1,
         "xxxxxxxxxxxxxxxx"},
        {"next, room to spare", &ZelI::IAnimationChannel::GetNextActionName, 16, 1,
         std::string("idle.ac6\0xxxxxxx", 16)},
        {"next, exactly the name", &ZelI::IAnimationChannel::GetNextActionName, 8, 1,
         "idle.ac6xxxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilling with 'x' before each case makes any byte the copy did not write visible in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ((channel->*c.copy)(buffer, c.size), c.answer);
        // All 16 bytes are compared, embedded zero included, which a C-string comparison would
        // stop at.
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.bytes);
    }
    channel->Release();
}

// Lengths, times and the finished answer through a channel's life.
TEST_F(ActorHeaderPromisesTest, ChannelTimesAnswerAsTheHeaderSays) {
    ZelI::IAnimationChannel* channel = ResetChannel();
    ASSERT_NE(channel, nullptr);
    // -1 is the answer for a channel that has played nothing yet, and again after Reset.
    EXPECT_EQ(channel->IsFinished(), -1);
    const char* both[] = {"walk", "idle"};
    channel->PlaySequenceLoop(both, 2, true);
    // The looping sequence of walk and idle reports a length of 2.0, while the plain sequence of
    // the same two reports 1.0.
    EXPECT_FLOAT_EQ(channel->GetTotalLength(), 2.0f);
    channel->PlaySequence(both, 2, true);
    EXPECT_FLOAT_EQ(channel->GetTotalLength(), 1.0f);
    // 1.25 seconds into the plain sequence, the channel is 0.25 into idle.
    actor_->UpdateFrame(1.25f);
    EXPECT_NEAR(channel->GetPlayTime(), 0.25f, 1e-4f);
    EXPECT_EQ(Current(*channel), "idle.ac6");

    // With a NaN blend-in time, the next PlayAction must not be blending in.
    channel->SetBlendInTime(kNan);
    ASSERT_EQ(channel->PlayAction("walk", false), 0);
    EXPECT_FALSE(channel->IsBlendingIn());
    EXPECT_EQ(channel->IsFinished(), 0);
    EXPECT_FALSE(channel->IsLooping());
    // The one-shot walk is still unfinished 0.5 seconds in, is finished 1.25 seconds in, and
    // afterwards names no current action.
    actor_->UpdateFrame(0.5f);
    EXPECT_EQ(channel->IsFinished(), 0);
    actor_->UpdateFrame(0.75f);
    EXPECT_EQ(channel->IsFinished(), 1);
    EXPECT_EQ(Current(*channel), "");

    channel->SetCrossFadeTime(0.4f);
    channel->SetModeWord(0x5u);
    // The cross-fade time and mode word set before Reset are expected to survive it. The layer
    // weight then reads 0.25, a value this test never sets.
    channel->Reset();
    EXPECT_EQ(channel->IsFinished(), -1);
    EXPECT_FLOAT_EQ(channel->GetCrossFadeTime(), 0.4f);
    EXPECT_FLOAT_EQ(channel->GetCrossFadeTimeAlt(), 0.4f);
    EXPECT_EQ(channel->GetModeWord(), 0x5u);
    EXPECT_FLOAT_EQ(channel->GetLayerWeight(), 0.25f);
    channel->Release();
}

// Bone queries past the bone count, bone scales that are not numbers, and the skeleton walk.
TEST_F(ActorHeaderPromisesTest, BoneQueriesAnswerAsTheHeaderSays) {
    ZelI::ISkeleton* skeleton = actor_->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    const std::uint32_t count = skeleton->GetBoneCount();
    ASSERT_GT(count, 1u);
    actor_->UpdateFrame(0.0f);
    // One past the last bone, the world matrix is still a pointer. Indices 0, 5, 10 and 15 are the
    // diagonal of the 4x4, so the check expects the identity; the other three queries return null.
    const float* past = actor_->GetBoneWorldMatrix(count);
    ASSERT_NE(past, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(past[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(actor_->GetBoneSkinMatrix(count), nullptr);
    EXPECT_EQ(actor_->GetBoneTranslation(count), nullptr);
    EXPECT_EQ(actor_->GetBoneRotation(count), nullptr);

    ZelI::IBone* head = skeleton->FindBone("Bip01 Head");
    ASSERT_NE(head, nullptr);
    const std::int32_t index = head->GetIndex();
    ASSERT_GE(index, 0);
    EXPECT_STREQ(head->GetName(), "Bip01 Head");
    ZelI::IBone* byIndex = skeleton->GetBone(static_cast<std::uint32_t>(index));
    // Lookup by the head's own index must yield the very same object that lookup by name gave.
    EXPECT_EQ(byIndex, head);
    ZelI::IBone* parent = head->GetParent();
    ASSERT_NE(parent, nullptr);
    bool childFound = false;
    // Every child handed out is released after its check, whether or not it is the head.
    for (std::uint32_t i = 0; i < parent->GetChildCount(); ++i) {
        ZelI::IBone* child = parent->GetChild(i);
        if (child && child->GetIndex() == index)
            childFound = true;
        if (child)
            child->Release();
    }
    EXPECT_TRUE(childFound);
    EXPECT_EQ(skeleton->FindBone("no such bone"), nullptr);

    float before[3] = {}, after[3] = {};
    // The head's scale is recorded before the NaN scale is applied, so the two can be compared
    // afterwards.
    actor_->GetBoneScale(static_cast<std::uint32_t>(index), before);
    const float bad[2] = {kNan, 2.0f};
    // A scale pair whose first entry is NaN must leave all three scale components as they were and
    // the head's world matrix finite.
    actor_->ApplyBoneScale(bad, "Bip01 Head");
    actor_->UpdateFrame(0.0f);
    actor_->GetBoneScale(static_cast<std::uint32_t>(index), after);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(before[i], after[i]) << i;
    }
    const float* world = actor_->GetBoneWorldMatrix(static_cast<std::uint32_t>(index));
    ASSERT_NE(world, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(world[i])) << i;
    }
    // Each bone and the skeleton taken above is released here, once each.
    parent->Release();
    byIndex->Release();
    head->Release();
    skeleton->Release();
}

// The actor's own settings and refusals.
TEST_F(ActorHeaderPromisesTest, ActorSettingsAnswerAsTheHeaderSays) {
    // Slots 18 and -1 and an empty file name are refused, and removing parts from those slots is
    // silently ignored.
    EXPECT_FALSE(actor_->SetBodyPart(18, "part0.bp3"));
    EXPECT_FALSE(actor_->SetBodyPart(-1, "part0.bp3"));
    EXPECT_FALSE(actor_->SetBodyPart(1, ""));
    actor_->RemoveBodyPart(18);
    actor_->RemoveBodyPart(-1);
    EXPECT_EQ(actor_->GetPartsFlag(), 1u);
    actor_->SetPartsFlag(7);
    EXPECT_EQ(actor_->GetPartsFlag(), 7u);
    actor_->SetLod(0.35f);
    // 0.35 reads back as 0.3, not as the value handed in.
    EXPECT_FLOAT_EQ(actor_->GetLod(), 0.3f);
    actor_->SetActorValue(2.5f);
    EXPECT_FLOAT_EQ(actor_->GetActorValue(), 2.5f);
    // A null source, a snapshot with zero width, makeup slot 13 and channel 5 are each refused.
    EXPECT_EQ(actor_->CloneFrom(nullptr), 0);
    EXPECT_EQ(actor_->RenderSnapshot(0, 16, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_FALSE(actor_->SetMakeupValue(13, 0, 0));
    EXPECT_EQ(actor_->GetChannel(5), nullptr);
    actor_->SetHostWord(42);
    EXPECT_EQ(actor_->GetHostWord(), 42);
    // Clearing the host word sets it back to 0.
    actor_->ClearHostWord();
    EXPECT_EQ(actor_->GetHostWord(), 0);

    // An actor placed by SetPosition stands at height 0; the other two setters keep the height.
    const float at[3] = {1.0f, 2.0f, 3.0f};
    float placed[3] = {};
    actor_->SetPosition(at);
    actor_->GetPosition(placed);
    EXPECT_EQ(std::vector<float>(placed, placed + 3), (std::vector<float>{1.0f, 2.0f, 0.0f}));
    actor_->SetPositionAlt(at);
    actor_->GetPosition(placed);
    EXPECT_EQ(std::vector<float>(placed, placed + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    actor_->SetPositionDirect(at);
    actor_->GetPosition(placed);
    EXPECT_EQ(std::vector<float>(placed, placed + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    // Clone hands back an IModel; the copy must also be an actor and must carry over the 0.3 level
    // of detail.
    ZelI::IModel* copy = actor_->Clone();
    ASSERT_NE(copy, nullptr);
    ZelI::IActor* copied = dynamic_cast<ZelI::IActor*>(copy);
    EXPECT_NE(copied, nullptr);
    if (copied) {
        EXPECT_FLOAT_EQ(copied->GetLod(), 0.3f);
    }
    // The copy is released through the IModel pointer that Clone returned.
    copy->Release();
}

}  // namespace
}  // namespace ZelTest
