// Direct and queued modes agree: one host sequence, generated from a seed, runs once in direct
// mode and once in queued mode (switched as a host switches it, DoCommand 17), and at every step
// the host sees the same thing: the call's answer, the object made (null or not, its kind), the
// validity of every object it holds, and the scene's entity and live-actor counts. The sequences
// mix good, missing, damaged, empty and folder names with releases between the steps.
//
// A fixed set of seeds runs in CI; ZEL_ORACLE_SEEDS=n runs n seeds more. A failing seed prints
// itself and the shortest sequence found that still shows the difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Oracle/ModeSequences.h"

namespace ZelTest {
namespace {

// The engine monitor's category of the host's live actors.
constexpr std::int32_t kLiveActors = 4;

enum class Op { Model, ModelAsyn, Actor, NewActor, ActorAsyn, Part, RemovePart, Library, Release };
constexpr int kOpCount = 9;
// The names a step hands the library: a good file, a missing one, a damaged one, an empty
// name, a folder, no name at all.
enum class Name { Good, Missing, Damaged, Empty, Folder, Null };
constexpr int kNameCount = 6;

struct Step {
    Op op;
    Name name;
    int index;  // the slot of a part step, the held object of a release
};

std::string Describe(const Step& step) {
    static const char* const kOps[kOpCount] = {"CreateModel",     "CreateModelAsyn",
                                               "CreateActor",     "CreateNewActor",
                                               "CreateActorAsyn", "SetBodyPart",
                                               "RemoveBodyPart",  "LoadMaterialLib",
                                               "Release"};
    static const char* const kNames[kNameCount] = {"good",  "missing", "damaged",
                                                   "empty", "folder",  "null"};
    std::ostringstream out;
    out << kOps[static_cast<int>(step.op)] << "(" << kNames[static_cast<int>(step.name)] << ", "
        << step.index << ")";
    return out.str();
}

std::vector<Step> Generate(std::uint32_t seed, int length) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int n = 0; n < length; ++n) {
        Step step;
        step.op = static_cast<Op>(random() % kOpCount);
        step.name = static_cast<Name>(random() % kNameCount);
        step.index = static_cast<int>(random() % 9);
        steps.push_back(step);
    }
    return steps;
}

