// Host calls and frames made while loading thread 0 runs a step of queued work, for
// ThreadSanitizer: actions played, looked up and role actions preloaded while a step loads an
// action of the same tree, and frames drawn while the steps of a level-of-detail change, a
// material library load and a part's physics cloth run.
// Whatever a step changes of what these calls and frames read must be changed on the host's
// thread or under the main lock, which the host's call then takes too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/threadio.h"
#include "Core/itask.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGeometryActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class HostCallStepThreadTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
    }
    void TearDown() override {
        Render()->SetPhysicsEnabled(0);
        OpenWindowTest::TearDown();
    }
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IActor* NewActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    // A shown actor wearing the recipe's parts 0 to parts - 1, drawn once; null when one failed.
    ZelI::IActor* DrawnActor(int parts) {
        ZelI::IActor* actor = NewActor();
        for (int n = 0; actor && n < parts; ++n)
            if (!actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) {
                actor->Release();
                return nullptr;
            }
        if (actor) {
            actor->Show();
            Frame(actor);
        }
        return actor;
    }
    // The task's first `before` steps run as the pumps have them; then the pump that begins the
    // next step, and host() on the host's thread, the step beginning only once the host waits
    // for it after host(): nothing but the wait orders the step after the host's calls.
    void CallWhileAStepRuns(std::uint32_t id, int before, const std::function<void()>& host) {
        PumpToBeforeFirstStep(*Render(), *Worker(), id);
        for (int step = 0; step < before; ++step) {
            Render()->GetTaskState(id);
            ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        }
        MainLockHolder holder;
        Render()->GetTaskState(id);
        holder.LetGoOnceAsleep();
        host();
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
    }
    void Frame(ZelI::IMoveObject* object) {
        PipeFrame([&] { Render()->PushToPipe(object); });
    }
};

// A step that makes an action of the tree resident (a queued play on one actor) beside the host
// playing actions of that tree on another actor, or preloading the role's trees.
TEST_F(HostCallStepThreadTest, ActionCallsLeaveTheTreesToTheStepInProgress) {
    WriteActorRecipe();
    std::filesystem::copy_file("actions.xml", "role.xml");
    ZelI::IActor* queued = NewActor();
    ZelI::IActor* played = NewActor();
    ASSERT_NE(queued, nullptr);
    ASSERT_NE(played, nullptr);
    char output[16] = {};
    const struct {
        const char* call;
        const char* action;  // the one the step makes resident
        std::function<void()> run;
    } cases[] = {
        {"IAnimationChannel::PlayAction", "walk",
         [&] { played->GetChannel(0)->PlayAction("walk", true); }},
        {"IAnimationChannel::SetNextAction", "idle",
         [&] { played->GetChannel(0)->SetNextAction("idle", true); }},
        {"IRender::DoCommand 7 (role actions)", "walk",
         [&] { Render()->DoCommand(7, ".", 0, output, 0); }},
        {"IAnimationChannel::PlayTreeAction", "idle",
         [&] { played->GetChannel(1)->PlayTreeAction("idle", true); }},
        {"IRender::DoCommand 2 (a tree item's action)", "walk",
         [&] { TreeItemActionByCommand(*Render(), played, "walk"); }},
    };
    for (const auto& c : cases) {
        const std::uint32_t id = queued->GetChannel(0)->PlayActionAsyn(c.action, true, 0);
        ASSERT_NE(id, 0u) << c.call;
        CallWhileAStepRuns(id, 0, c.run);
        DrainWorker(*Render());
    }
    queued->Release();
    played->Release();
}

// A queued level-of-detail change beside the host drawing the actor and reading its level back.
TEST_F(HostCallStepThreadTest, AQueuedLevelOfDetailLeavesTheFrameToTheHostsThread) {
    WriteActorRecipe();
    ZelI::IActor* actor = DrawnActor(9);
    ASSERT_NE(actor, nullptr);
    const std::uint32_t id = actor->SetLodAsyn(0.5f, 0);
    ASSERT_NE(id, 0u);
    float read = -1.0f;
    CallWhileAStepRuns(id, 0, [&] {
        read = actor->GetLod();
        Frame(actor);
    });
    DrainWorker(*Render());
    EXPECT_FLOAT_EQ(read, 0.0f) << "the level before the change";
    EXPECT_FLOAT_EQ(actor->GetLod(), 0.5f);
    actor->Release();
}

