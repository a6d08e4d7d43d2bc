// A character host written from the headers alone: a name that names no action is answered as
// an unknown one, every value a host may hand a character or its channels (times and weights
// that are not numbers, levels and indices out of range) leaves a character that plays its
// actions to their ends with finite bones, every kind of play answers finished at its end, the
// bones follow every move of their actor made after the update, and two channels weigh the pose
// by their layer weights in proportion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISkeleton.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorBones.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Matrix = std::array<float, 16>;

Matrix Copied(const float* m) {
    Matrix out{};
    std::copy_n(m, 16, out.begin());
    return out;
}

Matrix Mul(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}

// The inverse by Gauss-Jordan elimination with partial pivoting.
Matrix Inverse(const Matrix& in) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? in[r * 4 + c] : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[p][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
            }
    }
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r * 4 + c] = static_cast<float>(a[r][c + 4]);
    return m;
}

class ActorHostValuesHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }
    ~ActorHostValuesHostTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The recipe's actor wearing its parts 0 to parts - 1; null when it is not made.
    ZelI::IActor* Made(int parts) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < parts; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        return actor;
    }
    // The recipe's actor wearing two parts, and its channel 0 set to play without a blend-in;
    // false when either is missing (the actor, when made, is the caller's to release).
    bool WithChannel(ZelI::IActor*& actor, ZelI::IAnimationChannel*& channel) {
        actor = Made(2);
        channel = actor ? actor->GetChannel(0) : nullptr;
        if (channel)
            channel->SetBlendInTime(0.0f);
        return channel != nullptr;
    }
    // Whether every bone's world matrix holds numbers only (false without bones).
    static bool FinitePose(ZelI::IActor& actor) {
        const std::uint32_t count = BoneCount(actor);
        for (std::uint32_t b = 0; b < count; ++b) {
            const float* m = actor.GetBoneWorldMatrix(b);
            for (int i = 0; m && i < 16; ++i)
                if (!std::isfinite(m[i]))
                    return false;
        }
        return count > 0;
    }
    // The current action's name as the channel answers it: "<answer>:<name>".
    static std::string Current(ZelI::IAnimationChannel& channel) {
        char name[64] = {};
        const std::int32_t answer = channel.GetCurrentActionName(name, sizeof name - 1);
        return std::to_string(answer) + ":" + name;
    }
};

// A null name names no action: each call that plays by name answers it as an unknown name (1; 3
// for a blend slot out of range) and the channel plays on what it played, in either mode.
TEST_F(ActorHostValuesHostTest, ANullActionNameIsAnsweredAsAnUnknownOneAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<std::int32_t(ZelI::IAnimationChannel&)> call;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"PlayAction", [](ZelI::IAnimationChannel& c) { return c.PlayAction(nullptr, true); }, 1},
        {"SetNextAction",
         [](ZelI::IAnimationChannel& c) { return c.SetNextAction(nullptr, false); }, 1},
        {"PlayTreeAction",
         [](ZelI::IAnimationChannel& c) { return c.PlayTreeAction(nullptr, true); }, 1},
        {"SetNextTreeAction",
         [](ZelI::IAnimationChannel& c) { return c.SetNextTreeAction(nullptr, true); }, 1},
        {"SetPose", [](ZelI::IAnimationChannel& c) { return c.SetPose(nullptr); }, 1},
        {"SetBlendActions",
         [](ZelI::IAnimationChannel& c) { return c.SetBlendActions(0, nullptr, 1.0f); }, 1},
        {"SetBlendActions, slot out of range",
         [](ZelI::IAnimationChannel& c) { return c.SetBlendActions(2, nullptr, 1.0f); }, 3},
    };
    for (const bool queued : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued" : ", direct"));
            Queued(queued);
            ZelI::IActor* actor = nullptr;
            ZelI::IAnimationChannel* channel = nullptr;
            ASSERT_TRUE(WithChannel(actor, channel));
            ASSERT_EQ(channel->PlayAction("walk", true), 0);
            actor->UpdateFrame(0.25f);
            EXPECT_EQ(c.call(*channel), c.answer);
            actor->UpdateFrame(0.25f);
            EXPECT_EQ(Current(*channel), "1:walk.ac6");
            EXPECT_NEAR(channel->GetPlayTime(), 0.5f, 1e-4f);
            EXPECT_EQ(channel->IsFinished(), 0);
            channel->Release();
            actor->Release();
            Queued(false);
            DrainWorker(*Render());
        }
}

