// Direct and queued modes agree over models whose materials come from several libraries: models
// naming libraries that load, are missing, cut short, without a root or with an unnamed material,
// two models sharing one library, the libraries in either order, loaded synchronously, queued and
// pumped a step at a time, with libraries loaded, models released, attached to one another,
// cancelled and ReleaseAllEntities between the steps. After every step the host compares the
// answers, the objects made, the list of the library loaded last and the materials the manager
// holds; each time the queue has been drained, the validity of what it holds, the entity and task
// counts, the final answer of each queued task and the frame the held objects draw. A host
// listening to the material manager loads a library when told of the next material made.
//
// A fixed set of seeds runs in CI; ZEL_ORACLE_SEEDS=n runs n seeds more. A failing seed prints
// itself and the shortest sequence found that still shows the difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ModeParityFixture.h"
#include "tests/Host/ToolFactoryFixture.h"
#include "tests/Oracle/ModeSequences.h"

namespace ZelTest {
namespace direct_queued_libraries {

enum class Op {
    Model,
    ModelAsyn,
    Library,
    LibraryAsyn,
    Release,
    ReleaseAsyn,
    Attach,
    Cancel,
    ReleaseAll,
    Listen,
    Pump,
    Drain,
    // The actor flavour's steps besides those: an actor, its parts and its level of detail.
    Actor,
    Part,
    PartEx,
    LodAsyn,
};
constexpr int kOpCount = 12;
constexpr int kOpCountWithActors = 16;
constexpr const char* kOpNames[kOpCountWithActors] = {
    "CreateModel",       "CreateModelAsyn",   "LoadMaterialLib", "QueueNamedTask",
    "Release",           "ReleaseObjectAsyn", "AddChild",        "CancelTask",
    "ReleaseAllEntities", "LoadMaterialLib when told of the next material", "pump", "drain",
    "CreateActor",       "SetBodyPart",       "SetBodyPartEx",   "SetLodAsyn"};

// The libraries a run writes (and one it does not), and the models naming them.
constexpr const char* kLibraries[] = {"a.xml",      "b.xml",       "shared.xml", "damaged.xml",
                                      "noroot.xml", "unnamed.xml", "missing.xml"};
constexpr int kLibraryCount = 7;
struct ModelSpec {
    const char* file;
    std::vector<const char*> libraries;
    std::vector<const char*> materials;  // one cube mesh each, by the material's short name
};
const std::vector<ModelSpec>& Models() {
    static const std::vector<ModelSpec> models = {
        {"ab.dm3", {"a.xml", "missing.xml", "b.xml"}, {"a1", "b"}},
        {"ba.dm3", {"b.xml", "a.xml"}, {"b", "a2"}},
        {"sd.dm3", {"damaged.xml", "shared.xml"}, {"s", "d"}},
        {"s.dm3", {"shared.xml"}, {"s"}},
        {"nu.dm3", {"noroot.xml", "unnamed.xml", "shared.xml"}, {"u", "s"}},
        {"none.dm3", {"missing.xml"}, {"a1"}},
    };
    return models;
}
// The short names of every material the libraries define.
constexpr const char* kMaterials[] = {"a1", "a2", "b", "s", "d", "u"};

struct Step {
    Op op;
    int what;  // the model or library a load names
    int index;
};

std::string Describe(const Step& step) {
    std::ostringstream out;
    out << kOpNames[static_cast<int>(step.op)] << "(";
    if (step.op == Op::Model || step.op == Op::ModelAsyn)
        out << Models()[static_cast<std::size_t>(step.what) % Models().size()].file << ", ";
    else if (step.op == Op::Library || step.op == Op::LibraryAsyn || step.op == Op::Listen)
        out << kLibraries[step.what % kLibraryCount] << ", ";
    out << step.index << ")";
    return out.str();
}

// The calls that pump the worker in queued mode, and those that queue work; the host drains the
// queue before the first kind while the second kind's work is pending.
std::vector<Step> WithDrains(const std::vector<Step>& steps) {
    return ZelTest::WithDrains(
        steps, Step{Op::Drain, 0, 0},
        [](Op op) {
            return op == Op::Model || op == Op::Library || op == Op::Release || op == Op::Actor ||
                   op == Op::Part;
        },
        [](Op op) {
            return op == Op::ModelAsyn || op == Op::LibraryAsyn || op == Op::ReleaseAsyn ||
                   op == Op::PartEx || op == Op::LodAsyn;
        });
}

std::vector<Step> Generate(std::uint32_t seed, int length, int opCount) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    while (static_cast<int>(steps.size()) < length) {
        Step step;
        step.op = static_cast<Op>(random() % static_cast<std::uint32_t>(opCount));
        step.what = static_cast<int>(random() % 7);
        step.index = static_cast<int>(random() % 9);
        steps.push_back(step);
    }
    steps.push_back({Op::Drain, 0, 0});
    return WithDrains(steps);
}

class DirectQueuedLibrariesTest : public ModeParityTest {
protected:
    ~DirectQueuedLibrariesTest() override { g_armedAction = nullptr; }

