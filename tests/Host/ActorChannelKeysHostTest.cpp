// A character's channels as a host drives them, answered against the action file's own keys: a
// copy of a character of the other figure plays its channels again from the start, a channel
// whose action file is missing leaves the other channels' pose alone, and the root stands where
// the walk's keys put it between two keys and after the walk's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/AseFile.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The bones the walk moves and those the parts hang on.
const char* const kKeyedActorBones[] = {"Bip01", "Bip01 Pelvis", "Bip01 Spine1", "Bip01 Head",
                                        "Bip01 L Foot", "Bip01 R Foot"};

std::uint32_t KeyedBone(const char* name) {
    return static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(name));
}

// The translation of the walk's root between its keys: the key before t and the one after it
// mixed by where t falls between them; the last key from the last frame's time on.
std::array<float, 3> WalkRootAt(float t) {
    const ZelModelGen::CompressedActionDesc walk = ZelModelGen::ActorWalkAction();
    const ZelModelGen::CompressedTrackDesc& root = walk.tracks.at(0);
    const float interval = root.frameInterval;
    const std::size_t last = root.positions.size() - 1;
    const auto f = std::min(static_cast<std::size_t>(t / interval), last);
    if (f == last)
        return {root.positions[last].x, root.positions[last].y, root.positions[last].z};
    const float u = (t - static_cast<float>(f) * interval) / interval;
    const ZelModelGen::Vec3& a = root.positions[f];
    const ZelModelGen::Vec3& b = root.positions[f + 1];
    return {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
}

class ActorChannelKeysHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }
    // The recipe actor wearing its nine parts, with the face part given in slot 2.
    ZelI::IActor* Wearing(const char* face) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < 9; ++n) {
            const std::string part = n == 2 ? face : "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        return actor;
    }
    // Plays the action on the channel with no blend-in; the channel's answer.
    static std::int32_t Play(ZelI::IActor& actor, std::uint32_t n, const char* name, bool loop) {
        ZelI::IAnimationChannel* channel = actor.GetChannel(n);
        if (!channel)
            return -1;
        channel->SetBlendInTime(0.0f);
        const std::int32_t answer = channel->PlayAction(name, loop);
        channel->Release();
        return answer;
    }
    static void ExpectSamePose(ZelI::IActor& actor, ZelI::IActor& reference) {
        for (const char* bone : kKeyedActorBones) {
            const float* t = actor.GetBoneTranslation(KeyedBone(bone));
            const float* r = reference.GetBoneTranslation(KeyedBone(bone));
            ASSERT_TRUE(t && r) << bone;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], r[i], 1e-4f) << bone << " " << i;
            const float* q = actor.GetBoneRotation(KeyedBone(bone));
            const float* p = reference.GetBoneRotation(KeyedBone(bone));
            ASSERT_TRUE(q && p) << bone;
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], p[i], 1e-4f) << bone << " " << i;
        }
    }
};