// Whatever value the host hands the character or its channel before or during a one-shot walk,
// the walk runs to its end (finished, a finite play time, finite bones), the next action plays,
// and the level of detail stays within 0 to 1.
TEST_F(ActorHostValuesHostTest, AChannelPlaysToItsEndWhateverValuesTheHostHandsIt) {
    using Change = std::function<void(ZelI::IActor&, ZelI::IAnimationChannel&)>;
    struct Case {
        const char* what;
        Change before;  // before the walk is played
        Change after;   // a tenth of a second into it
    };
    const float scale[2] = {kNaN, kNaN};
    const float nowhere[3] = {kNaN, 0.0f, 0.0f};
    const Case cases[] = {
        {"play time not a number", {},
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetPlayTime(kNaN); }},
        {"play time infinite", {},
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetPlayTime(kInf); }},
        {"play time minus infinite", {},
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetPlayTime(-kInf); }},
        {"layer weight not a number",
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetLayerWeight(kNaN); }, {}},
        {"layer weight infinite",
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetLayerWeight(kInf); }, {}},
        {"cross-fade time not a number, then the next action",
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetCrossFadeTime(kNaN); },
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetNextAction("idle", false); }},
        {"cross-fade time infinite, then the next action",
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetCrossFadeTime(kInf); },
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetNextAction("idle", false); }},
        {"blend-in time not a number",
         [](ZelI::IActor&, ZelI::IAnimationChannel& c) { c.SetBlendInTime(kNaN); }, {}},
        {"an infinite step", {},
         [](ZelI::IActor& a, ZelI::IAnimationChannel&) { a.UpdateFrame(kInf); }},
        {"a minus infinite step", {},
         [](ZelI::IActor& a, ZelI::IAnimationChannel&) { a.UpdateFrame(-kInf); }},
        {"level not a number, infinite, below 0", {},
         [](ZelI::IActor& a, ZelI::IAnimationChannel&) {
             a.SetLod(kNaN);
             a.SetLod(kInf);
             a.SetLod(-2.0f);
         }},
        {"queued level not a number", {},
         [this](ZelI::IActor& a, ZelI::IAnimationChannel&) {
             a.SetLodAsyn(kNaN, 2);
             DrainWorker(*Render());
         }},
        {"pinch not a number, pinch parameters out of range", {},
         [](ZelI::IActor& a, ZelI::IAnimationChannel&) {
             a.SetPinchValue(0, kNaN);
             a.SetPinchValue(-1, 1.0f);
             a.SetPinchValue(100000, 1.0f);
         }},
        {"bone scale not a number", {},
         [&](ZelI::IActor& a, ZelI::IAnimationChannel&) { a.ApplyBoneScale(scale, "Bip01 Head"); }},
        {"blend length and main time not numbers", {},
         [](ZelI::IActor& a, ZelI::IAnimationChannel&) {
             a.SetBlendLength(kNaN);
             a.SetMainTime(kNaN);
         }},
        {"look targets not numbers", {},
         [&](ZelI::IActor& a, ZelI::IAnimationChannel&) {
             a.SetHeadLookTarget(nowhere);
             a.SetSpineLookTarget(nowhere);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* channel = nullptr;
        ASSERT_TRUE(WithChannel(actor, channel));
        if (c.before)
            c.before(*actor, *channel);
        EXPECT_EQ(channel->PlayAction("walk", false), 0);
        actor->UpdateFrame(0.1f);
        if (c.after)
            c.after(*actor, *channel);
        for (int i = 0; i < 40; ++i) actor->UpdateFrame(0.25f);
        EXPECT_TRUE(std::isfinite(channel->GetPlayTime()));
        EXPECT_EQ(channel->IsFinished(), 1);
        EXPECT_TRUE(FinitePose(*actor));
        EXPECT_EQ(channel->PlayAction("idle", false), 0);
        actor->UpdateFrame(0.1f);
        EXPECT_TRUE(std::isfinite(channel->GetPlayTime())) << channel->GetPlayTime();
        EXPECT_EQ(channel->IsFinished(), 0);
        EXPECT_TRUE(FinitePose(*actor));
        const float lod = actor->GetLod();
        EXPECT_TRUE(lod >= 0.0f && lod <= 1.0f) << lod;
        channel->Release();
        actor->Release();
    }
}

