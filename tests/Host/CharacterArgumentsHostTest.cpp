// What a host may hand a skinned model's, an actor's and their channels' operations by mistake
// (no name, no array, a slot, bone or index past the end, no place for an answer): each call is
// refused or ignored, and the model then draws and answers as before the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISkeletonModel.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// 0x7FFFFFFF is the largest value a signed 32-bit integer holds. It serves as a bone, slot,
// channel or extra-slot number far past any the model has, and the bone loop below pairs it with
// 0xFFFFFFFF, which reads as -1 when taken as signed.
constexpr std::uint32_t kFar = 0x7FFFFFFFu;

class CharacterArgumentsTest : public OpenWindowTest {
public:
    // Queue mode is process-wide. Setting it back to 0 here means the next test starts direct even
    // when an ASSERT returned from a loop that had switched to mode 1.
    ~CharacterArgumentsTest() override { Zel::SetQueueMode(0); }
    // Pumps, then draws the model in one frame and reads its bones, animations and channels.
    void DrawAndRead(ZelI::ISkeletonModel& model) {
        // Runs what the worker still holds before the frame, so that a call made in queued mode
        // has taken effect, or been turned down, by the time the model is drawn and read.
        DrainWorker(*Render());
        PipeFrame([&] { model.PushToPipe(); });
        // The results are not checked. After a bad call, these reads only have to come back
        // without failing, for the first four bones.
        for (std::uint32_t bone = 0; bone < 4; ++bone) {
            model.GetBoneWorldMatrix(bone);
            model.GetBoneTranslation(bone);
        }
        // Two rows of 32 chars each: GetAnimationNames gets room for two names and the row stride,
        // sizeof names[0] = 32.
        char names[2][32] = {};
        model.GetAnimationNames(names[0], 2, sizeof names[0]);
        // Five channels are tried, matching the table test that finds GetChannel(5) null; a
        // missing channel is skipped, not read.
        for (std::uint32_t c = 0; c < 5; ++c)
            if (ZelI::IAnimationChannel* channel = model.GetChannel(c)) {
                char name[32] = {};
                channel->GetCurrentActionName(name, sizeof name);
                channel->GetNextActionName(name, sizeof name);
                channel->GetPlayTime();
                channel->GetTotalLength();
            }
    }
};

using SkeletonCall = std::function<void(ZelI::ISkeletonModel&)>;
using ChannelCall = std::function<void(ZelI::IAnimationChannel&)>;
using ActorCall = std::function<void(ZelI::IActor&)>;

