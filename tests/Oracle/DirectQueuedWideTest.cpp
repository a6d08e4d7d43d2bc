// Direct and queued modes agree over a wider set of host calls: sequences generated from a seed
// mix synchronous creations of every model kind (static, skinned, morph), actors and NewActors,
// part, level-of-detail and material changes, material libraries and releases with queued work
// left pending between the steps (loads, part and level changes, queued releases), cancels of
// that work and ReleaseAllEntities. Each sequence runs once to warm the caches, then in direct and
// in queued mode (DoCommand 17); after every step the host compares the answers and the objects
// made, and each time the queue has been drained, the validity of what it holds, the entity,
// live-actor and task counts, the final answer of every queued task, what its slot received,
// each actor's level of detail and the frame the held objects draw.
//
// A fixed set of seeds runs in CI; ZEL_ORACLE_SEEDS=n runs n seeds more. A failing seed prints
// itself and the shortest sequence found that still shows the difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ModeParityFixture.h"
#include "tests/Oracle/ModeSequences.h"

namespace ZelTest {
namespace direct_queued_wide {

// The engine monitor's category of the host's live actors.
constexpr std::int32_t kLiveActors = 4;

enum class Op {
    Model,
    ModelAsyn,
    Actor,
    NewActor,
    ActorAsyn,
    Part,
    PartEx,
    RemovePart,
    Lod,
    LodAsyn,
    Rebuild,
    RebuildAsyn,
    Library,
    Release,
    ReleaseAsyn,
    Cancel,
    ReleaseAll,
    Pump,
    Drain,
};
constexpr int kOpCount = 19;
constexpr const char* kOpNames[kOpCount] = {
    "CreateModel",  "CreateModelAsyn",     "CreateActor",  "CreateNewActor",   "CreateActorAsyn",
    "SetBodyPart",  "SetBodyPartEx",       "RemoveBodyPart", "SetLod",         "SetLodAsyn",
    "RebuildMaterials", "RebuildMaterialsAsyn", "LoadMaterialLib", "Release", "ReleaseObjectAsyn",
    "CancelTask",   "ReleaseAllEntities",  "pump", "drain"};

// The file a step names: one of each kind, a missing one, an empty name, a folder, none.
constexpr int kNameCount = 8;
constexpr const char* kNameNames[kNameCount] = {"good",   "skinned", "morph", "missing",
                                                "empty",  "folder",  "null",  "damaged"};

struct Step {
    Op op;
    int name;
    int index;
};

std::string Describe(const Step& step) {
    std::ostringstream out;
    out << kOpNames[static_cast<int>(step.op)] << "(" << kNameNames[step.name] << ", "
        << step.index << ")";
    return out.str();
}

// The calls that pump the worker in queued mode, and those that queue work; the host drains the
// queue before the first kind while the second kind's work is pending.
std::vector<Step> WithDrains(const std::vector<Step>& steps) {
    return ZelTest::WithDrains(
        steps, Step{Op::Drain, 0, 0},
        [](Op op) {
            return op == Op::Model || op == Op::Actor || op == Op::NewActor || op == Op::Part ||
                   op == Op::Rebuild || op == Op::Library || op == Op::Release;
        },
        [](Op op) {
            return op == Op::ModelAsyn || op == Op::ActorAsyn || op == Op::PartEx ||
                   op == Op::LodAsyn || op == Op::RebuildAsyn || op == Op::ReleaseAsyn;
        });
}

// Whether the step's outcome, once the queue is drained, does not depend on where queued work
// stood when it was made: no release, cancel or ReleaseAllEntities.
bool CommutesWithQueuedWork(Op op) {
    return op != Op::Release && op != Op::ReleaseAsyn && op != Op::Cancel &&
           op != Op::ReleaseAll;
}

// crossing: the steps commute with queued work and are made while it is under way (pumped a
// little by the host or by a queued-mode call); otherwise the queue is drained before each call
// that pumps in queued mode.
std::vector<Step> Generate(std::uint32_t seed, int length, bool crossing) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    while (static_cast<int>(steps.size()) < length) {
        Step step;
        step.op = static_cast<Op>(random() % kOpCount);
        step.name = static_cast<int>(random() % kNameCount);
        step.index = static_cast<int>(random() % 9);
        if (!crossing || CommutesWithQueuedWork(step.op))
            steps.push_back(step);
    }
    // Each sequence ends with the queue drained, so that every queued task is answered.
    steps.push_back({Op::Drain, 0, 0});
    return crossing ? steps : WithDrains(steps);
}

class DirectQueuedWideTest : public ModeParityTest {
protected:
    // The files of one run, in a folder of its own.
    std::string WriteFiles(int run) {
        const std::string folder =
            (std::filesystem::current_path() / ("dqw_" + std::to_string(run))).string();
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        for (const char* recipe : {"cube", "actor"})
            EXPECT_TRUE(ZelModelGen::SaveRecipe(recipe, folder, {}, files, error)) << error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("skinned", folder + "/skinned", {}, files, error));
        EXPECT_TRUE(ZelModelGen::SaveRecipe("morph", folder + "/morph", {}, files, error));
        std::filesystem::create_directories(folder + "/folder.dm3");
        std::filesystem::create_directories(folder + "/folder.act");
        std::filesystem::create_directories(folder + "/folder.xml");
        std::ifstream in(folder + "/cube.dm3", std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::ofstream(folder + "/damaged.dm3", std::ios::binary) << whole.substr(0, whole.size() / 2);
        std::ofstream(folder + "/damaged.act", std::ios::binary) << "garbage";
        std::ofstream(folder + "/damaged.xml", std::ios::binary) << "<MaterialLib><Material";
        std::ofstream(folder + "/lib.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                   "dqw" + std::to_string(run) + "_m", "../resources/textures/checker.png",
                   false)});
        return folder;
    }

    // The name a step of that kind hands over; holds keeps the text alive.
    static const char* NameFor(const std::string& folder, Op op, int name, std::string& holds) {
        const bool model = op == Op::Model || op == Op::ModelAsyn;
        const bool library = op == Op::Library;
        switch (name) {
            case 0:
                holds = folder + (model ? "/cube.dm3" : library ? "/lib.xml" : "/actor.act");
                break;
            case 1:
                holds = folder + (model ? "/skinned/skinned.chr" : "/actor.act");
                break;
            case 2:
                holds = folder + (model ? "/morph/morph.an3" : "/actor.act");
                break;
            case 3:
                holds = folder + (model ? "/missing.dm3" : library ? "/missing.xml" : "/missing.act");
                break;
            case 4:
                holds.clear();
                break;
            case 5:
                holds = folder + (model ? "/folder.dm3" : library ? "/folder.xml" : "/folder.act");
                break;
            case 6:
                return nullptr;
            default:
                holds = folder + (model ? "/damaged.dm3" : library ? "/damaged.xml" : "/damaged.act");
                break;
        }
        return holds.c_str();
    }

    static std::string PartFor(int name, int slot) {
        switch (name) {
            case 0:
            case 1:
            case 2:
                return "part" + std::to_string(slot) + ".bp3";
            case 3:
                return "missing.bp3";
            case 4:
                return std::string();
            default:
                return "other" + std::to_string(slot) + ".bp3";
        }
    }

    std::size_t Entities() { return G()->GetSceneManager()->GetEntityCount(); }
    std::uint32_t LiveActors() {
        return Render()->GetEngineMonitor()->GetResourceCount(kLiveActors);
    }

    // One run of the steps in one mode: a line per step of what the host saw.
    std::vector<std::string> Run(const std::vector<Step>& steps, bool queued) {
        const std::string folder = WriteFiles(++runs_);
        const std::size_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        std::vector<ZelI::IMoveObject*> held;
        QueuedWork pending;
        std::vector<std::string> seen;
        Queued(queued);
        for (const Step& step : steps) {
            std::string name;
            const char* given = NameFor(folder, step.op, step.name, name);
            std::string answer;
            ZelI::IMoveObject* made = nullptr;
            ZelI::IActor* actor = LastValidActor(held);
            const auto queue = [&](std::uint32_t id, const std::string& what,
                                   std::unique_ptr<ZelI::IMoveObject*> slot) {
                answer = pending.Keep(id, what, std::move(slot));
            };
            const std::string part = PartFor(step.name, step.index);
            switch (step.op) {
                case Op::Model:
                    made = Render()->CreateModel(given, 0);
                    break;
                case Op::ModelAsyn: {
                    auto slot = std::make_unique<ZelI::IMoveObject*>(nullptr);
                    const std::uint32_t id = Render()->CreateModelAsyn(
                        given, reinterpret_cast<ZelI::IModel**>(slot.get()), 0);
                    queue(id, Describe(step), std::move(slot));
                    break;
                }
                case Op::Actor:
                    made = Render()->CreateActor(given, 0, 0);
                    break;
                case Op::NewActor:
                    made = Render()->CreateNewActor(given, 0);
                    break;
                case Op::ActorAsyn: {
                    auto slot = std::make_unique<ZelI::IMoveObject*>(nullptr);
                    const std::uint32_t id = Render()->CreateActorAsyn(
                        given, reinterpret_cast<ZelI::IActor**>(slot.get()), 0, 0);
                    queue(id, Describe(step), std::move(slot));
                    break;
                }
                case Op::Part:
                    answer = actor ? std::to_string(actor->SetBodyPart(step.index, part.c_str()))
                                   : "no actor";
                    break;
                case Op::PartEx:
                    if (!actor) {
                        answer = "no actor";
                        break;
                    }
                    {
                        const std::int32_t id =
                            actor->SetBodyPartEx(step.index, part.c_str(), 0);
                        if (id > 0)
                            queue(static_cast<std::uint32_t>(id), Describe(step), nullptr);
                        else
                            answer = std::to_string(id);
                    }
                    break;
                case Op::RemovePart:
                    if (actor)
                        actor->RemoveBodyPart(step.index);
                    break;
                case Op::Lod:
                    if (actor)
                        actor->SetLod(0.1f * static_cast<float>(step.index));
                    break;
                case Op::LodAsyn:
                    if (actor)
                        queue(actor->SetLodAsyn(0.1f * static_cast<float>(step.index),
                                                0),
                              Describe(step), nullptr);
                    break;
                case Op::Rebuild:
                    if (actor)
                        actor->RebuildMaterials();
                    break;
                case Op::RebuildAsyn:
                    if (actor)
                        queue(actor->RebuildMaterialsAsyn(0), Describe(step), nullptr);
                    break;
                case Op::Library:
                    answer = Render()->LoadMaterialLib(given, 0) ? "true" : "false";
                    break;
                case Op::Release:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.index))
                        object->Release();
                    break;
                case Op::ReleaseAsyn:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.index))
                        answer = pending.Release(*Render(), object);
                    break;
                case Op::Cancel:
                    answer = pending.Cancel(*Render(), step.index);
                    break;
                case Op::ReleaseAll:
                    Render()->ReleaseAllEntities();
                    break;
                case Op::Pump:
                    Render()->WaitForIOTasks(0);
                    break;
                case Op::Drain: {
                    std::ostringstream out;
                    out << pending.Drain(*Render(), held);
                    for (ZelI::IMoveObject* object : held)
                        if (object->IsValid() && object->GetObjectKind() == 4)
                            out << " lod " << static_cast<ZelI::IActor*>(object)->GetLod();
                    out << "; " << FrameOf(held, 8.0f);
                    answer = out.str();
                    break;
                }
            }
            std::ostringstream line;
            line << Describe(step) << ": " << answer;
            if (made) {
                line << " kind " << made->GetObjectKind();
                held.push_back(made);
            } else if (step.op == Op::Model || step.op == Op::Actor || step.op == Op::NewActor) {
                line << " null";
            }
            // What queued work has done between the drains depends on the pumps a queued-mode call
            // makes; once drained, both modes hold the same.
            if (step.op != Op::Drain) {
                seen.push_back(line.str());
                continue;
            }
            line << "; valid";
            for (ZelI::IMoveObject* object : held) line << " " << object->IsValid();
            line << "; entities "
                 << static_cast<long long>(Entities()) - static_cast<long long>(entities)
                 << "; actors "
                 << static_cast<long long>(LiveActors()) - static_cast<long long>(actors)
                 << "; tasks " << Render()->GetWorkerTaskCount(0);
            seen.push_back(line.str());
        }
        Queued(false);
        DrainWorker(*Render());
        for (ZelI::IMoveObject* object : held) object->Release();
        DrainWorker(*Render());
        seen.push_back("left: entities " +
                       std::to_string(static_cast<long long>(Entities()) -
                                      static_cast<long long>(entities)) +
                       ", actors " +
                       std::to_string(static_cast<long long>(LiveActors()) -
                                      static_cast<long long>(actors)));
        return seen;
    }

    void Check(std::uint32_t seed) {
        ModeSequences<Step> sequences;
        sequences.run = [this](const std::vector<Step>& steps, bool queued) {
            return Run(steps, queued);
        };
        sequences.describe = Describe;
        if (!crossing_)
            sequences.complete = WithDrains;
        sequences.warmRuns = 1;
        sequences.Check(seed, Generate(seed, 14, crossing_));
    }

    int runs_ = 0;
    bool crossing_ = false;
};

TEST_F(DirectQueuedWideTest, SequencesWithQueuedWorkPendingAnswerAlikeInBothModes) {
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u}, [this](std::uint32_t seed) { Check(seed); });
}

// The calls are made while queued loads, part and level changes and material rebuilds are under
// way: a queued-mode call pumps them along, a direct one leaves them be, and once drained both
// modes hold the same objects, parts, levels and frame.
TEST_F(DirectQueuedWideTest, CallsMadeWhileQueuedWorkIsUnderWayEndAlikeInBothModes) {
    crossing_ = true;
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u}, [this](std::uint32_t seed) { Check(seed); });
}

}  // namespace direct_queued_wide
}  // namespace ZelTest