// A copy of the character of the other figure, made at once or in queued mode: the copy's
// channels 1 to 3 play their actions again from the start, looping as the host played them (a
// one-shot stays one); channel 4 plays on from where it was, with the action to follow; the copy
// then moves as a character of that figure playing them so.
TEST_F(ActorChannelKeysHostTest, ACopyOfTheOtherFigurePlaysItsChannelsFromTheStart) {
    struct Case {
        const char* what;
        const char* own;     // the face part the copy wears before
        const char* source;  // the face part of the character it copies
        bool queued;
    };
    const Case cases[] = {
        {"plain figure copies the face-bone figure", "part2.bp3", "face8.bp3", false},
        {"face-bone figure copies the plain figure", "face8.bp3", "part2.bp3", false},
        {"plain figure copies the face-bone figure, queued", "part2.bp3", "face8.bp3", true},
        {"face-bone figure copies the plain figure, queued", "face8.bp3", "part2.bp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zel::SetQueueMode(c.queued ? 1u : 0u);
        ZelI::IActor* copy = Wearing(c.own);
        ZelI::IActor* source = Wearing(c.source);
        ZelI::IActor* reference = Wearing(c.source);
        ASSERT_TRUE(copy && source && reference);
        ASSERT_EQ(Play(*copy, 1, "walk", false), 0);
        ASSERT_EQ(Play(*copy, 2, "idle", false), 0);
        ASSERT_EQ(Play(*copy, 4, "walk", false), 0);
        ZelI::IAnimationChannel* four = copy->GetChannel(4);
        ASSERT_NE(four, nullptr);
        EXPECT_EQ(four->SetNextAction("idle", true), 0);
        four->Release();
        for (int frame = 0; frame < 3; ++frame) copy->UpdateFrame(0.2f);
        ASSERT_EQ(Play(*source, 1, "idle", true), 0);
        source->UpdateFrame(0.3f);

        EXPECT_EQ(copy->CloneFrom(source), 1);
        Zel::SetQueueMode(0);
        struct Played {
            std::uint32_t channel;
            const char* current;
            const char* next;
            float time;
            bool loop;
        };
        const Played played[] = {{1, "walk.ac6", "", 0.0f, false},
                                 {2, "idle.ac6", "", 0.0f, false},
                                 {4, "walk.ac6", "idle.ac6", 0.6f, false}};
        for (const Played& p : played) {
            ZelI::IAnimationChannel* channel = copy->GetChannel(p.channel);
            ASSERT_NE(channel, nullptr);
            char name[32] = {};
            EXPECT_EQ(channel->GetCurrentActionName(name, sizeof(name) - 1), 1) << p.channel;
            EXPECT_STREQ(name, p.current) << p.channel;
            char next[32] = {};
            channel->GetNextActionName(next, sizeof(next) - 1);
            EXPECT_STREQ(next, p.next) << p.channel;
            EXPECT_NEAR(channel->GetPlayTime(), p.time, 1e-5f) << p.channel;
            EXPECT_EQ(channel->IsLooping(), p.loop) << p.channel;
            channel->Release();
        }
        ASSERT_EQ(Play(*reference, 1, "walk", false), 0);
        ASSERT_EQ(Play(*reference, 2, "idle", false), 0);
        ASSERT_EQ(Play(*reference, 4, "walk", false), 0);
        four = reference->GetChannel(4);
        ASSERT_NE(four, nullptr);
        four->SetPlayTime(0.6f);
        EXPECT_EQ(four->SetNextAction("idle", true), 0);
        four->Release();
        for (int frame = 0; frame < 3; ++frame) {
            copy->UpdateFrame(0.25f);
            reference->UpdateFrame(0.25f);
            ExpectSamePose(*copy, *reference);
        }
        copy->Release();
        source->Release();
        reference->Release();
    }
}

// The tree names an action whose file is not there. Asked for on a second channel beside the
// walk, on any road, or mixed with the walk on one channel, it is refused and the character moves
// as the walk alone moves it.
TEST_F(ActorChannelKeysHostTest, AnActionWhoseFileIsMissingLeavesTheWalkAlone) {
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig", "boy_NF_8_fig.fig",
                               "girl_NF_8_fig.fig", "new_boy_fig.fig", "new_girl_fig.fig"}) {
        std::ofstream(std::string(figure) + ".xml", std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"idle\" file=\"idle.ac6\"/>"
               "<Item id=\"walk\" file=\"walk.ac6\"/>"
               "<Item id=\"limp\" file=\"limp.ac6\"/></ActionNode></DANCE>\n";
    }
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    using Channel = ZelI::IAnimationChannel;
    struct Case {
        const char* what;
        // Sets the character's channels 1 and 2 up; the reference's channel 1 plays the walk
        // (or poses it when `posed`).
        std::function<void(Channel& one, Channel& two)> ask;
        bool posed;
    };
    ZelI::IRender& render = *Render();
    const Case cases[] = {
        {"played on channel 2 after the walk",
         [](Channel& one, Channel& two) {
             EXPECT_EQ(one.PlayAction("walk", true), 0);
             EXPECT_EQ(two.PlayAction("limp", true), 1);
         },
         false},
        {"played on channel 2 before the walk",
         [](Channel& one, Channel& two) {
             EXPECT_EQ(two.PlayAction("limp", true), 1);
             EXPECT_EQ(one.PlayAction("walk", true), 0);
         },
         false},
        {"played on channel 2 in queued mode",
         [](Channel& one, Channel& two) {
             EXPECT_EQ(one.PlayAction("walk", true), 0);
             Zel::SetQueueMode(1);
             EXPECT_EQ(two.PlayAction("limp", true), 1);
             Zel::SetQueueMode(0);
         },
         false},
        {"queued for channel 2",
         [&render](Channel& one, Channel& two) {
             EXPECT_EQ(one.PlayAction("walk", true), 0);
             EXPECT_NE(two.PlayActionAsyn("limp", true, 0), 0u);
             DrainWorker(render);
         },
         false},
        {"played from the tree on channel 2",
         [](Channel& one, Channel& two) {
             EXPECT_EQ(one.PlayAction("walk", true), 0);
             EXPECT_EQ(two.PlayTreeAction("limp", true), 1);
         },
         false},
        {"next on channel 2",
         [](Channel& one, Channel& two) {
             EXPECT_EQ(one.PlayAction("walk", true), 0);
             EXPECT_EQ(two.SetNextAction("limp", true), 1);
         },
         false},
        {"mixed after the walk on channel 1",
         [](Channel& one, Channel&) {
             EXPECT_EQ(one.SetBlendActions(0, "walk", 1.0f), 0);
             EXPECT_EQ(one.SetBlendActions(1, "limp", 1.0f), 1);
         },
         true},
        {"mixed before the walk on channel 1",
         [](Channel& one, Channel&) {
             EXPECT_EQ(one.SetBlendActions(0, "limp", 1.0f), 1);
             EXPECT_EQ(one.SetBlendActions(1, "walk", 1.0f), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Wearing("part2.bp3");
        ZelI::IActor* reference = Wearing("part2.bp3");
        ASSERT_TRUE(actor && reference);
        Channel* one = actor->GetChannel(1);
        Channel* two = actor->GetChannel(2);
        Channel* alone = reference->GetChannel(1);
        ASSERT_TRUE(one && two && alone);
        for (Channel* channel : {one, two, alone}) channel->SetBlendInTime(0.0f);
        c.ask(*one, *two);
        EXPECT_EQ(c.posed ? alone->SetPose("walk") : alone->PlayAction("walk", true), 0);
        for (int frame = 0; frame < 3; ++frame) {
            actor->UpdateFrame(0.15f);
            reference->UpdateFrame(0.15f);
            ExpectSamePose(*actor, *reference);
        }
        one->Release();
        two->Release();
        alone->Release();
        actor->Release();
        reference->Release();
    }
}

// The walk played on channel 1 from the start: after frames adding up to a time between two keys
// the root stands between them as the keys place it. A looping walk runs on from its start past
// its end; a walk played once holds its last key at its end and lets the root go back to its bind
// place (the walk's first key) after it.
TEST_F(ActorChannelKeysHostTest, TheRootStandsWhereTheWalksKeysPutIt) {
    struct Case {
        const char* what;
        bool loop;
        std::vector<float> steps;
        float at;  // where in the walk the root is expected, seconds
    };
    const Case cases[] = {
        {"a third of the way between keys 7 and 8", false, {0.1f, 0.1f, 0.0444444f}, 0.2444444f},
        {"halfway between keys 15 and 16", true, {0.25f, 0.2666667f}, 0.5166667f},
        {"just before the last key", false, {0.5f, 0.49f}, 0.99f},
        {"at the end, played once", false, {0.5f, 0.5f}, 1.0f},
        {"past the end, looping", true, {0.5f, 0.5f, 0.2166667f}, 0.2166667f},
        {"past the end in one frame, looping", true, {0.6f, 0.65f}, 0.25f},
        {"past the end, played once", false, {0.5f, 0.5f, 0.2f}, 0.0f},
    };
    const std::uint32_t root = KeyedBone("Bip01");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Wearing("part2.bp3");
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(Play(*actor, 1, "walk", c.loop), 0);
        for (const float step : c.steps) actor->UpdateFrame(step);
        const std::array<float, 3> expected = WalkRootAt(c.at);
        const float* at = actor->GetBoneTranslation(root);
        ASSERT_NE(at, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], expected[i], 2e-3f) << i;
        actor->Release();
    }
}

// The figures of the two sexes made to differ: those named for girls stand 1.25 times as tall.
class ActorFigureOfSexHostTest : public ActorChannelKeysHostTest {
protected:
    void SetUp() override {
        ActorChannelKeysHostTest::SetUp();
        ZelModelGen::SkeletonDesc taller = ZelModelGen::ActorSkeleton();
        for (ZelModelGen::BoneDesc& bone : taller.bones)
            for (int r = 0; r < 3; ++r) bone.matrix2.At(r, 3) *= 1.25f;
        const ZelModelGen::WrittenFile figure =
            ZelModelGen::WriteAseFile(ZelModelGen::SkeletonAseScene(taller));
        for (const char* name : {"girl_fig.fig", "girl_NF_8_fig.fig", "new_girl_fig.fig"})
            ASSERT_TRUE(figure.Save(name)) << name;
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    }
    // The recipe character of the sex wearing its parts (the face part in slot 2 when asked),
    // updated once.
    ZelI::IActor* OfSex(bool newer, int sex, bool face) {
        const std::string description = (std::filesystem::current_path() / "actor.act").string();
        ZelI::IActor* actor = newer ? Render()->CreateNewActor(description.c_str(), sex == 0)
                                    : Render()->CreateActor(description.c_str(), sex, 0);
        for (int n = 0; actor && n < 9; ++n) {
            if (n == 2 && !face)
                continue;
            const std::string part = "part" + std::to_string(n) + (newer ? ".bp4" : ".bp3");
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        if (actor)
            actor->UpdateFrame(0.0f);
        return actor;
    }
    // A character of each sex, walking, copies one of the other sex: its bones stand as its
    // source's, and the walk it played starts again on the figure it has now.
    void ExpectCopiesTakeTheFigureOfTheirSource(bool newer, bool sourceFace) {
        for (const int sex : {0, 1}) {
            SCOPED_TRACE(std::string(newer ? "newer" : "older") + " character of sex " +
                         std::to_string(sex) + " copies the other sex");
            ZelI::IActor* copy = OfSex(newer, sex, true);
            ZelI::IActor* source = OfSex(newer, 1 - sex, sourceFace);
            ASSERT_TRUE(copy && source);
            const float* own = copy->GetBoneTranslation(KeyedBone("Bip01 Spine1"));
            const float* other = source->GetBoneTranslation(KeyedBone("Bip01 Spine1"));
            ASSERT_TRUE(own && other);
            EXPECT_GT(std::abs(own[2] - other[2]), 1e-3f) << "the two sexes' figures stand alike";
            ASSERT_EQ(Play(*copy, 1, "walk", true), 0);
            copy->UpdateFrame(0.3f);
            ASSERT_EQ(Play(*source, 1, "walk", true), 0);
            EXPECT_EQ(copy->CloneFrom(source), 1);
            for (const float step : {0.0f, 0.25f}) {
                for (ZelI::IActor* a : {copy, source}) a->UpdateFrame(step);
                ExpectSamePose(*copy, *source);
            }
            copy->Release();
            source->Release();
        }
    }
};

TEST_F(ActorFigureOfSexHostTest, ACopyOfACharacterOfTheOtherSexTakesItsFigure) {
    ExpectCopiesTakeTheFigureOfTheirSource(false, true);
    ExpectCopiesTakeTheFigureOfTheirSource(true, true);
}

// An older actor copying one that wears no face part keeps its figure kind, of the new sex.
TEST_F(ActorFigureOfSexHostTest, ACopyOfAFacelessActorOfTheOtherSexTakesItsFigure) {
    ExpectCopiesTakeTheFigureOfTheirSource(false, false);
}

}  // namespace
}  // namespace ZelTest
