// Host listeners told on loading thread 0 while a queued load of each kind runs its steps, each
// making one host call there (releases, a whole-scene release, part changes, creations, task-queue
// calls, listener changes, unloads, the queue switch) while the host's thread goes on pumping
// and drawing other objects it holds (what its frames push and update is the host thread's
// alone). For ThreadSanitizer: what such a call changes of what the frames read must be left to
// the host's thread or guarded on both sides. The load ends with an answer, the queue empties,
// and the task-queue calls made there answer as nothing queued.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ISkyBall.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/FreshCopies.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::function<void()> g_armedCall;
int g_armedCallsRun = 0;
std::thread::id g_armingThread;
std::atomic<bool> g_armedRan = false;  // set once the armed call has run

// Runs the armed call once, on the loading thread only.
void RunArmedOnLoadingThread() {
    if (std::this_thread::get_id() == g_armingThread || !g_armedCall)
        return;
    ++g_armedCallsRun;
    const std::function<void()> once = std::move(g_armedCall);
    g_armedCall = nullptr;
    once();
    g_armedRan = true;
}
void ArmedOnResource(const char*, std::uint32_t) {
    RunArmedOnLoadingThread();
}
void ArmedOnInstance(void*, std::uint32_t) {
    RunArmedOnLoadingThread();
}

// The host's effect manager, running the armed call as it loads an effect or unloads one.
struct ArmedEffectManager final : HostEffectManager {
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        RunArmedOnLoadingThread();
        return HostEffectManager::LoadEffect(request);
    }
    void UnloadEffect(ZelI::EffectTaskBatch*) override { RunArmedOnLoadingThread(); }
};

class QueuedListenerCallsThreadTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
        Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
    }
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }
    // Files of their own, so that what the load makes is made anew and its listeners are told.
    std::string FreshModel() { return FreshCubeCopy("qlt_", files_++); }
    std::string FreshActor() { return FreshActorCopy("qlt_", files_++); }

    int files_ = 0;
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(QueuedListenerCallsThreadTest, HostCallsFromListenersOfEachQueuedLoadBesideTheHostsFrames) {
    std::ofstream("qlt_lib.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("qlt_lib", "../resources/textures/checker.png", false)});
    const std::string lit = kCube;

    // What the host holds and draws during each load; made anew for each case.
    ZelI::IModel* drawn = nullptr;
    ZelI::IModel* other = nullptr;
    ZelI::IActor* dressed = nullptr;
    ZelI::IActor* spare = nullptr;
    std::uint32_t waiting = 0;  // a task queued behind the load
    ZelI::IModel* waitingSlot = nullptr;
    ZelI::ILevel* levelSlot = nullptr;  // a level queued by a call

    struct Answers {
        int refused = 12345;  // a task-queue call that waits or reads the lists
        std::uint32_t queued = 12345;
        std::int32_t part = 12345;
        ZelI::ILevel* level = nullptr;
        int count = 12345;       // the worker's tasks counted there
        int stillBound = 12345;  // wrappers still bound right after a release of all there
    } answers;
    std::list<ZelI::IModel*> besideSlots;  // the models the host's thread queues beside steps
    // Set on the loading thread, read by the host's frames.
    std::atomic<bool> drawnGone = false;
    std::atomic<bool> otherGone = false;
    std::atomic<bool> dressedGone = false;
    std::atomic<bool> spareGone = false;
    std::uint32_t listener = 0;
    std::function<void()> removeListener;

    // A call that releases what the host draws leaves the host's frames during the step empty:
    // the host no longer pushes what it gave up, and cannot know when that happens there.
    const struct {
        const char* call;
        std::function<void()> run;
        bool releasesDrawn = false;
        // What the host's thread does beside each step until the call has run there.
        std::function<void()> beside = nullptr;
    } calls[] = {
        {"releases a model the host drew",
         [&] {
             other->Release();
             otherGone = true;
         }},
        {"releases an actor the host drew",
         [&] {
             spare->Release();
             spareGone = true;
         }},
        {"releases every entity",
         [&] {
             Render()->ReleaseAllEntities();
             drawnGone = true;
             otherGone = true;
             dressedGone = true;
             spareGone = true;
             // Unbound at once, as a release of each one there leaves it.
             answers.stillBound = 0;
             for (ZelI::IObject* held : std::initializer_list<ZelI::IObject*>{
                      drawn, other, dressed, spare})
                 answers.stillBound += held->IsValid() ? 1 : 0;
         },
         true},
        {"counts the worker's tasks while the host queues one",
         [&] { answers.count = Render()->GetWorkerTaskCount(0); }, false,
         [&] {
             besideSlots.push_back(nullptr);
             EXPECT_NE(Render()->CreateModelAsyn(lit.c_str(), &besideSlots.back(), 0), 0u);
         }},
        {"takes a part off an actor the host does not draw", [&] { spare->RemoveBodyPart(0); }},
        {"puts a part on an actor the host does not draw",
         [&] { spare->SetBodyPart(2, "part2.bp3"); }},
        {"makes and releases a model",
         [&] {
             if (ZelI::IModel* made = Render()->CreateModel(lit.c_str(), 0))
                 made->Release();
         }},
        {"queues a model", [&] {
             ZelI::IModel* slot = nullptr;
             answers.queued = Render()->CreateModelAsyn(lit.c_str(), &slot, 0);
         }},
        {"queues a release", [&] { answers.queued = Render()->ReleaseObjectAsyn(other); }},
        {"cancels a task queued behind the load",
         [&] { answers.refused = Render()->CancelTask(waiting, nullptr); }},
        {"removes its own listener", [&] { removeListener(); }},
        {"unloads the drawn model's geometry",
         [&] { Env()->GetGeometryManager()->Unload(lit.c_str()); }},
        {"hides a model the host does not draw", [&] { other->Hide(); }},
        {"switches queued mode off", [&] { Render()->DoCommand(17, "false", 0, nullptr, 0); }},
        {"collects resources", [&] { Render()->CollectResources(); }},
        {"makes and releases an actor",
         [&] {
             if (ZelI::IActor* made = CreateRecipeActor())
                 made->Release();
         }},
        {"queues an actor",
         [&] {
             ZelI::IActor* slot = nullptr;
             answers.queued = Render()->CreateActorAsyn(FreshActor().c_str(), &slot, 0, 0);
         }},
        {"queues a part",
         [&] {
             answers.part = spare->SetBodyPartEx(3, "part3.bp3", 0);
         }},
        {"queues the other loads a host queues",
         [&] {
             ZelI::IActor* slot = nullptr;
             HostEffectManager manager;
             void* made = nullptr;
             const std::uint32_t ids[] = {
                 Render()->CreateNewActorAsyn(FreshActor().c_str(), &slot, 0, 0),
                 Render()->QueueNamedTask("qlt_lib.xml", 1, 1, 0),
                 Render()->LoadActionAsyn("walk", spare, 0),
                 spare->GetChannel(0)->PlayActionAsyn("idle", true, 0),
                 spare->SetLodAsyn(0.5f, 0),
                 spare->RebuildMaterialsAsyn(0),
                 Render()->CreateEffectAsyn("flame", &made, &manager, 0)};
             answers.queued = 0;
             for (std::uint32_t id : ids) answers.queued |= id;
         }},
        {"queues a level",
         [&] {
             answers.level = Render()->CreateAndLoadLevelEx(
                 "../resources/qlt_level/grid.xml", reinterpret_cast<std::intptr_t>(&levelSlot), 0);
             answers.queued = answers.level ? 1u : 0u;
         }},
        {"makes and releases the scene's other objects",
         [&] {
             for (ZelI::IObject* made : std::initializer_list<ZelI::IObject*>{
                      Render()->CreateSkyBall(lit.c_str()), Render()->CreateLight(0),
                      Render()->CreateNamedBillBoard("qlt_board", 0)})
                 if (made)
                     made->Release();
             int width = 8, height = 8;
             if (ZelI::ITexture* texture = Render()->CreateClientTexture(&width, &height, 0, 0))
                 texture->Release();
         }},
        {"removes every material", [&] { Render()->RemoveAllMaterials(); }},
        {"reloads every material", [&] { Render()->ReloadAllMaterials(); }},
        {"unloads the drawn model's geometry by name",
         [&] { Render()->UnloadGeometryByName(lit.c_str(), 0); }},
        {"makes a level",
         [&] { answers.level = Render()->CreateAndLoadLevel("../resources/qlt_level/grid.xml"); }},
        {"runs the task queued behind the load",
         [&] { answers.refused = Render()->RunTaskSync(waiting, 0); }},
        {"stops the loading thread", [&] { answers.refused = Render()->StopWorker(0); }},
        {"waits for the loading thread", [&] { Render()->WaitForIOTasks(0); }},
        {"loads a material library", [&] { Render()->LoadMaterialLib("qlt_lib.xml", 0); }},
        {"clears the texture pool", [&] { Render()->ClearTexturePool(); }},
    };

    ZelI::IModel* model = nullptr;  // the loads' results
    ZelI::IActor* actor = nullptr;
    ZelI::ILevel* level = nullptr;
    void* effect = nullptr;
    ArmedEffectManager effects;
    ZelModelGen::RecipeOptions tiles;
    tiles.tiles = 2;
    std::vector<ZelModelGen::RecipeFile> levelFiles;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("level", "../resources/qlt_level", tiles, levelFiles, error))
        << error;
    std::ofstream("../resources/qlt_level/grid_mat.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
               "grid_mat0", "../resources/textures/checker.png", false)});
    // The task id to pump, 0 for the level (its id is the library's).
    const struct {
        const char* load;
        std::function<ZelI::IResMngProxy*()> manager;       // whose create listener is told
        std::function<ZelI::IInsFactoryProxy*()> factory;   // else whose acquire listener
        std::function<std::uint32_t()> queue;                // else the effect manager's load
    } loads[] = {
        {"a queued model, its geometry made", [&] { return Env()->GetGeometryManager(); }, {},
         [&] { return Render()->CreateModelAsyn(FreshModel().c_str(), &model, 0); }},
        {"a queued actor, taken from its pool", {}, [&] { return Env()->GetActorFactory(); },
         [&] { return Render()->CreateActorAsyn(FreshActor().c_str(), &actor, 0, 0); }},
        {"a queued part, its pieces taken", {}, [&] { return Env()->GetSubEntityFactory(); },
         [&] { return static_cast<std::uint32_t>(dressed->SetBodyPartEx(1, "part1.bp3", 0)); }},
        {"a queued part of the actor the calls change or release, its pieces taken", {},
         [&] { return Env()->GetSubEntityFactory(); },
         [&] { return static_cast<std::uint32_t>(spare->SetBodyPartEx(1, "part1.bp3", 0)); }},
        {"a queued material library, its texture made",
         [&] { return Env()->GetTextureManager(); }, {},
         [&] { return Render()->QueueNamedTask("qlt_lib.xml", 1, 1, 0); }},
        {"a queued level, its texture made", [&] { return Env()->GetTextureManager(); }, {},
         [&] {
             level = Render()->CreateAndLoadLevelEx("../resources/qlt_level/grid.xml", 0, 0);
             return level ? 1u : 0u;
         }},
        {"a queued effect, the host's manager loading it", {}, {},
         [&] { return Render()->CreateEffectAsyn("flame", &effect, &effects, 0); }},
        {"a queued effect unload, the host's manager unloading it", {}, {},
         [&] {
             // Loaded first with the call held back; the unload then runs it.
             std::function<void()> held = std::exchange(g_armedCall, nullptr);
             void* loaded = nullptr;
             Render()->CreateEffectAsyn("flame", &loaded, &effects, 0);
             DrainWorker(*Render());
             g_armedCall = std::move(held);
             return loaded ? Render()->UnloadEffectAsyn(loaded, &effects, 0) : 0u;
         }},
    };

    for (const auto& load : loads)
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.call) + " inside " + load.load);
            Render()->DoCommand(17, "true", 0, nullptr, 0);
            drawn = Render()->CreateModel(lit.c_str(), 0);
            other = Render()->CreateModel(lit.c_str(), 0);
            dressed = CreateRecipeActor();
            spare = CreateRecipeActor();
            ASSERT_TRUE(drawn && other && dressed && spare);
            dressed->Show();
            drawnGone = false;
            otherGone = false;
            dressedGone = false;
            spareGone = false;
            answers = Answers{};
            const bool drawsHeld = !call.releasesDrawn;
            const auto frame = [&] {
                PipeFrame([&] {
                    if (drawsHeld) {
                        Render()->PushToPipe(drawn);
                        Render()->PushToPipe(dressed);
                    }
                });
                if (drawsHeld)
                    dressed->UpdateFrame(0.016f);
            };
            PipeFrame([&] {
                Render()->PushToPipe(other);
                Render()->PushToPipe(dressed);
                Render()->PushToPipe(spare);
            });
            // What the load makes is made anew.
            Render()->CollectResources();
            DrainWorker(*Render());

            if (load.manager) {
                ZelI::IResMngProxy* manager = load.manager();
                listener = manager->AddCreateListener(&ArmedOnResource);
                removeListener = [manager, &listener] { manager->RemoveCreateListener(listener); };
            } else if (load.factory) {
                ZelI::IInsFactoryProxy* factory = load.factory();
                listener = factory->AddAcquireListener(&ArmedOnInstance);
                removeListener = [factory, &listener] { factory->RemoveAcquireListener(listener); };
            } else {
                removeListener = [] {};
            }
            g_armingThread = std::this_thread::get_id();
            g_armedCallsRun = 0;
            g_armedRan = false;
            g_armedCall = call.run;
            const std::uint32_t id = load.queue();
            ASSERT_NE(id, 0u);
            waiting = Render()->CreateModelAsyn(lit.c_str(), &waitingSlot, 0);
            ASSERT_NE(waiting, 0u);
            const std::uint32_t pumped = level ? 0 : id;
            PumpToBeforeFirstStep(*Render(), *Worker(), pumped);
            // Each step the pump begins runs beside a frame of the host's, until the queue is
            // empty.
            for (int step = 0; step < 200 && Render()->GetWorkerTaskCount(0) > 0; ++step) {
                ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
                Render()->GetTaskState(pumped);
                if (call.beside && !g_armedRan.load())
                    call.beside();
                frame();
            }
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            removeListener();
            g_armedCall = nullptr;
            EXPECT_EQ(g_armedCallsRun, 1) << "the listener was told on the loading thread";
            // The task lists are the host thread's: a cancel there answers -1 and changes
            // nothing; a call that would queue a task answers as nothing queued.
            if (answers.refused != 12345) {
                EXPECT_EQ(answers.refused, -1);
            }
            if (answers.queued != 12345) {
                EXPECT_EQ(answers.queued, 0u);
            }
            // A level answered there is the host's to release, as its slot gets it.
            if (answers.level) {
                EXPECT_TRUE(answers.level->IsValid());
                answers.level->Release();
            }
            if (answers.count != 12345) {
                EXPECT_GE(answers.count, 1) << "the step's own task is under way";
            }
            if (answers.stillBound != 12345) {
                EXPECT_EQ(answers.stillBound, 0) << "wrappers left bound by a release of all";
            }
            if (answers.part != 12345) {
                EXPECT_EQ(answers.part, -1) << "a part not queued";
            }
            frame();
            for (ZelI::IObject* made : {static_cast<ZelI::IObject*>(std::exchange(model, nullptr)),
                                        static_cast<ZelI::IObject*>(std::exchange(actor, nullptr)),
                                        static_cast<ZelI::IObject*>(
                                            std::exchange(waitingSlot, nullptr)),

                                        static_cast<ZelI::IObject*>(std::exchange(level, nullptr))})
                if (made && made->IsValid())
                    made->Release();
            for (ZelI::IModel* made : std::exchange(besideSlots, {}))
                if (made && made->IsValid())
                    made->Release();
            // What the calls did not release is still the host's.
            const struct {
                ZelI::IObject* object;
                bool gone;
            } held[] = {{other, otherGone}, {dressed, dressedGone}, {spare, spareGone},
                        {drawn, drawnGone}};
            for (const auto& h : held)
                if (!h.gone) {
                    EXPECT_TRUE(h.object->IsValid());
                    h.object->Release();
                }
            if (void* made = std::exchange(effect, nullptr)) {
                EXPECT_NE(Render()->UnloadEffectAsyn(made, &effects, 0), 0u);
            }
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            DrainWorker(*Render());
        }
}

}  // namespace
}  // namespace ZelTest
