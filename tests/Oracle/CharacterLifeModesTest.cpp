// Direct and queued modes agree over a character's life: one host sequence, generated from a
// seed, runs in direct mode and in queued mode (DoCommand 17) over actors of either kind made from
// good, missing, damaged, empty and folder names (at once and queued), their parts (their own,
// the other kind's, cloth companions, missing and empty names; set, queued, taken off), copies
// (Clone, CloneFrom), levels of detail and material rebuilds (at once and queued), actions loaded
// and played, updates, snapshots, releases (at once and queued), cancels of the queued work and
// ReleaseAllEntities (before it begins, between its steps or after it) and a stop of the worker.
// After every step the host compares the call's answer and the objects made; each time no queued
// work is pending, the kind and validity of everything it holds, each actor's level, parts flag,
// current action and bone world matrices, the last error code, the entity, task, material and
// monitor counts and the frame drawn; at the end, the frame and what each release answers.
//
// A fixed set of seeds runs in CI; ZEL_ORACLE_SEEDS=n runs n seeds more. A failing seed prints
// itself and the shortest sequence found that still shows the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IEngineMonitor.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/FrameSummary.h"
#include "tests/Host/ModeParityFixture.h"
#include "tests/Host/WorkerFrameFixture.h"
#include "tests/Oracle/ModeSequences.h"