// A queued material library load with texture settings of its own beside the host's frame, which
// loads textures with the host's settings, and the host reading its compression switch.
TEST_F(HostCallStepThreadTest, AQueuedMaterialLibraryLeavesTheTextureSettingsToTheHostsThread) {
    Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
    std::ofstream("step_lib.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("step_lib", "../resources/textures/checker.png", false)});
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(model, nullptr);
    const std::uint32_t id = Render()->QueueNamedTask("step_lib.xml", 1, 1, 0);
    ASSERT_NE(id, 0u);
    std::int32_t compress = -1;
    CallWhileAStepRuns(id, 0, [&] {
        compress = Render()->GetGlobalConfig()->GetValue(6);
        Frame(model);
    });
    DrainWorker(*Render());
    EXPECT_EQ(compress, 0) << "the host's own setting";
    EXPECT_EQ(Render()->GetGlobalConfig()->GetValue(6), 0);
    EXPECT_NE(Render()->FindMaterial("step_lib"), nullptr);
    model->Release();
}

// A queued model load whose library names a material the manager already has, whose first read
// failed (the library gone then) or whose texture failed (its image missing then), both mended on
// disk since: the material is read again (its passes made anew, its texture set) while the host
// draws a model with it and reads it through its wrapper. Once the load is done it is whole.
TEST_F(HostCallStepThreadTest, AQueuedModelReadsAFailedMaterialAgainBesideTheHostsFrames) {
    enum class Failed { kMaterial, kTexture };
    const struct {
        const char* what;
        Failed failed;
        const char* file;
    } cases[] = {{"the image was missing", Failed::kTexture, "../resources/textures/checker.png"},
                 {"the library was gone", Failed::kMaterial, "../data/Materials/demo.xml"}};
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    Zel::threadio* worker = Worker();
    ASSERT_NE(worker, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = std::string(c.file) + ".kept";
        std::filesystem::copy_file(c.file, kept, std::filesystem::copy_options::overwrite_existing);
        if (c.failed == Failed::kTexture)
            std::filesystem::remove(c.file);
        const std::string name = ZelDemo::DemoNames().texturedMaterial;
        ASSERT_TRUE(Render()->LoadMaterialLib("../data/Materials/demo.xml", 0));
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        material->Pin();
        if (c.failed == Failed::kMaterial) {
            // Read again while its library is gone: it answers no pass.
            std::filesystem::remove(c.file);
            material->Unpin();
            material = Render()->FindAndLoadMaterial(name.c_str());
            ASSERT_NE(material, nullptr);
            material->Pin();
            ASSERT_EQ(material->GetPassCount(), 0u);
        }
        // A model of another library drawn with the material.
        ZelI::IModel* model =
            Render()->CreateModel(ZelDemo::HostModelName("models/lit_cube.dm3").c_str(), 0);
        ASSERT_NE(model, nullptr);
        model->SetMaterial(material);
        Frame(model);
        std::filesystem::copy_file(kept, c.file, std::filesystem::copy_options::overwrite_existing);

        Render()->DoCommand(17, "true", 0, nullptr, 0);  // queued mode
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        const int state = DrawDuringEachStep(*Render(), *worker, id, [&] {
            Frame(model);
            for (std::uint32_t pass = 0; pass < material->GetPassCount(); ++pass)
                material->GetPassTextureCount(pass);
        });
        EXPECT_TRUE(state == 7 || state == 9) << state;
        DrainWorker(*Render());
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_GT(material->GetPassCount(), 0u);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 64) << "the mended image";
        texture->Release();
        slot->Release();
        model->Release();
        material->Unpin();
    }
}

// A queued model load, whose steps open its material library (the manager's list of the last
// library's materials emptied) and finish the library's materials (listed again), beside the
// host reading that list.
TEST_F(HostCallStepThreadTest, AQueuedModelsLibraryLeavesTheLastLibrarysListWhole) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    // The library loaded once: the list holds its materials when each step begins.
    ZelI::IModel* loaded = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(Render()->GetMaterialCount(), 0);
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"IRender::GetMaterialCount", [&] { Render()->GetMaterialCount(); }},
        {"IRender::GetMaterialAt", [&] { Render()->GetMaterialAt(0); }},
    };
    for (const auto& c : cases)
        for (int before : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(c.call) + " at step " + std::to_string(before));
            ZelI::IModel* slot = nullptr;
            const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
            ASSERT_NE(id, 0u);
            CallWhileAStepRuns(id, before, c.run);
            DrainWorker(*Render());
            ASSERT_NE(slot, nullptr);
            EXPECT_GT(Render()->GetMaterialCount(), 0);
            slot->Release();
        }
    loaded->Release();
}