// A function-local static, built on the first call and shared by the skinned-model and actor
// tests. Each entry pairs a label for SCOPED_TRACE with a call on the model.
const std::vector<std::pair<const char*, SkeletonCall>>& SkeletonCalls() {
    static const std::vector<std::pair<const char*, SkeletonCall>> calls = {
        {"bone rows past the end",
         [](ZelI::ISkeletonModel& m) {
             // 1000 lies past the bones, kFar past any table, and 0xFFFFFFFF is -1 if the index is
             // read as signed.
             for (std::uint32_t bone : {1000u, kFar, 0xFFFFFFFFu}) {
                 // Past the bones the world matrix is the identity.
                 const float* world = m.GetBoneWorldMatrix(bone);
                 ASSERT_NE(world, nullptr);
                 for (int i = 0; i < 16; ++i) {
                     // i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix in
                     // either row or column order. So element 5 must be 1 and element 4 must be 0.
                     EXPECT_EQ(world[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
                 }
                 // Unlike the world matrix, the skin, translation and rotation getters answer null
                 // past the bones.
                 EXPECT_EQ(m.GetBoneSkinMatrix(bone), nullptr);
                 EXPECT_EQ(m.GetBoneTranslation(bone), nullptr);
                 EXPECT_EQ(m.GetBoneRotation(bone), nullptr);
             }
         }},
        {"no animation name", [](ZelI::ISkeletonModel& m) { m.PlayAnimation(nullptr); }},
        {"animation slots past the end",
         [](ZelI::ISkeletonModel& m) {
             // Slot 2 counts as past the end along with the negatives; INT32_MIN cannot be negated
             // in 32 bits.
             for (std::int32_t slot : {-2, 2, 99, std::numeric_limits<std::int32_t>::min()})
                 m.PlayAnimationEx("walk", 0.5f, slot, 0);
             // A valid slot with no name.
             m.PlayAnimationEx(nullptr, 0.5f, 0, 0);
         }},
        {"extra slots past the end and no place for the answer",
         [](ZelI::ISkeletonModel& m) {
             ZelI::IAction* action = nullptr;
             float time = 0.0f;
             // For a slot past the end, the action it reports stays null; the time is not checked.
             m.GetExtraAnimation(kFar, &action, &time);
             EXPECT_EQ(action, nullptr);
             // With no place for either answer, the call must write nothing, for a valid slot as
             // for one past the end.
             m.GetExtraAnimation(0, nullptr, nullptr);
             m.GetExtraAnimation(kFar, nullptr, nullptr);
         }},
        {"main action parts past the end",
         [](ZelI::ISkeletonModel& m) { EXPECT_EQ(m.GetMainActionPart(kFar), nullptr); }},
        {"no look targets",
         [](ZelI::ISkeletonModel& m) {
             m.SetHeadLookTarget(nullptr);
             m.SetSpineLookTarget(nullptr);
         }},
        {"no animation name",
         [](ZelI::ISkeletonModel& m) { EXPECT_EQ(m.GetAnimation(nullptr), nullptr); }},
        {"channels past the end",
         [](ZelI::ISkeletonModel& m) {
             EXPECT_EQ(m.GetChannel(5), nullptr);
             EXPECT_EQ(m.GetChannel(kFar), nullptr);
             m.SetOverrideChannel(5);
             m.SetOverrideChannel(kFar);
         }},
        {"no room for the animations",
         [](ZelI::ISkeletonModel& m) {
             // With no array, both counts come back 0 whatever room is claimed.
             EXPECT_EQ(m.GetAnimationIds(nullptr, 8), 0u);
             EXPECT_EQ(m.GetAnimationNames(nullptr, 8, 32), 0u);
             // With a name length of 0, not even a terminator fits, so the first byte must stay
             // 'x'.
             char none[4] = {'x', 'x', 'x', 'x'};
             m.GetAnimationNames(none, 1, 0);
             EXPECT_EQ(none[0], 'x');
         }},
        {"bone scale without scale or bone",
         [](ZelI::ISkeletonModel& m) {
             const float scale[2] = {2.0f, 2.0f};
             // Three ways to miss: no scale, no bone name, and a name no bone has.
             m.ApplyBoneScale(nullptr, "Bip01");
             m.ApplyBoneScale(scale, nullptr);
             m.ApplyBoneScale(scale, "no such bone");
         }},
        {"bone axes without bone or colour",
         [](ZelI::ISkeletonModel& m) {
             const float colour[3] = {1.0f, 0.0f, 0.0f};
             m.DrawBoneAxes(nullptr, colour, 1.0f);
             m.DrawBoneAxes("Bip01", nullptr, 1.0f);
             m.DrawBoneAxes("no such bone", colour, 1.0f);
         }},
        {"no custom texture", [](ZelI::ISkeletonModel& m) { m.SetCustomTexture(nullptr); }},
    };
    return calls;
}

const std::vector<std::pair<const char*, ChannelCall>>& ChannelCalls() {
    static const std::vector<std::pair<const char*, ChannelCall>> calls = {
        {"no names",
         [](ZelI::IAnimationChannel& c) {
             // Ignored: the channel plays on what it played.
             const std::int32_t finished = c.IsFinished();
             const float length = c.GetTotalLength();
             c.PlayAction(nullptr, true);
             c.SetNextAction(nullptr, true);
             c.PlayTreeAction(nullptr, true);
             c.SetNextTreeAction(nullptr, true);
             c.SetPose(nullptr);
             // Slot 0 is a valid blend slot; only the name is missing.
             c.SetBlendActions(0, nullptr, 1.0f);
             EXPECT_EQ(c.IsFinished(), finished);
             EXPECT_EQ(c.GetTotalLength(), length);
         }},
        {"blend slots past the end",
         [](ZelI::IAnimationChannel& c) {
             // For a slot past the end the channel answers 3. Slot 2 is already past it, as is
             // kFar.
             EXPECT_EQ(c.SetBlendActions(2, "walk", 1.0f), 3);
             EXPECT_EQ(c.SetBlendActions(kFar, "walk", 1.0f), 3);
         }},
        {"no lists",
         [](ZelI::IAnimationChannel& c) {
             // A null list with a count of 3: the count must not be used to read the list.
             c.PlayCrossFadeList(nullptr, nullptr, 3, true);
             c.PlaySequence(nullptr, 3, true);
             c.PlaySequenceLoop(nullptr, 3, true);
             c.QueueSequence(nullptr, 3, false);
         }},
        {"lists holding no names",
         [](ZelI::IAnimationChannel& c) {
             // Null entries sit beside a valid name; the cross-fade list also gets no durations.
             const char* const names[3] = {nullptr, "walk", nullptr};
             c.PlayCrossFadeList(names, nullptr, 3, true);
             c.PlaySequence(names, 3, true);
             c.PlaySequenceLoop(names, 3, true);
             c.QueueSequence(names, 3, false);
         }},
        {"no room for the names",
         [](ZelI::IAnimationChannel& c) {
             c.GetCurrentActionName(nullptr, 32);
             c.GetNextActionName(nullptr, 32);
             // With a length of 0, nothing is written, so the byte must stay 'x'.
             char none[1] = {'x'};
             c.GetCurrentActionName(none, 0);
             EXPECT_EQ(none[0], 'x');
         }},
        {"queued names missing",
         [](ZelI::IAnimationChannel& c) {
             c.PlayActionAsyn(nullptr, true, 0);
             c.SetNextActionAsyn(nullptr, true, 0);
         }},
    };
    return calls;
}

const std::vector<std::pair<const char*, ActorCall>>& ActorCalls() {
    static const std::vector<std::pair<const char*, ActorCall>> calls = {
        {"parts without names or slots",
         [](ZelI::IActor& a) {
             // Body-part slots -1, 18, 99 and INT32_MIN are all outside the part slots.
             // SetBodyPart answers false; the Ex form and the removal are only required not to
             // act.
             for (std::int32_t slot : {-1, 18, 99, std::numeric_limits<std::int32_t>::min()}) {
                 EXPECT_FALSE(a.SetBodyPart(slot, "part0.bp3"));
                 a.SetBodyPartEx(slot, "part0.bp3", 0);
                 a.RemoveBodyPart(slot);
             }
             // Slot 1 is a valid part slot; only the file name is missing.
             EXPECT_FALSE(a.SetBodyPart(1, nullptr));
             a.SetBodyPartEx(1, nullptr, 0);
         }},
        {"no placement", [](ZelI::IActor& a) { a.SetPlacement(nullptr); }},
        {"no position", [](ZelI::IActor& a) { a.SetPositionDirect(nullptr); }},
        {"no actor to copy", [](ZelI::IActor& a) { EXPECT_EQ(a.CloneFrom(nullptr), 0); }},
        {"custom textures without a record or pixels",
         [](ZelI::IActor& a) {
             EXPECT_FALSE(a.ApplyCustomTexture(nullptr));
             a.StoreCustomTexture(nullptr);
             // The record gives a 16 x 16 size and 1024 bytes but no pixels yet, so it is turned
             // down.
             ZelI::CustomTextureRecord record;
             record.width = record.height = 16;
             record.byteSize = 16 * 16 * 4;
             EXPECT_FALSE(a.ApplyCustomTexture(&record));
             // 16 bytes against the 16 * 16 * 4 = 1024 the image needs.
             std::vector<std::uint8_t> pixels(16, 0x80);
             record.pixels = pixels.data();
             record.byteSize = std::uint32_t(pixels.size());
             EXPECT_FALSE(a.ApplyCustomTexture(&record)) << "fewer bytes than the image holds";
             // Full 1024-byte images aimed at parts -1, 9 and 99 are each refused; the vector
             // lives through the call it is pointed at.
             for (std::int32_t part : {-1, 9, 99}) {
                 std::vector<std::uint8_t> whole(16 * 16 * 4, 0x80);
                 record.pixels = whole.data();
                 record.byteSize = std::uint32_t(whole.size());
                 record.bodyPart = part;
                 EXPECT_FALSE(a.ApplyCustomTexture(&record)) << part;
             }
         }},
        {"pinch and make-up past their ends",
         [](ZelI::IActor& a) {
             // Pinch indices past either end, the last one INT32_MAX.
             for (std::int32_t p : {-1, 1000, std::numeric_limits<std::int32_t>::max()})
                 a.SetPinchValue(p, 1.0f);
             // A bad first index is refused with false. Bad second and third arguments only have
             // to be ignored.
             EXPECT_FALSE(a.SetMakeupValue(-1, 0, 0));
             EXPECT_FALSE(a.SetMakeupValue(1000, 0, 0));
             a.SetMakeupValue(0, -1, -1);
             a.SetMakeupValue(0, 1000, 1000);
         }},
        {"levels of detail past the end",
         [](ZelI::IActor& a) {
             // The last level set is NaN. Whatever the actor kept, GetLod must stay within [0, 1].
             for (float level : {-1.0f, 1.2f, 1e30f, std::numeric_limits<float>::quiet_NaN()})
                 a.SetLod(level);
             EXPECT_GE(a.GetLod(), 0.0f);
             EXPECT_LE(a.GetLod(), 1.0f);
         }},
    };
    return calls;
}

// Each call of the tables, in the mode given, on the model (and its channels); the model drawn and
// read after each.
template <class Model, class Call>
void CallEach(CharacterArgumentsTest& test, Model& model, std::uint32_t mode,
              const std::vector<std::pair<const char*, Call>>& calls) {
    for (const auto& [what, call] : calls) {
        // A nonzero mode is labelled queued, so a failure names both the call and the mode.
        SCOPED_TRACE(std::string(what) + (mode ? ", queued" : ", direct"));
        // Channel tables reach the model through each of its up to five channels; skeleton and
        // actor tables take the model itself. The actor test passes an IActor to the skeleton
        // tables and to DrawAndRead, so it must bind as an ISkeletonModel&.
        if constexpr (std::is_same_v<Call, ChannelCall>) {
            for (std::uint32_t c = 0; c < 5; ++c)
                if (ZelI::IAnimationChannel* channel = model.GetChannel(c))
                    call(*channel);
        } else {
            call(model);
        }
        // Drawing after every call, not once per table, ties a failure in the draw or the reads to
        // the call just made.
        test.DrawAndRead(model);
    }
}

TEST_F(CharacterArgumentsTest, ASkinnedModelTakesWhatAHostShouldNotGiveIt) {
    // The same tables run twice: direct (0) and queued (1).
    for (std::uint32_t mode : {0u, 1u}) {
        Zel::SetQueueMode(mode);
        // CreateModel answers a base pointer; the .chr file gives the skinned model the tables
        // expect.
        auto* model = static_cast<ZelI::ISkeletonModel*>(
            Render()->CreateModel("../resources/skinned/skinned.chr", 0));
        // Drained before the check, so that work the creation left to the worker is done before
        // any call is made.
        DrainWorker(*Render());
        ASSERT_NE(model, nullptr);
        CallEach(*this, *model, mode, SkeletonCalls());
        CallEach(*this, *model, mode, ChannelCalls());
        // Released, then drained, so nothing of this model is still pending when the next mode
        // starts.
        model->Release();
        DrainWorker(*Render());
    }
}

TEST_F(CharacterArgumentsTest, AnActorTakesWhatAHostShouldNotGiveIt) {
    // Written once, before both modes; CreateRecipeActor builds each actor from these files.
    WriteActorRecipe();
    for (std::uint32_t mode : {0u, 1u}) {
        Zel::SetQueueMode(mode);
        ZelI::IActor* actor = CreateRecipeActor();
        DrainWorker(*Render());
        ASSERT_NE(actor, nullptr);
        CallEach(*this, *actor, mode, SkeletonCalls());
        CallEach(*this, *actor, mode, ChannelCalls());
        CallEach(*this, *actor, mode, ActorCalls());
        actor->Release();
        DrainWorker(*Render());
    }
}

// A bone scale that is not a finite number leaves the bone as it was: its matrices and the
// actor's box stay those of the actor before the call.
TEST_F(CharacterArgumentsTest, ABoneScaleThatIsNotANumberLeavesTheBoneAsItWas) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float scale[2];
    } cases[] = {
        {"not a number along", {kNaN, 1.0f}},
        {"not a number across", {1.0f, kNaN}},
        {"infinite along", {kInf, 1.0f}},
        {"infinite across", {1.0f, -kInf}},
    };
    // UpdateFrame(0) poses the model without moving time on. The result is 6 box values followed
    // by 32 per bone (world, then skin), and the loop stops at the first bone whose skin matrix is
    // null. Three bones give 6 + 96 = 102 floats.
    const auto read = [](ZelI::ISkeletonModel& model) {
        model.UpdateFrame(0.0f);
        std::vector<float> out(6);
        model.GetWorldBox(out.data());
        for (std::uint32_t bone = 0; model.GetBoneSkinMatrix(bone); ++bone) {
            const float* world = model.GetBoneWorldMatrix(bone);
            const float* skin = model.GetBoneSkinMatrix(bone);
            out.insert(out.end(), world, world + 16);
            out.insert(out.end(), skin, skin + 16);
        }
        return out;
    };
    WriteActorRecipe();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* model = CreateRecipeActor();
        ASSERT_NE(model, nullptr);
        const std::vector<float> before = read(*model);
        // The bone is the one ActorPartBone gives for part 0, a bone the actor has.
        model->ApplyBoneScale(c.scale, ZelModelGen::ActorPartBone(0).c_str());
        const std::vector<float> after = read(*model);
        // Equal sizes mean the same bone count before and after, so the element-by-element
        // comparison lines up.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // An exact comparison: any NaN the scale let in fails it, as NaN equals nothing.
            EXPECT_EQ(after[i], before[i]) << i;
        }
        model->Release();
    }
}