    // The material of a short name in one run: each run names its own, so that nothing one run
    // loaded is found by the next.
    static std::string MaterialName(int run, const char* shortName) {
        return "dql" + std::to_string(run) + "_" + shortName;
    }

    // The files of one run, in a folder of its own.
    std::string WriteFiles(int run) {
        const std::string folder =
            (std::filesystem::current_path() / ("dql_" + std::to_string(run))).string();
        std::filesystem::create_directories(folder);
        const auto material = [&](const char* shortName, const char* texture) {
            return ZelFixtures::TexturedMaterial(MaterialName(run, shortName), texture, false);
        };
        const char* checker = "../resources/textures/checker.png";
        const char* glass = "../resources/textures/glass.png";
        std::ofstream(folder + "/a.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({material("a1", checker), material("a2", glass)});
        std::ofstream(folder + "/b.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({material("b", glass), material("a2", checker)});
        std::ofstream(folder + "/none.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({});
        std::ofstream(folder + "/shared.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({material("s", checker)});
        const std::string damaged =
            ZelFixtures::WriteMaterialLibrary({material("d", glass), material("s", glass)});
        std::ofstream(folder + "/damaged.xml", std::ios::binary)
            << damaged.substr(0, damaged.size() * 2 / 3);
        std::ofstream(folder + "/noroot.xml", std::ios::binary)
            << "<?xml version=\"1.0\"?>\n<Other><Material Name=\"" << MaterialName(run, "u")
            << "\"/></Other>\n";
        ZelFixtures::LibMaterial unnamed = material("x", glass);
        unnamed.name.reset();
        std::ofstream(folder + "/unnamed.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({unnamed, material("u", glass)});
        for (const ModelSpec& spec : Models()) {
            ZelModelGen::RecipeOptions options;
            options.meshCount = static_cast<std::uint32_t>(spec.materials.size());
            options.wide = false;
            ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
            for (std::size_t n = 0; n < spec.materials.size(); ++n)
                std::get<ZelModelGen::MeshDesc>(cube.parts[n]).material =
                    MaterialName(run, spec.materials[n]);
            cube.materialFiles.assign(spec.libraries.begin(), spec.libraries.end());
            EXPECT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(folder + "/" + spec.file));
        }
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("actor", folder, {}, files, error)) << error;
        return folder;
    }

    // The list of the library loaded last, and which of the run's materials the manager holds.
    std::string Materials(int run) {
        std::ostringstream out;
        out << "last library [";
        const int count = Render()->GetMaterialCount();
        const std::string prefix = MaterialName(run, "");
        for (int n = 0; n < count; ++n) {
            const std::string name = reinterpret_cast<const char*>(Render()->GetMaterialAt(n));
            out << " " << (name.starts_with(prefix) ? name.substr(prefix.size()) : name);
        }
        out << " ] held";
        for (const char* shortName : kMaterials)
            out << " " << (Render()->FindMaterial(MaterialName(run, shortName).c_str()) ? 1 : 0);
        return out.str();
    }

    // The entities, tasks and materials made since the counts were taken. The textures are left
    // out: the ones earlier runs left behind go when the manager collects them, at no fixed step.
    std::string Since(const std::vector<long long>& before) {
        const std::vector<long long> now = Counts();
        std::ostringstream out;
        out << "entities " << now[0] - before[0] << ", tasks " << now[1] - before[1]
            << ", materials " << now[2] - before[2];
        return out.str();
    }

    // One run of the steps in one mode: a line per step of what the host saw.
    std::vector<std::string> Run(const std::vector<Step>& steps, bool queued) {
        const int run = ++runs_;
        const std::string folder = WriteFiles(run);
        // Each run starts from an empty list of the library loaded last.
        Queued(false);
        EXPECT_TRUE(Render()->LoadMaterialLib((folder + "/none.xml").c_str(), 0));
        const std::vector<long long> before = Counts();
        std::vector<ZelI::IMoveObject*> held;
        QueuedWork pending;
        std::vector<std::string> seen;
        ZelI::IResMngProxy* materials = factory_->GetGlobalEnvironment()->GetMaterialManager();
        const std::uint32_t listener = materials->AddCreateListener(&RunArmedOnceForResource);
        std::function<void()> armed;
        std::string told;
        Queued(queued);
        for (const Step& step : steps) {
            std::string answer;
            ZelI::IMoveObject* made = nullptr;
            const ModelSpec& spec = Models()[static_cast<std::size_t>(step.what) % Models().size()];
            const std::string model = folder + "/" + spec.file;
            const std::string library = folder + "/" + kLibraries[step.what % kLibraryCount];
            ZelI::IActor* actor = LastValidActor(held);
            // A part of the actor's own, of another slot's, or one that names no file.
            const std::string part =
                step.what == 5 ? std::string("missing.bp3")
                               : "part" + std::to_string((step.index + step.what) % 9) + ".bp3";
            switch (step.op) {
                case Op::Model:
                    made = Render()->CreateModel(model.c_str(), 0);
                    answer = made ? "kind " + std::to_string(made->GetObjectKind()) : "null";
                    break;
                case Op::ModelAsyn: {
                    auto slot = std::make_unique<ZelI::IMoveObject*>(nullptr);
                    const std::uint32_t id =
                        Render()->CreateModelAsyn(model.c_str(), slot.get(), step.index % 3);
                    answer = pending.Keep(id, Describe(step), std::move(slot));
                    break;
                }
                case Op::Library:
                    answer = Render()->LoadMaterialLib(library.c_str(), 0) ? "true" : "false";
                    break;
                case Op::LibraryAsyn:
                    answer = pending.Keep(
                        Render()->QueueNamedTask(library.c_str(), 0, 0, step.index % 3),
                        Describe(step));
                    break;
                case Op::Release:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.index))
                        answer = std::to_string(object->Release());
                    break;
                case Op::ReleaseAsyn:
                    if (ZelI::IMoveObject* object = TakeHeld(held, step.index))
                        answer = pending.Release(*Render(), object);
                    break;
                case Op::ReleaseAll:
                    Render()->ReleaseAllEntities();
                    break;
                case Op::Cancel:
                    answer = pending.Cancel(*Render(), step.index);
                    break;
                case Op::Attach:
                    if (held.size() >= 2) {
                        ZelI::IMoveObject* parent = held[static_cast<std::size_t>(step.index) %
                                                         held.size()];
                        ZelI::IMoveObject* child =
                            held[static_cast<std::size_t>(step.index + 1) % held.size()];
                        if (parent->IsValid() && child->IsValid()) {
                            parent->AddChild(child);
                            std::uint32_t children = 0;
                            while (parent->GetChild(children)) ++children;
                            answer = "children " + std::to_string(children);
                        }
                    }
                    break;
                case Op::Listen:
                    armed = [this, library, &told] {
                        told = library.substr(library.rfind('/') + 1) +
                               (Render()->LoadMaterialLib(library.c_str(), 0) ? " true" : " false");
                    };
                    g_armedAction = &armed;
                    break;
                case Op::Actor:
                    made = Render()->CreateActor((folder + "/actor.act").c_str(), 0, 0);
                    answer = made ? "made" : "null";
                    break;
                case Op::Part:
                    answer = actor ? std::to_string(actor->SetBodyPart(step.index, part.c_str()))
                                   : "no actor";
                    break;
                case Op::PartEx:
                    if (actor) {
                        const std::int32_t id = actor->SetBodyPartEx(step.index, part.c_str(), 0);
                        answer = id > 0 ? pending.Keep(static_cast<std::uint32_t>(id),
                                                       Describe(step))
                                        : std::to_string(id);
                    }
                    break;
                case Op::LodAsyn:
                    if (actor)
                        answer = pending.Keep(
                            actor->SetLodAsyn(0.1f * static_cast<float>(step.index), 0),
                            Describe(step));
                    break;
                case Op::Pump:
                    Render()->WaitForIOTasks(0);
                    break;
                case Op::Drain: {
                    std::ostringstream out;
                    out << pending.Drain(*Render(), held);
                    out << "; valid";
                    for (ZelI::IMoveObject* object : held) out << " " << object->IsValid();
                    for (ZelI::IMoveObject* object : held)
                        if (object->IsValid() && object->GetObjectKind() == 4)
                            out << " lod " << static_cast<ZelI::IActor*>(object)->GetLod();
                    out << "; " << Since(before) << "; " << FrameOf(held, 8.0f);
                    answer = out.str();
                    break;
                }
            }
            if (made)
                held.push_back(made);
            std::string line = Describe(step) + ": " + answer;
            if (!told.empty()) {
                line += "; the listener loaded " + told;
                told.clear();
            }
            // What the library loaded last depends on the pumps a queued-mode call makes while
            // queued loads are under way; with none pending, both modes list the same.
            if (pending.Empty())
                line += "; " + Materials(run);
            seen.push_back(line);
        }
        Queued(false);
        DrainWorker(*Render());
        materials->RemoveCreateListener(listener);
        g_armedAction = nullptr;
        for (ZelI::IMoveObject* object : held) object->Release();
        DrainWorker(*Render());
        seen.push_back("left: " + Since(before));
        return seen;
    }

    void Check(std::uint32_t seed) {
        const ModeSequences<Step> sequences{
            [this](const std::vector<Step>& steps, bool queued) { return Run(steps, queued); },
            Describe, WithDrains};
        sequences.Check(seed, Generate(seed, 14, opCount_));
    }

    int runs_ = 0;
    int opCount_ = kOpCount;
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// Seed 103 has the listener load a library while a model's libraries load.
TEST_F(DirectQueuedLibrariesTest, ModelsOfSeveralLibrariesLoadAlikeInBothModes) {
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u, 103u}, [this](std::uint32_t seed) { Check(seed); });
}

// The same with an actor among the models: its parts, put on at once and queued, make materials
// of their own the listener hears of, and its level of detail changes between the steps.
TEST_F(DirectQueuedLibrariesTest, ActorsBesideModelsOfSeveralLibrariesLoadAlikeInBothModes) {
    opCount_ = kOpCountWithActors;
    ForEachSeed({1u, 2u, 3u, 4u, 5u, 6u}, [this](std::uint32_t seed) { Check(seed); });
}

// A host listening to the material manager loads a library of its own when it hears of the first
// material a model's library makes. Whatever road made the model, the list of the library loaded
// last is then the model's library: the host's library loaded and ended inside it, and neither
// empties nor joins that list.
class LibraryInsideLibraryTest : public ToolFactoryTest {
protected:
    ~LibraryInsideLibraryTest() override {
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        g_armedAction = nullptr;
    }
};

TEST_F(LibraryInsideLibraryTest, TheModelsLibraryStaysTheOneLoadedLast) {
    enum class Road { Direct, Queued, QueuedForm };
    const struct {
        const char* name;
        Road road;
    } kRoads[] = {{"CreateModel in direct mode", Road::Direct},
                  {"CreateModel in queued mode", Road::Queued},
                  {"CreateModelAsyn", Road::QueuedForm}};
    int run = 0;
    for (const auto& row : kRoads) {
        SCOPED_TRACE(row.name);
        // A folder and material names of the row's own, so that no row finds what another loaded.
        const std::string prefix = "lil" + std::to_string(++run) + "_";
        const std::string folder = (std::filesystem::current_path() / prefix).string();
        std::filesystem::create_directories(folder);
        const char* checker = "../resources/textures/checker.png";
        std::ofstream(folder + "/model.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial(prefix + "m1", checker, false),
                    ZelFixtures::TexturedMaterial(prefix + "m2", checker, false)});
        std::ofstream(folder + "/host.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial(prefix + "h", checker, false)});
        ZelModelGen::RecipeOptions options;
        options.meshCount = 1;
        options.wide = false;
        ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
        std::get<ZelModelGen::MeshDesc>(cube.parts[0]).material = prefix + "m1";
        cube.materialFiles = {"model.xml"};
        ASSERT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(folder + "/cube.dm3"));

        Render()->DoCommand(17, row.road == Road::Direct ? "false" : "true", 0, nullptr, 0);
        const std::string hostLibrary = folder + "/host.xml";
        bool loaded = false;
        std::function<void()> action = [&] {
            loaded = Render()->LoadMaterialLib(hostLibrary.c_str(), 0);
        };
        g_armedAction = &action;
        ZelI::IResMngProxy* materials = Env()->GetMaterialManager();
        const std::uint32_t listener = materials->AddCreateListener(&RunArmedOnceForResource);
        const std::string model = folder + "/cube.dm3";
        ZelI::IModel* made = nullptr;
        if (row.road == Road::QueuedForm) {
            const std::uint32_t id = Render()->CreateModelAsyn(model.c_str(), &made, 0);
            EXPECT_NE(id, 0u);
            DrainWorker(*Render());
        } else {
            made = Render()->CreateModel(model.c_str(), 0);
        }
        materials->RemoveCreateListener(listener);
        g_armedAction = nullptr;
        Render()->DoCommand(17, "false", 0, nullptr, 0);

        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(loaded);
        std::vector<std::string> listed;
        for (int n = 0; n < Render()->GetMaterialCount(); ++n)
            listed.push_back(reinterpret_cast<const char*>(Render()->GetMaterialAt(n)));
        EXPECT_EQ(listed, (std::vector<std::string>{prefix + "m1", prefix + "m2"}));
        if (made) {
            made->Release();
        }
        DrainWorker(*Render());
    }
}

}  // namespace direct_queued_libraries
}  // namespace ZelTest