// The level CreateAndLoadLevelEx answers at once, its load step running on the loading thread,
// beside the host reading and placing it: the step assigns the level's geometry, box and
// placement while the host's calls read and change them (a torn box, a move made during the load
// lost). A level under its own load waits for the step; a loaded one does not.
TEST_F(HostCallStepThreadTest, ALevelAnsweredBeforeItsLoadLeavesItToTheStep) {
    ZelModelGen::RecipeOptions options;
    options.tiles = 2;
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("level", "../resources/step_level", options, files, error))
        << error;
    std::ofstream("../resources/step_level/grid_mat.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary(
               {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png",
                                              false),
                ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/glass.png",
                                              true)});
    ZelI::ILevel* level = nullptr;
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"ILevel::GetLevelBox",
         [&] {
             float box[6];
             level->GetLevelBox(box);
         }},
        {"IMoveObject::SetPosition",
         [&] {
             const float position[3] = {1.0f, 2.0f, 3.0f};
             level->SetPosition(position);
         }},
        {"ILevel::SetOcclusionEnabled", [&] { level->SetOcclusionEnabled(true); }},
        {"ILevel::Cull", [&] { level->Cull(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Render()->CollectResources();
        ZelI::ILevel* slot = nullptr;
        Render()->FrameBegin();
        level = Render()->CreateAndLoadLevelEx("../resources/step_level/grid.xml",
                                               reinterpret_cast<std::intptr_t>(&slot), 0);
        Render()->FrameEnd();
        ASSERT_NE(level, nullptr);
        // The level's load task is the worker's only work; the pumps need no id of it.
        CallWhileAStepRuns(0, 0, c.run);
        DrainWorker(*Render());
        EXPECT_EQ(slot, level);
        level->Release();
    }
}

// A queued part whose images a step loads at full size and uncompressed, beside the host
// reading its compression switch and choosing it anew: the step's own settings are its own, and
// the host's choice is what every later load reads; the user's reload of the switches waits for
// the step.
TEST_F(HostCallStepThreadTest, AQueuedPartsImagesLeaveTheTextureSettingsToTheHostsThread) {
    WriteActorRecipe();
    // A newer character's part loads its images with it.
    ZelI::IActor* actor = Render()->CreateNewActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0);
    ASSERT_NE(actor, nullptr);
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    const struct {
        const char* call;
        std::int32_t chosen;  // what the host's switch 6 holds after the step
        std::function<void(std::int32_t&)> run;
    } cases[] = {
        {"IGlobalConfig::GetValue", 1, [&](std::int32_t& read) { read = config->GetValue(6); }},
        {"IGlobalConfig::SetValue", 0,
         [&](std::int32_t& read) {
             config->SetValue(6, 0);
             read = config->GetValue(6);
         }},
        {"a frame with Ctrl+F8 held (the switches reloaded)", 1,
         [&](std::int32_t& read) {
             ReloadScriptByHotKey(*Render());
             read = config->GetValue(6);
         }},
    };
    // Each case loads a part of its own: a part loaded once is found again without a load.
    std::int32_t slot = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        config->SetValue(6, 1);
        const std::string part = "part" + std::to_string(slot) + ".bp4";
        const std::int32_t id = actor->SetBodyPartEx(slot, part.c_str(), 0);
        ASSERT_GT(id, 0);
        std::int32_t read = -1;
        CallWhileAStepRuns(static_cast<std::uint32_t>(id), 0, [&] { c.run(read); });
        DrainWorker(*Render());
        EXPECT_EQ(read, c.chosen) << "the host's own setting";
        EXPECT_EQ(config->GetValue(6), c.chosen);
        EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(slot), part);
        ++slot;
    }
    config->SetValue(6, 1);
    actor->Release();
}

// The physics cloth of a queued part's skirt made beside the host moving and drawing the actor.
TEST_F(HostCallStepThreadTest, AQueuedPartsClothLeavesThePlacementToTheHostsThread) {
    ZelModelGen::RecipeOptions figure;
    figure.actorLook = ZelModelGen::ActorLook::Figure;
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor", figure))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    Render()->GetGlobalConfig()->SetValue(64, 1);  // actors follow the host's moves
    ZelI::IActor* actor = DrawnActor(5);
    ASSERT_NE(actor, nullptr);
    const std::int32_t id = actor->SetBodyPartEx(5, "part5.bp3", 0);
    ASSERT_GT(id, 0);
    CallWhileAStepRuns(static_cast<std::uint32_t>(id), 1, [&] {
        const float there[3] = {0.5f, 0.25f, 0.0f};
        actor->SetPosition(there);
        actor->UpdateFrame(0.016f);
        Frame(actor);
    });
    DrainWorker(*Render());
    EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(5), "part5.bp3");
    actor->Release();
}

// Set by the geometry manager's create listener, on the loading thread, once the part is made.
std::atomic<bool> g_partMade{false};
void OnGeometryMade(const char* name, std::uint32_t) {
    if (name && std::string(name).find("part3") != std::string::npos)
        g_partMade.store(true);
}