// Times, weights and targets that are not finite numbers, given to an actor playing an action:
// the frames after them leave numbers in every bone's matrices and in the actor's box.
TEST_F(CharacterArgumentsTest, TimesAndTargetsThatAreNotNumbersLeaveTheBonesNumbers) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    using Set = std::function<void(ZelI::ISkeletonModel&, float)>;
    // Calls the given lambda on each of channels 0 to 4 that exists.
    const auto channels = [](ZelI::ISkeletonModel& a,
                             const std::function<void(ZelI::IAnimationChannel&)>& call) {
        for (std::uint32_t c = 0; c < 5; ++c)
            if (ZelI::IAnimationChannel* channel = a.GetChannel(c))
                call(*channel);
    };
    const std::pair<const char*, Set> setters[] = {
        {"main time", [](ZelI::ISkeletonModel& a, float v) { a.SetMainTime(v); }},
        {"blend length", [](ZelI::ISkeletonModel& a, float v) { a.SetBlendLength(v); }},
        {"head look target",
         [](ZelI::ISkeletonModel& a, float v) {
             // The bad value goes into x and z of the head target, and into y of the spine target
             // below.
             const float target[3] = {v, 1.0f, v};
             a.SetHeadLookTarget(target);
         }},
        {"spine look target",
         [](ZelI::ISkeletonModel& a, float v) {
             const float target[3] = {1.0f, v, 1.0f};
             a.SetSpineLookTarget(target);
         }},
        {"play time",
         [channels](ZelI::ISkeletonModel& a, float v) {
             channels(a, [v](ZelI::IAnimationChannel& c) { c.SetPlayTime(v); });
         }},
        {"cross-fade time",
         [channels](ZelI::ISkeletonModel& a, float v) {
             channels(a, [v](ZelI::IAnimationChannel& c) {
                 c.SetCrossFadeTime(v);
                 // The cross-fade time is set first and then used by the next tree action, so the
                 // bad time reaches a fade that starts.
                 c.SetNextTreeAction("walk", true);
             });
         }},
        {"blend-in time",
         [channels](ZelI::ISkeletonModel& a, float v) {
             channels(a, [v](ZelI::IAnimationChannel& c) {
                 c.SetBlendInTime(v);
                 c.PlayTreeAction("walk", true);
             });
         }},
        {"cross-fade list durations",
         [channels](ZelI::ISkeletonModel& a, float v) {
             const char* const names[3] = {"walk", "idle", "walk"};
             // Both durations take the bad value, for a list of three names.
             const float durations[2] = {v, v};
             channels(a, [&](ZelI::IAnimationChannel& c) {
                 c.PlayCrossFadeList(names, durations, 3, true);
             });
         }},
        {"blend weights",
         [channels](ZelI::ISkeletonModel& a, float v) {
             channels(a, [v](ZelI::IAnimationChannel& c) {
                 // Slot 0 gets the bad weight beside a finite weight in slot 1.
                 c.SetBlendActions(0, "walk", v);
                 c.SetBlendActions(1, "idle", 1.0f);
             });
         }},
    };
    WriteActorRecipe();
    // The actor plays its tree's walk, the skinned model its file's.
    const std::pair<const char*, std::function<ZelI::ISkeletonModel*()>> kinds[] = {
        {"actor", [this] { return CreateRecipeActor(); }},
        {"skinned model",
         [this] {
             return static_cast<ZelI::ISkeletonModel*>(
                 Render()->CreateModel("../resources/skinned/skinned.chr", 0));
         }},
    };
    for (const auto& [kind, make] : kinds)
        for (const auto& [what, set] : setters) {
            // Each kind, setter and value gets a fresh model: 2 x 9 x 3 = 54 runs.
            for (float value : {kNaN, kInf, -kInf}) {
                SCOPED_TRACE(std::string(kind) + ": " + what + " " + std::to_string(value));
                ZelI::ISkeletonModel* actor = make();
                ASSERT_NE(actor, nullptr);
                // Channel 0 is not checked for null. Both calls name walk, so either kind ends up
                // walking, and one frame passes before the bad value so that it lands on an action
                // in play.
                actor->GetChannel(0)->PlayTreeAction("walk", true);
                actor->GetChannel(0)->PlayAction("walk", true);
                actor->UpdateFrame(0.1f);
                set(*actor, value);
                // Three frames, each updated and drawn, so that a bad value set in one frame can
                // carry into the ones after it.
                for (int frame = 0; frame < 3; ++frame) {
                    actor->UpdateFrame(0.1f);
                    PipeFrame([&] { actor->PushToPipe(); });
                }
                float box[6] = {};
                actor->GetWorldBox(box);
                for (float v : box) {
                    EXPECT_TRUE(std::isfinite(v)) << "box";
                }
                for (std::uint32_t bone = 0; actor->GetBoneSkinMatrix(bone); ++bone) {
                    const float* world = actor->GetBoneWorldMatrix(bone);
                    const float* skin = actor->GetBoneSkinMatrix(bone);
                    for (int i = 0; i < 16; ++i) {
                        EXPECT_TRUE(std::isfinite(world[i]) && std::isfinite(skin[i]))
                            << "bone " << bone << " [" << i << "]";
                    }
                }
                actor->Release();
                // After the first failing run, the whole test returns rather than repeating the
                // same failures across the remaining runs.
                if (HasFailure())
                    return;
            }
        }
}

