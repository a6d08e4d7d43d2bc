// Direct and queued modes agree over characters' channels: one host sequence, generated from a
// seed, runs in direct mode and in queued mode (DoCommand 17) over actors of either kind, their
// five channels and their actions (played, set to follow, queued, sequences, lists, poses, mixes,
// fades and blend-ins of any length, play times, weights, mode words), their parts (set, queued,
// taken off) and their copies, with queued work left pending between the steps. After every step
// the host compares the call's answer and, while no queued work is pending, what each character
// shows: every channel's action, next action, play time and flags, and the pose of its bones;
// once the queue is drained, the frame the characters draw as well.
//
// A fixed set of seeds runs in CI; ZEL_ORACLE_SEEDS=n runs n seeds more. A failing seed prints
// itself and the shortest sequence found that still shows the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/WorkerFrameFixture.h"
#include "tests/Oracle/ModeSequences.h"

namespace ZelTest {
namespace {

enum class Op {
    Actor,      // a character made, of the older kind (a = 0) or the newer, wearing b parts
    Play,       // PlayAction
    PlayTree,   // PlayTreeAction
    Next,       // SetNextAction
    NextTree,   // SetNextTreeAction
    PlayAsyn,   // PlayActionAsyn, then the action played once it is resident
    Sequence,   // PlaySequence
    SequenceLoop,
    Queue,      // QueueSequence
    FadeList,   // PlayCrossFadeList
    Pose,       // SetPose
    Blend,      // SetBlendActions
    CrossFade,  // SetCrossFadeTime
    BlendIn,    // SetBlendInTime
    PlayTime,   // SetPlayTime
    Weight,     // SetLayerWeight
    Mode,       // SetModeWord
    Reset,      // IAnimationChannel::Reset
    ResetAll,   // ResetChannels
    Part,       // SetBodyPart
    PartEx,     // SetBodyPartEx (left pending)
    Remove,     // RemoveBodyPart
    LoadAction, // IRender::LoadAction
    CloneFrom,  // CloneFrom another held character
    Clone,      // IModel::Clone
    Release,
    Update,     // UpdateFrame
    Drain,
    Override,   // SetOverrideChannel
    BoneScale,  // ApplyBoneScale
    Pinch,      // SetPinchValue
    Lod,        // SetLod
    Rebuild,    // RebuildMaterials
    Queued,     // left pending: RebuildMaterialsAsyn, SetLodAsyn, PlayActionAsyn, SetNextActionAsyn
    GiveBack,   // IRender::ReleaseTreeAction
    Cloth,      // SetPartsFlag, RebuildCloth
};
constexpr int kOpCount = 36;
constexpr const char* kOpNames[kOpCount] = {
    "CreateActor",      "PlayAction",     "PlayTreeAction", "SetNextAction",  "SetNextTreeAction",
    "PlayActionAsyn",   "PlaySequence",   "PlaySequenceLoop", "QueueSequence", "PlayCrossFadeList",
    "SetPose",          "SetBlendActions", "SetCrossFadeTime", "SetBlendInTime", "SetPlayTime",
    "SetLayerWeight",   "SetModeWord",    "Reset",          "ResetChannels",  "SetBodyPart",
    "SetBodyPartEx",    "RemoveBodyPart", "LoadAction",     "CloneFrom",      "Clone",
    "Release",          "UpdateFrame",    "drain",          "SetOverrideChannel", "ApplyBoneScale",
    "SetPinchValue",    "SetLod",         "RebuildMaterials", "queued request", "ReleaseTreeAction",
    "SetPartsFlag"};

constexpr const char* kActions[] = {"walk", "idle", "nosuch"};

// Times a host may hand over: none, short and long ones, and ones that are no time at all.
float TimeOf(int index) {
    const float times[] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f, 3.0f, -0.25f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    return times[static_cast<std::size_t>(index) % (sizeof times / sizeof *times)];
}

struct Step {
    Op op = Op::Update;
    int a = 0;  // the channel, the slot, the held object
    int b = 0;  // the action, the part
    int c = 0;  // the loop flag, the second action, the time
};

std::string Describe(const Step& step) {
    std::ostringstream out;
    out << kOpNames[static_cast<int>(step.op)] << "(" << step.a << ", " << step.b << ", "
        << step.c << ")";
    return out.str();
}

std::vector<Step> Generate(std::uint32_t seed, int length) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    steps.push_back({Op::Actor, static_cast<int>(random() % 2), 9, 0});
    for (int n = 0; n < length; ++n) {
        Step step;
        // Updates often, so that what is played is seen playing.
        const std::uint32_t pick = random() % (kOpCount + 8);
        step.op = pick >= kOpCount ? Op::Update : static_cast<Op>(pick);
        step.a = static_cast<int>(random() % 5);
        step.b = static_cast<int>(random() % 9);
        step.c = static_cast<int>(random() % 9);
        steps.push_back(step);
    }
    return steps;
}

// The bones whose pose is compared: those the actions move and those the parts hang on.
const char* const kPosedBones[] = {"Bip01",        "Bip01 Pelvis", "Bip01 Spine1", "Bip01 Head",
                                   "Bip01 L Calf", "Bip01 R Calf", "Bip01 L Foot"};

class ChannelModesTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        WriteSecondParts();
    }
    ~ChannelModesTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    ZelI::IActor* Make(bool newer, int parts) {
        const std::string path = (std::filesystem::current_path() / "actor.act").string();
        ZelI::IActor* actor = newer ? Render()->CreateNewActor(path.c_str(), 0)
                                    : Render()->CreateActor(path.c_str(), 0, 0);
        for (int n = 0; actor && n < parts && n < 9; ++n)
            actor->SetBodyPart(n, PartName(newer, n, 0).c_str());
        if (actor)
            actor->Show();
        return actor;
    }
    // A part for the slot of either kind of character: its own, another or a missing one.
    static std::string PartName(bool newer, int slot, int which) {
        if (which % 3 == 2)
            return "missing" + std::to_string(slot) + ".bp3";
        if (which % 3 == 1 && slot == 5)
            return newer ? "part5.bp5" : "coat.bp3";
        return "part" + std::to_string(slot) + (newer ? ".bp4" : ".bp3");
    }
    // The characters the host holds, each with its kind and its channels. The channels are
    // held as long as their character is: in queued mode a wrapper's release pumps the worker,
    // which would carry out queued work between the steps.
    struct Held {
        ZelI::IActor* actor = nullptr;
        bool newer = false;
        ZelI::IAnimationChannel* channels[5] = {};
    };
    static Held Hold(ZelI::IActor* actor, bool newer) {
        Held held{actor, newer, {}};
        for (std::uint32_t n = 0; n < 5; ++n) held.channels[n] = actor->GetChannel(n);
        return held;
    }
    static void Let(Held& held) {
        for (ZelI::IAnimationChannel* channel : held.channels)
            if (channel)
                channel->Release();
        held.actor->Release();
    }
    // The last valid one; null when none.
    static Held* LastValid(std::vector<Held>& held) {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            if (it->actor->IsValid())
                return &*it;
        return nullptr;
    }

    static std::string Number(float value) {
        if (std::isnan(value))
            return "nan";
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
        return text;
    }

    // What the host reads of one character.
    std::string Look(const Held& held) {
        ZelI::IActor& actor = *held.actor;
        std::ostringstream out;
        for (ZelI::IAnimationChannel* channel : held.channels) {
            if (!channel) {
                out << " [none]";
                continue;
            }
            char current[64] = {}, next[64] = {};
            const std::int32_t named = channel->GetCurrentActionName(current, sizeof current - 1);
            const std::int32_t following = channel->GetNextActionName(next, sizeof next - 1);
            out << " [" << (named == 1 ? current : "-") << ">" << (following == 1 ? next : "-")
                << " t" << Number(channel->GetPlayTime()) << " of "
                << Number(channel->GetTotalLength()) << " f" << channel->IsFinished()
                << (channel->IsCrossFading() ? " fading" : "")
                << (channel->IsBlendingIn() ? " blending" : "")
                << (channel->IsLooping() ? " loop" : "") << " w"
                << Number(channel->GetLayerWeight()) << "]";
        }
        for (const char* bone : kPosedBones) {
            const auto index = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone));
            const float* r = actor.GetBoneRotation(index);
            const float* t = actor.GetBoneTranslation(index);
            const float* w = actor.GetBoneWorldMatrix(index);
            out << " |";
            for (int i = 0; r && i < 4; ++i) out << " " << Number(r[i]);
            for (int i = 0; t && i < 3; ++i) out << " " << Number(t[i]);
            for (int i = 0; w && i < 16; ++i) out << " " << Number(w[i]);
        }
        out << " lod " << Number(actor.GetLod());
        return out.str();
    }

    std::vector<std::string> Run(const std::vector<Step>& steps, bool queued) {
        std::vector<Held> held;
        std::vector<std::string> seen;
        bool pending = false;
        Queued(queued);
        for (const Step& step : steps) {
            std::ostringstream answer;
            // In queued mode these calls pump the worker, which carries out what waits: the
            // queued work lands first on both roads.
            const Op pumping[] = {Op::Actor,      Op::Play,    Op::Next,   Op::PlayAsyn, Op::Part,
                                  Op::LoadAction, Op::Release, Op::Rebuild};
            if (pending && std::find(std::begin(pumping), std::end(pumping), step.op) !=
                               std::end(pumping)) {
                DrainWorker(*Render());
                pending = false;
            }
            Held* last = LastValid(held);
            ZelI::IActor* actor = last ? last->actor : nullptr;
            const bool newer = last && last->newer;
            ZelI::IAnimationChannel* channel = last ? last->channels[step.a % 5] : nullptr;
            const char* name = kActions[step.b % 3];
            const char* second = kActions[step.c % 3];
            const bool loop = step.c % 2 == 1;
            const char* const pair[] = {name, second};
            const float durations[] = {TimeOf(step.c + 1)};
            switch (step.op) {
                case Op::Actor: {
                    ZelI::IActor* made = Make(step.a % 2 == 1, step.b);
                    answer << (made ? "made" : "null");
                    if (made)
                        held.push_back(Hold(made, step.a % 2 == 1));
                    break;
                }
                case Op::Play:
                    if (channel)
                        answer << channel->PlayAction(name, loop);
                    break;
                case Op::PlayTree:
                    if (channel)
                        answer << channel->PlayTreeAction(name, loop);
                    break;
                case Op::Next:
                    if (channel)
                        answer << channel->SetNextAction(name, loop);
                    break;
                case Op::NextTree:
                    if (channel)
                        answer << channel->SetNextTreeAction(name, loop);
                    break;
                case Op::PlayAsyn:
                    if (channel) {
                        const std::uint32_t id = channel->PlayActionAsyn(name, loop, 0);
                        DrainWorker(*Render());
                        answer << (id ? "id" : "0") << " " << channel->PlayAction(name, loop);
                    }
                    break;
                case Op::Sequence:
                    if (channel)
                        channel->PlaySequence(pair, 2, loop);
                    break;
                case Op::SequenceLoop:
                    if (channel)
                        channel->PlaySequenceLoop(pair, 2, loop);
                    break;
                case Op::Queue:
                    if (channel)
                        channel->QueueSequence(pair, 1 + step.a % 2, loop);
                    break;
                case Op::FadeList:
                    if (channel) {
                        const char* const three[] = {name, second, name};
                        const float two[] = {TimeOf(step.c + 1), TimeOf(step.b)};
                        if (step.a % 2 == 0)
                            channel->PlayCrossFadeList(pair, durations, 2, loop);
                        else
                            channel->PlayCrossFadeList(three, two, 3, loop);
                    }
                    break;
                case Op::Pose:
                    if (channel)
                        answer << channel->SetPose(name);
                    break;
                case Op::Blend:
                    if (channel)
                        answer << channel->SetBlendActions(static_cast<std::uint32_t>(step.c % 3),
                                                           name, TimeOf(step.c));
                    break;
                case Op::CrossFade:
                    if (channel)
                        channel->SetCrossFadeTime(TimeOf(step.c));
                    break;
                case Op::BlendIn:
                    if (channel)
                        channel->SetBlendInTime(TimeOf(step.c));
                    break;
                case Op::PlayTime:
                    if (channel)
                        channel->SetPlayTime(TimeOf(step.c));
                    break;
                case Op::Weight:
                    if (channel)
                        channel->SetLayerWeight(TimeOf(step.c));
                    break;
                case Op::Mode:
                    if (channel)
                        channel->SetModeWord(static_cast<std::uint32_t>(step.c + 4 * step.b) % 16);
                    break;
                case Op::Reset:
                    if (channel)
                        channel->Reset();
                    break;
                case Op::ResetAll:
                    if (actor)
                        actor->ResetChannels();
                    break;
                case Op::Part:
                    if (actor)
                        answer << actor->SetBodyPart(
                            step.a, PartName(newer, step.a, step.b).c_str());
                    break;
                case Op::PartEx:
                    if (actor) {
                        const std::int32_t id = actor->SetBodyPartEx(
                            step.a, PartName(newer, step.a, step.b).c_str(), 0);
                        answer << (id > 0 ? "id" : std::to_string(id));
                        pending = pending || id > 0;
                    }
                    break;
                case Op::Remove:
                    if (actor)
                        actor->RemoveBodyPart(step.a + (step.b == 0 ? 9 : 0));
                    break;
                case Op::LoadAction:
                    if (actor)
                        answer << Render()->LoadAction(name, actor);
                    break;
                case Op::CloneFrom:
                    if (actor && !held.empty()) {
                        ZelI::IActor* source =
                            held[static_cast<std::size_t>(step.b) % held.size()].actor;
                        if (source->IsValid())
                            answer << actor->CloneFrom(source);
                    }
                    break;
                case Op::Clone:
                    if (actor) {
                        auto* copy = dynamic_cast<ZelI::IActor*>(actor->Clone());
                        answer << (copy ? "copy" : "null");
                        if (copy) {
                            copy->Show();
                            held.push_back(Hold(copy, newer));
                        }
                    }
                    break;
                case Op::Release:
                    if (held.size() > 1) {
                        const auto at = held.begin() + step.a % static_cast<int>(held.size());
                        Let(*at);
                        held.erase(at);
                    }
                    break;
                case Op::Update:
                    if (actor)
                        actor->UpdateFrame(TimeOf(step.c));
                    break;
                case Op::Drain:
                    DrainWorker(*Render());
                    pending = false;
                    break;
                case Op::Override:
                    if (actor && step.b % 2 == 0)
                        actor->SetOverrideChannel(static_cast<std::uint32_t>(step.a + step.c % 2));
                    else if (channel)
                        channel->SetOverride(step.c % 2 == 1);
                    break;
                case Op::BoneScale:
                    if (actor) {
                        const float scale[2] = {1.0f + TimeOf(step.c), 1.0f};
                        actor->ApplyBoneScale(scale, kPosedBones[step.b % 7]);
                    }
                    break;
                case Op::Pinch:
                    if (actor)
                        actor->SetPinchValue(step.b, TimeOf(step.c));
                    break;
                case Op::Lod:
                    if (actor) {
                        actor->SetLod(TimeOf(step.c));
                        answer << Number(actor->GetLod());
                    }
                    break;
                case Op::Rebuild:
                    if (actor)
                        actor->RebuildMaterials();
                    break;
                case Op::Queued:
                    if (actor) {
                        std::uint32_t id = 0;
                        switch (step.b % 4) {
                            case 0:
                                id = actor->RebuildMaterialsAsyn(0);
                                break;
                            case 1:
                                id = actor->SetLodAsyn(TimeOf(step.c), 0);
                                break;
                            case 2:
                                id = channel ? channel->PlayActionAsyn(name, loop, 0) : 0;
                                break;
                            default:
                                id = channel ? channel->SetNextActionAsyn(name, loop, 0) : 0;
                                break;
                        }
                        answer << (id ? "id" : "0");
                        pending = pending || id != 0;
                    }
                    break;
                case Op::GiveBack:
                    if (actor)
                        answer << Render()->ReleaseTreeAction(name, actor);
                    break;
                case Op::Cloth:
                    if (actor) {
                        actor->SetPartsFlag(static_cast<std::uint8_t>(step.c % 2));
                        actor->RebuildCloth();
                        answer << static_cast<int>(actor->GetPartsFlag());
                    }
                    break;
            }
            std::ostringstream line;
            line << Describe(step) << ": " << answer.str();
            if (!pending)
                for (const Held& h : held)
                    if (h.actor->IsValid())
                        line << "\n  " << Look(h);
            seen.push_back(line.str());
        }
        Queued(false);
        DrainWorker(*Render());
        // The frame the characters draw.
        std::ostringstream frame;
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] {
            for (const Held& h : held)
                if (h.actor->IsValid())
                    Render()->PushToPipe(h.actor);
        });
        frame << "frame: draws " << DrawCalls() - before;
        std::uint64_t sum = 0;
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) sum = sum * 31 + (Window()->Pixel(x, y) & 0xFFFFFFu);
        frame << ", pixels " << sum;
        seen.push_back(frame.str());
        for (Held& h : held) Let(h);
        DrainWorker(*Render());
        return seen;
    }

    void Check(std::uint32_t seed) {
        // A shortened sequence still begins with a character.
        const auto withActor = [](std::vector<Step> steps) {
            if (steps.empty() || steps.front().op != Op::Actor)
                steps.insert(steps.begin(), Step{Op::Actor, 0, 9, 0});
            return steps;
        };
        const ModeSequences<Step> sequences{
            .run = [this](const std::vector<Step>& steps, bool queued) { return Run(steps, queued); },
            .describe = Describe,
            .complete = withActor,
            .warmRuns = 1};
        sequences.Check(seed, Generate(seed, 24));
    }
};

TEST_F(ChannelModesTest, OneSequenceShowsTheSameCharactersInBothModes) {
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u},
                [this](std::uint32_t seed) { Check(seed); });
}

}  // namespace
}  // namespace ZelTest