// A queued part's load lists its meshes in the actor geometry, which the actors of the figure
// share, while the host reads that list through another actor's geometry (the pump finds the
// step under way and comes back at once).
TEST_F(HostCallStepThreadTest, AQueuedPartsLoadLeavesThePartListToItsStep) {
    WriteActorRecipe();
    ZelI::IActor* reader = DrawnActor(2);
    ZelI::IActor* actor = DrawnActor(1);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(actor, nullptr);
    auto* geometry = dynamic_cast<ZelI::IGeometryActor*>(reader->GetGeometry());
    ASSERT_NE(geometry, nullptr);
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ZelI::IResMngProxy* geometries = factory->GetGlobalEnvironment()->GetGeometryManager();
    g_partMade.store(false);
    const std::uint32_t listener = geometries->AddCreateListener(&OnGeometryMade);
    const std::int32_t id = actor->SetBodyPartEx(3, "part3.bp3", 0);
    ASSERT_GT(id, 0);
    while (!g_partMade.load()) Render()->GetTaskState(0);
    std::string names;
    for (int read = 0; read < 50; ++read) {
        const std::uint32_t listed = geometry->GetBodyPartMeshCount();
        for (std::uint32_t i = 0; i < listed; ++i) {
            std::uint32_t slot = 0;
            names += geometry->GetBodyPartMesh(i, &slot);
        }
    }
    DrainWorker(*Render());
    geometries->RemoveCreateListener(listener);
    EXPECT_NE(names.find("part1.bp3"), std::string::npos);
    EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(3), "part3.bp3");
    reader->Release();
    actor->Release();
}

// The host's effect manager, loading an effect on the loading thread, asks for a snapshot of an
// actor while the host goes on drawing its own frames (a pump finds the step under way and comes
// back at once): the snapshot's frame would be drawn beside the host's, so it is refused there.
TEST_F(HostCallStepThreadTest, ASnapshotAskedForOnTheLoadingThreadLeavesTheFramesToTheHostsThread) {
    WriteActorRecipe();
    ZelI::IActor* actor = DrawnActor(1);
    ASSERT_NE(actor, nullptr);
    struct SnapshotManager final : HostEffectManager {
        bool LoadEffect(ZelI::EffectLoadRequest* request) override {
            gate.Enter();
            answer = actor->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0);
            return HostEffectManager::LoadEffect(request);
        }
        Gate gate;
        ZelI::IActor* actor = nullptr;
        std::int32_t answer = -1;
    } manager;
    manager.actor = actor;
    void* effect = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
    ASSERT_NE(id, 0u);
    while (!manager.gate.Entered()) Render()->GetTaskState(0);
    manager.gate.Open();
    for (int frame = 0; frame < 3; ++frame) {
        Render()->GetTaskState(0);
        Frame(actor);
    }
    DrainWorker(*Render());
    EXPECT_EQ(effect, &manager);
    EXPECT_EQ(manager.answer, 0) << "a snapshot drawn on the loading thread";
    actor->Release();
}

// Made by the program manager's create listener on the loading thread.
std::vector<std::string> g_workerPrograms;
void OnProgramMade(const char* name, std::uint32_t) {
    if (name && Zel::threadmng::GetInstance()->CallerIsWorker())
        g_workerPrograms.emplace_back(name);
}

// A snapshot taken in queued mode while the host's model loads: the snapshot's own template
// loads pump the loading thread, whose steps make the model's materials' programs. Those are the
// system's programs; the snapshot's shaders (whose program names carry "$$ss") are its own.
TEST_F(HostCallStepThreadTest, ASnapshotBesideALoadingStepLeavesTheStepTheSystemsShaders) {
    WriteActorRecipe();
    ZelI::IActor* actor = DrawnActor(1);
    ASSERT_NE(actor, nullptr);
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ZelI::IResMngProxy* programs = factory->GetGlobalEnvironment()->GetGpuProgramManager();
    g_workerPrograms.clear();
    const std::uint32_t listener = programs->AddCreateListener(&OnProgramMade);
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* model = nullptr;
    ASSERT_NE(Render()->CreateModelAsyn(cube.c_str(), &model, 0), 0u);
    EXPECT_EQ(actor->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0), 1);
    DrainWorker(*Render());
    Render()->DoCommand(17, "false", 0, nullptr, 0);
    programs->RemoveCreateListener(listener);
    EXPECT_FALSE(g_workerPrograms.empty()) << "the model's programs made on the loading thread";
    for (const std::string& name : g_workerPrograms)
        EXPECT_EQ(name.find("$$ss"), std::string::npos) << name;
    ASSERT_NE(model, nullptr);
    model->Release();
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