namespace ZelTest {
namespace character_life_modes {

enum class Op {
    Actor,        // CreateActor (a even) or CreateNewActor, name b
    ActorAsyn,    // CreateActorAsyn or CreateNewActorAsyn, left pending
    Part,         // SetBodyPart(a, part b)
    PartEx,       // SetBodyPartEx, left pending
    Remove,       // RemoveBodyPart(a, or a + 9)
    Clone,        // IModel::Clone
    CloneFrom,    // CloneFrom held b
    Lod,          // SetLod
    LodAsyn,      // SetLodAsyn, left pending
    Rebuild,      // RebuildMaterials
    RebuildAsyn,  // RebuildMaterialsAsyn, left pending
    LoadAction,   // IRender::LoadAction
    Play,         // PlayAction on channel 0
    Update,       // UpdateFrame
    Snapshot,     // RenderSnapshot between frames
    Release,      // IObject::Release of held a
    ReleaseAsyn,  // ReleaseObjectAsyn of held a
    Cancel,       // CancelTask of pending a
    ReleaseAll,   // ReleaseAllEntities
    Stop,         // StopWorker(0); once stopped, CreateRenderWindow again
    Pump,         // the worker stepped a few times
    Drain,
};
constexpr int kOpCount = 22;
constexpr const char* kOpNames[kOpCount] = {"CreateActor",
                                            "CreateActorAsyn",
                                            "SetBodyPart",
                                            "SetBodyPartEx",
                                            "RemoveBodyPart",
                                            "Clone",
                                            "CloneFrom",
                                            "SetLod",
                                            "SetLodAsyn",
                                            "RebuildMaterials",
                                            "RebuildMaterialsAsyn",
                                            "LoadAction",
                                            "PlayAction",
                                            "UpdateFrame",
                                            "RenderSnapshot",
                                            "Release",
                                            "ReleaseObjectAsyn",
                                            "CancelTask",
                                            "ReleaseAllEntities",
                                            "StopWorker",
                                            "pump",
                                            "drain"};

struct Step {
    Op op = Op::Update;
    int a = 0;
    int b = 0;
    int c = 0;
};

std::string Describe(const Step& step) {
    std::ostringstream out;
    out << kOpNames[static_cast<int>(step.op)] << "(" << step.a << ", " << step.b << ", " << step.c
        << ")";
    return out.str();
}

// In queued mode these calls pump the worker, which carries out the work queued before them;
// the host drains the queue first so that both modes make them from the same place.
bool Pumps(Op op) {
    const Op pumping[] = {Op::Actor,      Op::Part, Op::Clone,    Op::CloneFrom, Op::Rebuild,
                          Op::LoadAction, Op::Play, Op::Snapshot, Op::Release};
    return std::find(std::begin(pumping), std::end(pumping), op) != std::end(pumping);
}
bool Queues(Op op) {
    return op == Op::ActorAsyn || op == Op::PartEx || op == Op::LodAsyn || op == Op::RebuildAsyn ||
           op == Op::ReleaseAsyn;
}

std::vector<Step> WithDrains(const std::vector<Step>& steps) {
    std::vector<Step> drained;
    bool queued = false;
    for (const Step& step : steps) {
        if (Pumps(step.op) && queued) {
            drained.push_back({Op::Drain, 0, 0, 0});
            queued = false;
        }
        queued = step.op != Op::Drain && (queued || Queues(step.op));
        drained.push_back(step);
    }
    if (drained.empty() || drained.back().op != Op::Drain)
        drained.push_back({Op::Drain, 0, 0, 0});
    return drained;
}

// The calls whose outcome, once the queue is drained, does not hang on where queued work stood
// when they were made: no copy, snapshot, action played or time stepped (a part landing restarts
// the channels), material rebuild (it composes the parts worn when it runs), release, cancel
// or stop.
bool CommutesWithQueuedWork(Op op) {
    const Op commuting[] = {Op::Actor, Op::ActorAsyn, Op::Part,       Op::PartEx, Op::Remove,
                            Op::Lod,   Op::LodAsyn,   Op::LoadAction, Op::Pump};
    return std::find(std::begin(commuting), std::end(commuting), op) != std::end(commuting);
}

// crossing: the steps commute with queued work and are made while it is under way (a
// queued-mode call pumps it along, a direct one leaves it be); otherwise the queue is drained
// before each call that pumps in queued mode.
std::vector<Step> Generate(std::uint32_t seed, int length, bool crossing) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    steps.push_back({Op::Actor, static_cast<int>(random() % 2), 0, 9});
    while (static_cast<int>(steps.size()) <= length) {
        Step step;
        step.op = static_cast<Op>(random() % kOpCount);
        // A stop ends the worker's part of the run and ReleaseAllEntities the characters': rarer
        // than the rest.
        if ((step.op == Op::Stop || step.op == Op::ReleaseAll) && random() % 3 != 0)
            step.op = Op::Update;
        step.a = static_cast<int>(random() % 9);
        step.b = static_cast<int>(random() % 9);
        step.c = static_cast<int>(random() % 9);
        if (!crossing || CommutesWithQueuedWork(step.op))
            steps.push_back(step);
    }
    if (!crossing)
        return WithDrains(steps);
    steps.push_back({Op::Drain, 0, 0, 0});
    return steps;
}

const char* const kBones[] = {"Bip01", "Bip01 Head", "Bip01 L Foot", "Bip01 R Calf"};

class CharacterLifeModesTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        WriteSecondParts();
        const std::filesystem::path resources = Zel::GetResourcesRoot();
        std::filesystem::create_directories(resources / "media/shaders/role/output");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
            ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
        std::filesystem::create_directories("folder.act");
        std::ofstream("damaged.act", std::ios::binary) << "garbage";
        std::ofstream("damaged.bp3", std::ios::binary) << "garbage";
    }
    ~CharacterLifeModesTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The actor file a step names; null for none.
    static const char* ActorName(int which, std::string& holds) {
        const char* const names[] = {"actor.act",   "actor.act",  "actor.act", "missing.act",
                                     "damaged.act", "folder.act", "",          "actor.act"};
        if (which % 9 == 8)
            return nullptr;
        holds = names[which % 9 % 8][0]
                    ? (std::filesystem::current_path() / names[which % 9 % 8]).string()
                    : std::string();
        return holds.c_str();
    }
    // A part for the slot: the actor's own kind, the other kind's, a cloth-bearing one for slot
    // 5, a missing, damaged or empty name.
    static std::string PartName(int slot, int which) {
        const std::string n = std::to_string(slot % 9);
        switch (which % 9) {
            case 0:
            case 1:
                return "part" + n + ".bp3";
            case 2:
                return "part" + n + ".bp4";
            case 3:
                return "part" + n + ".bp5";
            case 4:
                return "coat.bp3";
            case 5:
                return "missing" + n + ".bp3";
            case 6:
                return "damaged.bp3";
            case 7:
                return std::string();
            default:
                return "third0.bp3";
        }
    }

    static std::string Number(float value) {
        if (std::isnan(value))
            return "nan";
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
        return text;
    }

    std::vector<long long> Counts() { return HostCounts(*Render(), *G()->GetSceneManager()); }

    // What the host reads of one held object.
    static std::string Look(ZelI::IMoveObject* object) {
        std::ostringstream out;
        out << " {" << object->IsValid() << " kind " << object->GetObjectKind();
        if (object->IsValid() && object->GetObjectKind() == 4) {
            auto* actor = static_cast<ZelI::IActor*>(object);
            out << " lod " << Number(actor->GetLod()) << " flag "
                << static_cast<int>(actor->GetPartsFlag());
            if (ZelI::IAnimationChannel* channel = actor->GetChannel(0)) {
                char current[64] = {};
                const std::int32_t named =
                    channel->GetCurrentActionName(current, sizeof current - 1);
                out << " [" << (named == 1 ? current : "-") << " t"
                    << Number(channel->GetPlayTime()) << " f" << channel->IsFinished() << "]"
                    << channel->Release();
            }
            for (const char* bone : kBones) {
                const float* w = actor->GetBoneWorldMatrix(
                    static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone)));
                out << " |";
                for (int i = 0; w && i < 16; ++i) out << " " << Number(w[i]);
            }
        }
        out << "}";
        return out.str();
    }

    // One frame of the valid objects held: its draw calls and its pixels in short.
    std::string FrameOf(const std::vector<ZelI::IMoveObject*>& held) {
        const ULONGLONG calls = DrawCalls();
        PipeFrame([&] {
            for (ZelI::IMoveObject* object : held)
                if (object->IsValid())
                    Render()->PushToPipe(object);
        });
        return "draws " + std::to_string(DrawCalls() - calls) + ", " + FrameSummary(*Window());
    }

    struct Pending {
        std::uint32_t id = 0;
        std::string what;
        std::unique_ptr<ZelI::IMoveObject*> slot;
    };

    std::vector<std::string> Run(const std::vector<Step>& steps, bool queued) {
        const std::vector<long long> before = Counts();
        std::vector<ZelI::IMoveObject*> held;
        std::deque<Pending> pending;
        std::vector<std::uint32_t> releases;
        std::vector<std::string> seen;
        bool stopped = false;
        Queued(queued);
        for (const Step& step : steps) {
            std::ostringstream answer;
            ZelI::IMoveObject* made = nullptr;
            ZelI::IActor* actor = LastValidActor(held);
            std::string name;
            const auto queue = [&](std::uint32_t id, std::unique_ptr<ZelI::IMoveObject*> slot) {
                answer << (id ? "queued" : "id 0");
                if (id)
                    pending.push_back({id, Describe(step), std::move(slot)});
            };
            switch (step.op) {
                case Op::Actor: {
                    const char* given = ActorName(step.b, name);
                    // a / 2 the word: the older character's sex, the newer's flag.
                    made = step.a % 2 == 0 ? Render()->CreateActor(given, step.a / 2 % 3, 0)
                                           : Render()->CreateNewActor(given, step.a / 2 % 3);
                    auto* made_actor = static_cast<ZelI::IActor*>(made);
                    for (int n = 0; made_actor && n < step.c && n < 9; ++n)
                        answer << made_actor->SetBodyPart(
                            n, PartName(n, step.a % 2 == 0 ? 0 : 2).c_str());
                    break;
                }
                case Op::ActorAsyn: {
                    const char* given = ActorName(step.b, name);
                    auto slot = std::make_unique<ZelI::IMoveObject*>(nullptr);
                    const std::uint32_t id =
                        step.a % 2 == 0
                            ? Render()->CreateActorAsyn(given, slot.get(), 0, step.a / 2 % 3)
                            : Render()->CreateNewActorAsyn(given, slot.get(), 0, step.a / 2 % 3);
                    queue(id, std::move(slot));
                    break;
                }
                case Op::Part:
                    // c picks the slot's range: a part slot, its cloth slot, or none.
                    if (actor)
                        answer << actor->SetBodyPart(step.a + (step.c % 4 == 1   ? 9
                                                               : step.c % 4 == 2 ? 18
                                                                                 : 0),
                                                     PartName(step.a, step.b).c_str());
                    break;
                case Op::PartEx:
                    if (actor) {
                        const std::int32_t id =
                            actor->SetBodyPartEx(step.a, PartName(step.a, step.b).c_str(), 0);
                        if (id > 0)
                            queue(static_cast<std::uint32_t>(id), nullptr);
                        else
                            answer << id;
                    }
                    break;
                case Op::Remove:
                    if (actor)
                        actor->RemoveBodyPart(step.a + (step.b % 2 ? 9 : 0));
                    break;
                case Op::Clone:
                    if (actor) {
                        ZelI::IModel* copy = actor->Clone();
                        answer << (copy ? "copy" : "null");
                        made = copy;
                    }
                    break;
                case Op::CloneFrom:
                    if (actor && !held.empty()) {
                        ZelI::IMoveObject* source =
                            held[static_cast<std::size_t>(step.b) % held.size()];
                        if (source->IsValid() && source->GetObjectKind() == 4)
                            answer << actor->CloneFrom(static_cast<ZelI::IActor*>(source));
                    }
                    break;
                case Op::Lod:
                    if (actor) {
                        actor->SetLod(0.1f * static_cast<float>(step.c));
                        answer << Number(actor->GetLod());
                    }
                    break;
                case Op::LodAsyn:
                    if (actor)
                        queue(actor->SetLodAsyn(0.1f * static_cast<float>(step.c), 0), nullptr);
                    break;
                case Op::Rebuild:
                    if (actor)
                        actor->RebuildMaterials();
                    break;
                case Op::RebuildAsyn:
                    if (actor)
                        queue(actor->RebuildMaterialsAsyn(0), nullptr);
                    break;
                case Op::LoadAction:
                    if (actor)
                        answer << Render()->LoadAction(step.b % 3 == 2 ? "nosuch"
                                                       : step.b % 3    ? "idle"
                                                                       : "walk",
                                                       actor);
                    break;
                case Op::Play:
                    if (actor) {
                        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
                        if (channel) {
                            answer << channel->PlayAction(step.b % 2 ? "idle" : "walk",
                                                          step.c % 2 == 1)
                                   << " " << channel->Release();
                        }
                    }
                    break;
                case Op::Update:
                    if (actor)
                        actor->UpdateFrame(0.125f * static_cast<float>(step.c));
                    break;
                case Op::Snapshot:
                    if (actor) {
                        static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
                        answer << actor->RenderSnapshot(
                            32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0, 0);
                    }
                    break;
                case Op::Release:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.a))
                        answer << object->Release();
                    break;
                case Op::ReleaseAsyn:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.a)) {
                        const std::uint32_t id = Render()->ReleaseObjectAsyn(object);
                        if (id)
                            releases.push_back(id);
                        answer << (id ? "queued" : "id 0");
                        if (!id)
                            answer << " " << object->Release();
                    }
                    break;
                case Op::Cancel:
                    // Made after c % 4 steps of the queued work: before it begins, between its
                    // steps or once it has ended.
                    if (!stopped)
                        PumpParkedSteps(*Render(), step.c % 4);
                    if (!pending.empty())
                        answer << Render()->CancelTask(
                            pending[static_cast<std::size_t>(step.a) % pending.size()].id, nullptr);
                    break;
                case Op::ReleaseAll:
                    if (!stopped)
                        PumpParkedSteps(*Render(), step.c % 4);
                    Render()->ReleaseAllEntities();
                    break;
                case Op::Stop:
                    // A stopped worker starts again with the render window made again.
                    if (stopped)
                        answer << "started " << OpenHostWindow();
                    else
                        answer << Render()->StopWorker(0);
                    stopped = !stopped;
                    break;
                case Op::Pump:
                    // One to four pumps, each finding the worker parked after the step the one
                    // before released: the queued work stops between its steps, where the
                    // releases, cancels and calls after meet it.
                    if (stopped)
                        Render()->WaitForIOTasks(0);
                    else
                        answer << PumpParkedSteps(*Render(), 1 + step.c % 4);
                    break;
                case Op::Drain: {
                    DrainWorker(*Render());
                    for (Pending& p : pending) {
                        answer << "[" << p.what << ": " << Render()->GetTaskState(p.id);
                        if (p.slot && *p.slot) {
                            answer << " object";
                            held.push_back(*p.slot);
                        }
                        answer << "]";
                    }
                    pending.clear();
                    for (std::uint32_t id : releases)
                        answer << " release " << Render()->GetTaskState(id);
                    releases.clear();
                    answer << " " << FrameOf(held);
                    break;
                }
            }
            std::ostringstream line;
            line << Describe(step) << ": " << answer.str();
            if (made)
                held.push_back(made);
            if (step.op == Op::Actor)
                line << (made ? " made" : " null");
            // What queued work has done before it is drained depends on the pumps a queued-mode
            // call makes.
            if (pending.empty() && releases.empty()) {
                if (step.op == Op::Actor || step.op == Op::Drain)
                    line << " error " << Render()->GetLastErrorCode();
                for (ZelI::IMoveObject* object : held) line << Look(object);
                // The entities and tasks; and, unless calls were made while work was under way,
                // the materials and resources the managers keep: a part a queued-mode call let
                // land before the host took it off stays with them until collected, one the host
                // took off while it loaded does not.
                std::vector<long long> counts = Counts();
                line << " counts";
                for (std::size_t n = 0; n < (crossing_ ? 2 : counts.size()); ++n)
                    line << " " << counts[n] - before[n];
            }
            seen.push_back(line.str());
        }
        DrainWorker(*Render());
        seen.push_back("frame: " + FrameOf(held));
        // Released in the run's mode: in queued mode each release runs through the worker.
        std::string released = "released:";
        for (ZelI::IMoveObject* object : held) released += " " + std::to_string(object->Release());
        seen.push_back(released);
        Queued(false);
        DrainWorker(*Render());
        // Nothing of the run is left once everything is released.
        std::vector<long long> left = Counts();
        std::string counts = "left:";
        for (std::size_t n = 0; n < left.size(); ++n)
            counts += " " + std::to_string(left[n] - before[n]);
        seen.push_back(counts);
        if (stopped) {
            EXPECT_TRUE(OpenHostWindow());
        }
        return seen;
    }

    void Check(std::uint32_t seed) {
        const auto complete = [this](std::vector<Step> steps) {
            if (steps.empty() || steps.front().op != Op::Actor)
                steps.insert(steps.begin(), Step{Op::Actor, 0, 0, 9});
            if (!crossing_)
                return WithDrains(steps);
            if (steps.back().op != Op::Drain)
                steps.push_back({Op::Drain, 0, 0, 0});
            return steps;
        };
        const ModeSequences<Step> sequences{
            .run = [this](const std::vector<Step>& steps,
                          bool queued) { return Run(steps, queued); },
            .describe = Describe,
            .complete = complete,
            .warmRuns = 1};
        sequences.Check(seed, Generate(seed, 20, crossing_));
    }

    bool crossing_ = false;
};

TEST_F(CharacterLifeModesTest, OneCharacterLifeAnswersAlikeInBothModes) {
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, [this](std::uint32_t seed) { Check(seed); });
}

// The calls are made while queued creations, part, level and material changes are under way:
// once drained, both modes hold the same characters, parts, levels and frame.
TEST_F(CharacterLifeModesTest, CallsMadeWhileQueuedWorkIsUnderWayEndAlikeInBothModes) {
    crossing_ = true;
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, [this](std::uint32_t seed) { Check(seed); });
}

}  // namespace character_life_modes
}  // namespace ZelTest