class DirectQueuedTest : public OpenWindowTest {
protected:
    ~DirectQueuedTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The files of one run, under a folder and with material names of its own, so that what one
    // run loaded is not found by the next.
    struct Files {
        std::string folder, model, modelWithoutLibrary, damagedModel, actor, library;
    };
    Files WriteFiles(int run) {
        Files files;
        files.folder = (std::filesystem::current_path() / ("dq_" + std::to_string(run))).string();
        std::filesystem::create_directories(files.folder + "/folder.dm3");
        std::filesystem::create_directories(files.folder + "/folder.act");
        std::filesystem::create_directories(files.folder + "/folder.xml");
        const std::string material = "dq" + std::to_string(run) + "_m";
        files.library = files.folder + "/lib.xml";
        std::ofstream(files.library, std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                   material, "../resources/textures/checker.png", false)});
        ZelModelGen::RecipeOptions options;
        options.meshCount = 1;
        options.wide = false;
        ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
        std::get<ZelModelGen::MeshDesc>(cube.parts[0]).material = material;
        cube.materialFiles = {"lib.xml"};
        files.model = files.folder + "/cube.dm3";
        EXPECT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(files.model));
        cube.materialFiles = {"nolib.xml"};
        files.modelWithoutLibrary = files.folder + "/cube_nolib.dm3";
        EXPECT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(files.modelWithoutLibrary));
        std::ifstream in(files.model, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        files.damagedModel = files.folder + "/damaged.dm3";
        std::ofstream(files.damagedModel, std::ios::binary) << whole.substr(0, whole.size() / 2);
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
            EXPECT_TRUE(f.file.Save(files.folder + "/" + f.name)) << f.name;
        files.actor = files.folder + "/actor.act";
        return files;
    }

    // The name a step of that kind hands over; holds keeps the text alive.
    static const char* NameFor(const Files& files, Op op, Name name, std::string& holds) {
        switch (name) {
            case Name::Good:
                holds = op == Op::Library ? files.library
                        : (op == Op::Model || op == Op::ModelAsyn) ? files.model
                                                                   : files.actor;
                break;
            case Name::Missing:
                holds = files.folder + (op == Op::Library ? "/missing.xml" : "/missing.act");
                if (op == Op::Model || op == Op::ModelAsyn)
                    holds = files.modelWithoutLibrary;
                break;
            case Name::Damaged:
                holds = files.damagedModel;
                break;
            case Name::Empty:
                holds.clear();
                break;
            case Name::Folder:
                holds = files.folder + (op == Op::Library                          ? "/folder.xml"
                                        : (op == Op::Model || op == Op::ModelAsyn) ? "/folder.dm3"
                                                                                   : "/folder.act");
                break;
            case Name::Null:
                return nullptr;
        }
        return holds.c_str();
    }

    std::size_t Entities() { return G()->GetSceneManager()->GetEntityCount(); }
    std::uint32_t LiveActors() {
        return Render()->GetEngineMonitor()->GetResourceCount(kLiveActors);
    }
    // Waits for the task and answers its state with the object its slot got.
    template <class T>
    std::string Finish(std::uint32_t id, T* const* slot) {
        if (id == 0)
            return "id 0";
        DrainWorker(*Render());
        return "state " + std::to_string(Render()->GetTaskState(id)) +
               (*slot ? " object" : " null");
    }

    // One run of the steps in one mode: a line per step of what the host saw.
    std::vector<std::string> Run(const std::vector<Step>& steps, bool queued) {
        const Files files = WriteFiles(++runs_);
        const std::size_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        std::vector<ZelI::IMoveObject*> held;
        std::vector<std::string> seen;
        Queued(queued);
        for (const Step& step : steps) {
            std::string name;
            const char* given = NameFor(files, step.op, step.name, name);
            std::string answer;
            ZelI::IMoveObject* made = nullptr;
            ZelI::IActor* actor = LastValidActor(held);
            switch (step.op) {
                case Op::Model:
                    made = Render()->CreateModel(given, 0);
                    break;
                case Op::ModelAsyn: {
                    ZelI::IModel* slot = nullptr;
                    answer = Finish(Render()->CreateModelAsyn(given, &slot, 0), &slot);
                    made = slot;
                    break;
                }
                case Op::Actor:
                    made = Render()->CreateActor(given, 0, 0);
                    break;
                case Op::NewActor:
                    made = Render()->CreateNewActor(given, 0);
                    break;
                case Op::ActorAsyn: {
                    ZelI::IActor* slot = nullptr;
                    answer = Finish(Render()->CreateActorAsyn(given, &slot, 0, 0), &slot);
                    made = slot;
                    break;
                }
                case Op::Part: {
                    const std::string part = step.name == Name::Good
                                                 ? "part" + std::to_string(step.index) + ".bp3"
                                             : step.name == Name::Empty ? std::string()
                                                                        : std::string("missing.bp3");
                    answer = actor ? (actor->SetBodyPart(step.index, part.c_str()) ? "true"
                                                                                   : "false")
                                   : "no actor";
                    break;
                }
                case Op::RemovePart:
                    if (actor)
                        actor->RemoveBodyPart(step.index);
                    break;
                case Op::Library:
                    answer = Render()->LoadMaterialLib(given, 0) ? "true" : "false";
                    break;
                case Op::Release:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.index))
                        object->Release();
                    break;
            }
            std::ostringstream line;
            line << Describe(step) << ": " << answer;
            if (made) {
                line << " kind " << made->GetObjectKind();
                held.push_back(made);
            } else if (step.op != Op::Part && step.op != Op::RemovePart &&
                       step.op != Op::Library && step.op != Op::Release) {
                line << " null";
            }
            line << "; valid";
            for (ZelI::IMoveObject* object : held) line << " " << object->IsValid();
            line << "; entities "
                 << static_cast<long long>(Entities()) - static_cast<long long>(entities)
                 << "; actors "
                 << static_cast<long long>(LiveActors()) - static_cast<long long>(actors);
            seen.push_back(line.str());
        }
        Queued(false);
        for (ZelI::IMoveObject* object : held) object->Release();
        DrainWorker(*Render());
        return seen;
    }

    void Check(std::uint32_t seed) {
        ModeSequences<Step> sequences;
        sequences.run = [this](const std::vector<Step>& steps, bool queued) {
            return Run(steps, queued);
        };
        sequences.describe = Describe;
        sequences.Check(seed, Generate(seed, 12));
    }

    int runs_ = 0;
};

TEST_F(DirectQueuedTest, OneSequenceGivesTheSameAnswersInBothModes) {
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}, [this](std::uint32_t seed) { Check(seed); });
}

}  // namespace
}  // namespace ZelTest