// A blend-in time that is not a finite number blends nothing in: the action played after it
// shows as it does without a blend-in, and the channel answers that it is not blending in.
TEST_F(CharacterArgumentsTest, ABlendInTimeThatIsNotANumberBlendsNothingIn) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Returns true only when an actor was made and channel 0 is no longer blending in after 12
    // frames of 0.1 s (1.2 s). bones receives every bone's world matrix from that last frame.
    const auto play = [this](float blendIn, std::vector<float>& bones) {
        ZelI::IActor* actor = CreateRecipeActor();
        if (!actor)
            return false;
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        channel->SetBlendInTime(blendIn);
        channel->PlayTreeAction("walk", true);
        for (int frame = 0; frame < 12; ++frame) actor->UpdateFrame(0.1f);
        const bool blending = channel->IsBlendingIn();
        bones.clear();
        for (std::uint32_t bone = 0; actor->GetBoneSkinMatrix(bone); ++bone) {
            const float* world = actor->GetBoneWorldMatrix(bone);
            bones.insert(bones.end(), world, world + 16);
        }
        actor->Release();
        return !blending;
    };
    WriteActorRecipe();
    std::vector<float> expected;
    // The reference run: a blend-in of 0, against which each non-finite time must give the same
    // bones.
    ASSERT_TRUE(play(0.0f, expected));
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
        SCOPED_TRACE(value);
        std::vector<float> bones;
        EXPECT_TRUE(play(value, bones)) << "still blending in";
        ASSERT_EQ(bones.size(), expected.size());
        for (std::size_t i = 0; i < bones.size(); ++i) {
            // A tolerance of 1e-5 rather than exact equality, as the runs are separate actors.
            EXPECT_NEAR(bones[i], expected[i], 1e-5f) << i;
        }
    }
}

}  // namespace
}  // namespace ZelTest