// Every kind of play that does not loop answers 0 while it plays and 1 once it has run to its
// end, with no current action left.
TEST_F(ActorHostValuesHostTest, EveryKindOfPlayAnswersFinishedAtItsEnd) {
    const char* const two[] = {"walk", "idle"};
    const char* const one[] = {"walk"};
    const char* const three[] = {"walk", "idle", "walk"};
    const float fades[] = {0.5f, 0.5f};
    struct Case {
        const char* what;
        std::function<void(ZelI::IAnimationChannel&)> play;
    };
    const Case cases[] = {
        {"one action", [](ZelI::IAnimationChannel& c) { c.PlayAction("walk", false); }},
        {"one tree action", [](ZelI::IAnimationChannel& c) { c.PlayTreeAction("walk", false); }},
        {"a list", [&](ZelI::IAnimationChannel& c) { c.PlaySequence(two, 2, false); }},
        {"a list of one", [&](ZelI::IAnimationChannel& c) { c.PlaySequence(one, 1, false); }},
        {"a sequence", [&](ZelI::IAnimationChannel& c) { c.PlaySequenceLoop(two, 2, false); }},
        {"a cross-fade list",
         [&](ZelI::IAnimationChannel& c) { c.PlayCrossFadeList(three, fades, 3, false); }},
        {"an action and the next",
         [](ZelI::IAnimationChannel& c) {
             c.PlayAction("walk", false);
             c.SetNextAction("idle", false);
         }},
        {"an action and a queued sequence",
         [&](ZelI::IAnimationChannel& c) {
             c.PlayAction("walk", false);
             c.QueueSequence(two, 2, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* channel = nullptr;
        ASSERT_TRUE(WithChannel(actor, channel));
        c.play(*channel);
        actor->UpdateFrame(0.1f);
        EXPECT_EQ(channel->IsFinished(), 0);
        for (int i = 0; i < 100; ++i) actor->UpdateFrame(0.1f);
        EXPECT_EQ(channel->IsFinished(), 1);
        EXPECT_EQ(Current(*channel), "0:");
        channel->Release();
        actor->Release();
    }
}

// A bone's world matrix read after the actor is moved, turned, scaled or placed anew (after the
// update) is the bone's pose under the new placement: the old world matrix of the bone with the
// actor's old placement taken out and the new one put in.
TEST_F(ActorHostValuesHostTest, ABoneFollowsEveryMoveOfItsActorAfterTheUpdate) {
    const float at[3] = {3.0f, 1.0f, 0.5f};
    const float turn[4] = {0.0f, 0.0f, 0.38268343f, 0.92387953f};  // 45 degrees about z
    const float twice[3] = {2.0f, 2.0f, 2.0f};
    const float along[3] = {0.0f, 1.0f, 0.0f};
    const float placed[16] = {0, -1, 0, 2, 1, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> move;
    };
    const Case cases[] = {
        {"SetPositionAlt", [&](ZelI::IActor& a) { a.SetPositionAlt(at); }},
        {"SetPositionDirect", [&](ZelI::IActor& a) { a.SetPositionDirect(at); }},
        {"SetOrientation", [&](ZelI::IActor& a) { a.SetOrientation(turn); }},
        {"SetScale", [&](ZelI::IActor& a) { a.SetScale(twice); }},
        {"SetDirection", [&](ZelI::IActor& a) { a.SetDirection(along); }},
        {"SetLocalMatrix", [&](ZelI::IActor& a) { a.SetLocalMatrix(placed); }},
        {"ForceLocalMatrix", [&](ZelI::IActor& a) { a.ForceLocalMatrix(placed); }},
        {"SetPlacement", [&](ZelI::IActor& a) { a.SetPlacement(placed); }},
    };
    const auto head = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Made(2);
        ASSERT_NE(actor, nullptr);
        actor->UpdateFrame(0.1f);
        const Matrix actorBefore = Copied(actor->GetWorldMatrix());
        const Matrix boneBefore = Copied(actor->GetBoneWorldMatrix(head));
        c.move(*actor);
        const Matrix actorAfter = Copied(actor->GetWorldMatrix());
        const Matrix boneAfter = Copied(actor->GetBoneWorldMatrix(head));
        EXPECT_NE(actorAfter, actorBefore) << "the move moved nothing";
        const Matrix expected = Mul(actorAfter, Mul(Inverse(actorBefore), boneBefore));
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(boneAfter[i], expected[i], 1e-4f) << i;
        actor->Release();
    }
}

// Two channels, the walk on one and the idle on the other, weigh the root between them by their
// layer weights in proportion, whatever their size; a weight that is not a finite number or is
// below 0 weighs nothing. The walk puts the root 0.25 back along y at a quarter of a second, the
// idle leaves it where it stands.
TEST_F(ActorHostValuesHostTest, TwoChannelsWeighThePoseByTheirLayerWeightsInProportion) {
    struct Case {
        const char* what;
        float walk, idle;
        float rootY;
    };
    const Case cases[] = {
        {"equal", 0.25f, 0.25f, -0.125f},
        {"three to one", 0.75f, 0.25f, -0.1875f},
        {"equal and as large as a float holds", 3e38f, 3e38f, -0.125f},
        {"three to one, large", 3e38f, 1e38f, -0.1875f},
        {"the idle's below 0", 1.0f, -1.0f, -0.25f},
        {"the idle's not a number", 0.5f, kNaN, -0.25f},
        {"the walk's infinite", kInf, 1.0f, 0.0f},
    };
    const auto root = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* walk = nullptr;
        ASSERT_TRUE(WithChannel(actor, walk));
        ZelI::IAnimationChannel* idle = actor->GetChannel(1);
        ASSERT_NE(idle, nullptr);
        idle->SetBlendInTime(0.0f);
        EXPECT_EQ(walk->PlayAction("walk", true), 0);
        EXPECT_EQ(idle->PlayAction("idle", true), 0);
        walk->SetLayerWeight(c.walk);
        idle->SetLayerWeight(c.idle);
        actor->UpdateFrame(0.25f);
        const float* at = actor->GetBoneTranslation(root);
        ASSERT_NE(at, nullptr);
        EXPECT_NEAR(at[1], c.rootY, 1e-4f);
        EXPECT_NEAR(at[2], 1.0f, 1e-4f) << "the root's height";
        idle->Release();
        walk->Release();
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A character lists the actions its action tree names, in either kind of character: the ids
// read as the names, and each name plays on a channel. A width of one keeps only the
// terminating zero.
TEST_F(ActorHostValuesHostTest, ACharacterListsTheActionsItsTreeNames) {
    const std::string description = (std::filesystem::current_path() / "actor.act").string();
    struct Case {
        const char* what;
        std::function<ZelI::IActor*()> make;
    };
    const Case cases[] = {
        {"Actor", [&] { return Render()->CreateActor(description.c_str(), 0, 0); }},
        {"NewActor", [&] { return Render()->CreateNewActor(description.c_str(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = c.make();
        ASSERT_NE(actor, nullptr);
        char names[4][32] = {};
        ASSERT_EQ(actor->GetAnimationNames(names[0], 4, sizeof names[0]), 2u);
        EXPECT_STREQ(names[0], "idle");
        EXPECT_STREQ(names[1], "walk");
        const char* ids[4] = {};
        ASSERT_EQ(actor->GetAnimationIds(ids, 4), 2u);
        EXPECT_STREQ(ids[0], "idle");
        EXPECT_STREQ(ids[1], "walk");
        EXPECT_EQ(actor->GetAnimationIds(ids, 1), 1u);
        char narrow[2] = {'x', 'x'};
        EXPECT_EQ(actor->GetAnimationNames(narrow, 2, 1), 2u);
        EXPECT_EQ(narrow[0], '\0');
        EXPECT_EQ(narrow[1], '\0');
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        for (const char* name : {names[0], names[1]}) EXPECT_EQ(channel->PlayAction(name, true), 0);
        channel->Release();
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// The kind a model answers tells a host what it holds: 2 a skinned model, 6 a character, 13 the
// newer character.
TEST_F(ActorHostValuesHostTest, EachKindOfAnimatedModelAnswersItsEntityKind) {
    const std::string description = (std::filesystem::current_path() / "actor.act").string();
    struct Case {
        const char* what;
        std::function<ZelI::IModel*()> make;
        std::int32_t kind;
    };
    const Case cases[] = {
        {"skinned model",
         [&] { return Render()->CreateModel("../resources/skinned/skinned.chr", 0); }, 2},
        {"Actor", [&] { return Render()->CreateActor(description.c_str(), 0, 0); }, 6},
        {"NewActor", [&] { return Render()->CreateNewActor(description.c_str(), 0); }, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = c.make();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->GetEntityWord(), c.kind);
        model->Release();
    }
}

// A rider hung under its mount, both updated in each host frame, either first, with a snapshot of
// the rider taken between the two updates: the snapshot's own frame is no frame of the host's, so
// the rider's channel moves by the frame's step once a frame, as without the snapshot.
TEST_F(ActorHostValuesHostTest, ASnapshotBetweenAMountsAndItsRidersUpdatesStepsTheRiderOnce) {
    struct Case {
        const char* what;
        bool riderFirst;
    };
    for (const Case c :
         {Case{"mount, snapshot, rider", false}, Case{"rider, snapshot, mount", true}}) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* mount = Made(2);
        ZelI::IActor* rider = nullptr;
        ZelI::IAnimationChannel* channel = nullptr;
        ASSERT_NE(mount, nullptr);
        ASSERT_TRUE(WithChannel(rider, channel));
        rider->AttachTo(mount);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        for (int frame = 1; frame <= 3; ++frame) {
            (c.riderFirst ? rider : mount)->UpdateFrame(0.25f);
            EXPECT_EQ(rider->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0), 1);
            (c.riderFirst ? mount : rider)->UpdateFrame(0.25f);
            PipeFrame([&] { Render()->PushToPipe(mount); });
            EXPECT_FLOAT_EQ(channel->GetPlayTime(), 0.25f * static_cast<float>(frame)) << frame;
        }
        channel->Release();
        rider->Release();
        mount->Release();
    }
}

}  // namespace
}  // namespace ZelTest
