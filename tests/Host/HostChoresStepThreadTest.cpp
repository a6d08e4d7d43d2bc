// What a host does on its own thread between and during its frames (switches, listeners, console
// commands, material libraries, models made and released, the managers' lists), each made while
// a queued load of each kind runs its steps on loading thread 0, for ThreadSanitizer: whatever a
// step changes of what these calls read or change must be guarded on both sides.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IDecal.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"
#include "tests/Host/ThreadSleep.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// Empty callbacks whose signatures fit the listener slots of resource managers, instance factories
// and buffer managers; because they do nothing, adding and removing them touches only the
// registration lists, never work done when a listener is told.
void ChoreOnResource(const char*, std::uint32_t) {}
void ChoreOnInstance(void*, std::uint32_t) {}
void ChoreOnBuffer(void*, std::uint32_t) {}

// The resource managers and the instance factories a host reaches through its environment.
std::vector<ZelI::IResMngProxy*> ResourceManagers(ZelI::IGlobalEnvironment& env) {
    // Nine managers in a fixed order; the listener test builds this vector once and pairs each
    // entry with the slot ids it got back by index.
    return {env.GetMaterialManager(), env.GetTextureManager(),    env.GetActionManager(),
            env.GetAnimationManager(), env.GetGpuProgramManager(), env.GetGeometryManager(),
            env.GetImageManager(),    env.GetXmlManager(),        env.GetSkeletonManager()};
}
// Sixteen factories, the scene manager among them, in a fixed order that the listener test relies
// on when it matches each factory with its three slot ids by index.
std::vector<ZelI::IInsFactoryProxy*> InstanceFactories(ZelI::IGlobalEnvironment& env) {
    return {env.GetSceneNodeFactory(),      env.GetEntityFactory(),
            env.GetSubEntityFactory(),      env.GetBoneFactory(),
            env.GetActionFactory(),         env.GetSkeletonModelFactory(),
            env.GetActorFactory(),          env.GetNewActorFactory(),
            env.GetLightFactory(),          env.GetSceneManager(),
            env.GetLevelFactory(),          env.GetBillBoardFactory(),
            env.GetDeformedModelFactory(),  env.GetParticleFactory(),
            env.GetParticleInstanceFactory(), env.GetSimpLevelFactory()};
}

// The host's effect manager making a host call on the loading thread, inside the step that loads
// an effect, once the host's thread is seen asleep (drawing its frame or waiting for the step).
struct CallingEffectManager final : HostEffectManager {
    // The order matters: entering the gate lets the host see the step has begun, the yield loop
    // holds the call back until the host thread is seen asleep, and only then does the base class
    // load the effect, so the load still completes.
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        gate.Enter();
        while (!IsAsleep(host)) std::this_thread::yield();
        // Runs on the loading thread, after the host has started drawing or waiting and before
        // this effect is loaded.
        call();
        return HostEffectManager::LoadEffect(request);
    }
    // Shared by both threads: the loading thread calls Enter, while the host waits for Entered and
    // then calls Open.
    Gate gate;
    std::function<void()> call;
    // Captured when the manager is constructed, which happens on the host thread inside
    // CallFromTheLoadingThread, so it holds the kernel thread id of the host that IsAsleep is
    // asked about.
    pid_t host = static_cast<pid_t>(syscall(SYS_gettid));
};

class HostChoresStepThreadTest : public OpenWindowTest {
protected:
    // The base fixture opens the window first; the proxy factory is owned by factory_ and outlives
    // every test body, and the actor path is made absolute from the current directory.
    void SetUp() override {
        OpenWindowTest::SetUp();
        factory_.reset(CreateIProxyFactory());
        ASSERT_NE(factory_, nullptr);
        actorFile_ = (std::filesystem::current_path() / "actor.act").string();
    }
    // Loading thread 0 from the thread manager's single instance, the thread the queued loads in
    // these tests run their steps on.
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    // Loads an effect through a CallingEffectManager that makes the call on the loading thread
    // while this thread draws hostFrame, and drains the worker: the effect is loaded.
    void CallFromTheLoadingThread(const std::function<void()>& call,
                                  const std::function<void()>& hostFrame) {
        // Lives on this stack frame and is handed to CreateEffectAsyn; it must outlive the load,
        // which holds because this function waits for the worker to park and drains it before
        // returning.
        CallingEffectManager manager;
        manager.call = call;
        void* effect = nullptr;
        // A zero id would mean nothing was queued.
        const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        while (!manager.gate.Entered()) Render()->GetTaskState(0);
        // Opened only after Entered, so the call cannot run before this thread reaches hostFrame
        // and falls asleep in it.
        manager.gate.Open();
        hostFrame();
        // The worker must report 1 from an unbounded wait before draining; the drain then finishes
        // whatever steps the load still has.
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        DrainWorker(*Render());
        // The out pointer is expected to hold the manager's address once the drain ends, showing
        // the effect loaded through this manager.
        EXPECT_EQ(effect, &manager);
    }
    // One piped frame with only the given object pushed.
    void Frame(ZelI::IMoveObject* object) {
        PipeFrame([&] { Render()->PushToPipe(object); });
    }

    // Host names of two demo models: the cube is the one queued asynchronously, the lit cube is
    // the one the chores and cases make synchronously.
    const std::string cube_ = ZelDemo::HostModelName("models/textured_cube.dm3");
    const std::string lit_ = ZelDemo::HostModelName("models/lit_cube.dm3");
    std::string actorFile_;  // the actor recipe's description (WriteActorRecipe)
    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// Ten loads times eleven chores: each pairing queues the load afresh and runs the chore during
// each of its steps, 110 runs in all.
TEST_F(HostChoresStepThreadTest, HostChoresBesideEachStepOfAQueuedLoad) {
    // Must come before the first CreateActor, which reads the recipe at actorFile_.
    WriteActorRecipe();
    Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
    // chores_lib.xml is the library QueueNamedTask loads and Exists asks after; host_lib.xml is
    // loaded on the host thread by the LoadMaterialLib chore. Both are written in binary mode.
    std::ofstream("chores_lib.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("chores_lib", "../resources/textures/checker.png", false)});
    std::ofstream("host_lib.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("host_lib", "../resources/textures/glass.png", true)});
    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    ZelI::ICommandSystem* commands = factory_->GetCommandSystem();
    // drawn and dressed live through all 110 runs and are only released after the loops.
    ZelI::IModel* drawn = Render()->CreateModel(lit_.c_str(), 0);
    ASSERT_NE(drawn, nullptr);
    ZelI::IActor* dressed = Render()->CreateActor(actorFile_.c_str(), 0, 0);
    ASSERT_NE(dressed, nullptr);
    // Each of the three body parts must load before the actor is shown; SetBodyPart reports
    // success as a bool.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(dressed->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
    dressed->Show();
    // The test expects PlayAction to return 0 for the looping walk it starts.
    ASSERT_EQ(dressed->GetChannel(0)->PlayAction("walk", true), 0);

    const std::vector<ZelI::IResMngProxy*> managers = ResourceManagers(*env);
    const std::vector<ZelI::IInsFactoryProxy*> factories = InstanceFactories(*env);
    std::vector<ZelI::IHardWareResMngProxy*> buffers = {env->GetVertexBufferManager(),
                                                        env->GetIndexBufferManager()};

    // Each run is handed to DrawDuringEachStep, which makes it during every step of the load under
    // way.
    const struct {
        const char* chore;
        std::function<void()> run;
    } chores[] = {
        {"a frame", [&] { Frame(drawn); }},
        {"an actor's frame",
         [&] {
             dressed->UpdateFrame(0.016f);
             Frame(dressed);
         }},
        {"IGlobalConfig::SetValue and GetValue",
         [&] {
             ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
             // Each value read is written back unchanged, so the chore touches both sides of the
             // config without altering any setting.
             for (std::uint32_t i : {0u, 1u, 2u, 3u, 6u, 34u, 39u, 47u, 59u, 64u})
                 config->SetValue(i, config->GetValue(i));
         }},
        {"listeners added and removed",
         [&] {
             for (ZelI::IResMngProxy* m : managers) {
                 // Add returns the id Remove takes; nesting the calls removes each listener at
                 // once, so nothing stays registered after the chore.
                 m->RemoveCreateListener(m->AddCreateListener(&ChoreOnResource));
                 m->RemoveRemoveListener(m->AddRemoveListener(&ChoreOnResource));
             }
             for (ZelI::IInsFactoryProxy* f : factories) {
                 f->RemoveAcquireListener(f->AddAcquireListener(&ChoreOnInstance));
                 f->RemoveReleaseListener(f->AddReleaseListener(&ChoreOnInstance));
                 f->RemoveDestroyListener(f->AddDestroyListener(&ChoreOnInstance));
             }
             for (ZelI::IHardWareResMngProxy* b : buffers) {
                 b->RemoveCreateListener(b->AddCreateListener(&ChoreOnBuffer));
                 b->RemoveReleaseListener(b->AddReleaseListener(&ChoreOnBuffer));
             }
         }},
        {"the managers' lists",
         [&] {
             for (ZelI::IResMngProxy* m : managers) {
                 // Asks after the library QueueNamedTask loads; depending on the step it may or
                 // may not exist yet, and the answer is ignored.
                 m->Exists("chores_lib");
                 if (ZelI::IResList* list = m->GetResList())
                     list->GetCount();
                 if (ZelI::IResList* list = m->GetGarbageList())
                     list->GetCount();
             }
             for (ZelI::IInsFactoryProxy* f : factories) {
                 f->GetInUseList();
                 f->GetFreeList();
             }
             if (ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor())
                 for (std::int32_t category = 0; category < 8; ++category) {
                     monitor->GetResourceCount(category);
                     monitor->GetResourceBytes(category);
                 }
             Render()->GetMaterialTotalCount();
         }},
        {"console commands",
         [&] {
             // Both draw switches end on, and the nochrpartial setting is given once with an
             // argument and once without.
             commands->ExecuteCommand("draw actor on");
             commands->ExecuteCommand("draw model on");
             commands->ExecuteCommand("set nochrpartial monster");
             commands->ExecuteCommand("set nochrpartial");
         }},
        {"IRender::LoadMaterialLib", [&] { Render()->LoadMaterialLib("host_lib.xml", 0); }},
        {"a model made and released",
         [&] {
             // A failed creation is skipped instead of failing the chore; a model that was made is
             // released at once.
             if (ZelI::IModel* model = Render()->CreateModel(lit_.c_str(), 0))
                 model->Release();
         }},
        {"an actor made and released",
         [&] {
             if (ZelI::IActor* actor = Render()->CreateActor(actorFile_.c_str(), 0, 0)) {
                 // A fresh actor is given one body part and released right away, alongside
                 // whatever step the load is in.
                 actor->SetBodyPart(1, "part1.bp3");
                 actor->Release();
             }
         }},
        {"IRender::ClearTexturePool", [&] { Render()->ClearTexturePool(); }},
        {"an animated actor's frame and its channel",
         [&] {
             ZelI::IAnimationChannel* channel = dressed->GetChannel(0);
             char name[32] = {};
             // The buffer size is passed, so the channel can bound the copy of the name to 32
             // bytes.
             channel->GetCurrentActionName(name, sizeof name);
             channel->GetTotalLength();
             channel->GetPlayTime();
             dressed->UpdateFrame(0.016f);
             Frame(dressed);
         }},
    };

    // A second shown actor, the target of the action, LOD and material loads below.
    ZelI::IActor* player = Render()->CreateActor(actorFile_.c_str(), 0, 0);
    ASSERT_NE(player, nullptr);
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(player->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
    player->Show();
    // Filled by the create loads; cleared after every run so that each run releases only what its
    // own load made.
    ZelI::IModel* model = nullptr;  // the queued loads' results
    ZelI::IActor* actor = nullptr;
    const struct {
        const char* load;
        std::function<std::uint32_t()> queue;
    } loads[] = {
        {"CreateModelAsyn", [&] { return Render()->CreateModelAsyn(cube_.c_str(), &model, 0); }},
        {"QueueNamedTask", [&] { return Render()->QueueNamedTask("chores_lib.xml", 1, 1, 0); }},
        {"CreateActorAsyn",
         [&] { return Render()->CreateActorAsyn(actorFile_.c_str(), &actor, 0, 0); }},
        {"IActor::SetBodyPartEx",
         [&] {
             // The result is cast to the uint32 id the table expects; body part 3 is removed again
             // after every run, so each run starts with three parts.
             return static_cast<std::uint32_t>(dressed->SetBodyPartEx(3, "part3.bp3", 0));
         }},
        {"CreateNewActorAsyn",
         [&] { return Render()->CreateNewActorAsyn(actorFile_.c_str(), &actor, 0, 0); }},
        {"LoadActionAsyn", [&] { return Render()->LoadActionAsyn("walk", player, 0); }},
        {"IAnimationChannel::PlayActionAsyn",
         [&] { return player->GetChannel(0)->PlayActionAsyn("idle", true, 0); }},
        {"IActor::SetLodAsyn", [&] { return player->SetLodAsyn(0.5f, 0); }},
        {"IActor::RebuildMaterialsAsyn", [&] { return player->RebuildMaterialsAsyn(0); }},
        {"ReleaseObjectAsyn",
         [&] {
             // The model is made synchronously and only its release is queued; if creation fails,
             // 0 is returned and the assertion on the id stops the test.
             ZelI::IModel* made = Render()->CreateModel(lit_.c_str(), 0);
             return made ? Render()->ReleaseObjectAsyn(made) : 0u;
         }},
    };
    Zel::threadio* worker = Worker();
    ASSERT_NE(worker, nullptr);
    for (const auto& load : loads)
        for (const auto& chore : chores) {
            SCOPED_TRACE(std::string(chore.chore) + " beside " + load.load);
            // Queued anew for every chore, so no chore runs beside an already finished load.
            const std::uint32_t id = load.queue();
            ASSERT_NE(id, 0u);
            // The load is pumped up to just before its first step, so the chore is made beside
            // every step, the first one included.
            PumpToBeforeFirstStep(*Render(), *worker, id);
            const int state = DrawDuringEachStep(*Render(), *worker, id, chore.run);
            // The test accepts only states 7, 9 or 0 once the steps have run.
            EXPECT_TRUE(state == 7 || state == 9 || state == 0) << state;
            // Finishes the load, so model or actor is set before it is released below.
            DrainWorker(*Render());
            // std::exchange takes each result and nulls its out pointer in one move; casting both
            // to IObject lets one list serve models and actors.
            for (ZelI::IObject* made : {static_cast<ZelI::IObject*>(std::exchange(model, nullptr)),
                                        static_cast<ZelI::IObject*>(std::exchange(actor, nullptr))})
                if (made)
                    made->Release();
            // Called after every run so that part 3, added by SetBodyPartEx, is gone before the
            // next one.
            dressed->RemoveBodyPart(3);
        }
    // Released only after every load that targets player or dressed has been drained.
    player->Release();
    dressed->Release();
    drawn->Release();
}


// The host's effect manager, loading an effect on the loading thread, makes host calls there
// while the host's thread goes on drawing its frames (a pump finds the step under way and comes
// back at once). The call is made once the host's thread, its frame drawn, is seen waiting for
// the step: nothing but that wait orders the two, which ThreadSanitizer does not see. A scene
// object released there is back in its pool once the host has pumped.
TEST_F(HostChoresStepThreadTest, HostCallsFromTheLoadingThreadBesideTheHostsFrames) {
    ZelI::ICommandSystem* commands = factory_->GetCommandSystem();
    ZelI::IModel* drawn = nullptr;
    ZelI::IModel* other = nullptr;
    ZelI::ILight* light = nullptr;
    WriteActorRecipe();
    // actor, never shown, is the target of the SetBodyPart case; shown, with two parts, is the
    // actor hostFrame draws and updates.
    ZelI::IActor* actor = Render()->CreateActor(actorFile_.c_str(), 0, 0);
    ZelI::IActor* shown = Render()->CreateActor(actorFile_.c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(actor->SetBodyPart(0, "part0.bp3"));
    ASSERT_TRUE(shown->SetBodyPart(0, "part0.bp3"));
    ASSERT_TRUE(shown->SetBodyPart(1, "part1.bp3"));
    shown->Show();
    const std::array<float, 9> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    static constexpr std::uint16_t kIndices[3] = {0, 2, 1};
    // Everything the host thread does while the loading-thread call runs: one frame with both
    // drawn objects and a picked triangle, a physics step, an actor update, and a light made and
    // released.
    const auto hostFrame = [&] {
        PipeFrame([&] {
            Render()->PushToPipe(drawn);
            Render()->PushToPipe(shown);
            Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(positions.data()), 3, 12,
                                 reinterpret_cast<std::intptr_t>(kIndices), 3, 0, 0, 0);
        });
        Render()->StepPhysics(16);
        shown->UpdateFrame(0.016f);
        // A light made and released: the scene tells its listeners of each.
        if (ZelI::ILight* made = Render()->CreateLight(1))
            made->Release();
    };
    ZelI::IInsFactoryProxy* entities = factory_->GetGlobalEnvironment()->GetEntityFactory();
    // Counts the entity factory's in-use list; the test uses it to measure what a model holds and
    // what a release gives back.
    const auto inUse = [&] { return static_cast<std::int32_t>(entities->GetInUseList()->GetCount()); };
    const struct {
        const char* call;
        std::function<void()> run;
        int released;  // models the call gives back to their pool
    } cases[] = {
        {"IObject::Release of a model the host drew before",
         [&] {
             // Nulled so the cleanup after the case skips it; its pool entities should then be
             // free, which the case's released count of 1 expects.
             other->Release();
             other = nullptr;
         },
         1},
        {"IObject::Release of a light the host drew by",
         [&] {
             // Nulled so the cleanup after the case does not release the light a second time.
             light->Release();
             light = nullptr;
         },
         0},
        {"IRender::CreateModel",
         [&] {
             if (ZelI::IModel* model = Render()->CreateModel(lit_.c_str(), 0))
                 model->Release();
         },
         0},
        {"console commands",
         [&] {
             commands->ExecuteCommand("draw model off");
             commands->ExecuteCommand("draw model on");
         },
         0},
        {"IGlobalConfig::SetValue",
         [&] {
             ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
             // All 86 values are read and written back unchanged, so only the concurrent access is
             // exercised.
             for (std::uint32_t i = 0; i < 86; ++i)
                 config->SetValue(i, config->GetValue(i));
         },
         0},
        {"IMoveObject::SetMaterial of a model the host does not draw",
         [&] { other->SetMaterial(drawn->GetMaterial(0)); }, 0},
        // DrawPicked reads it without a lock: refused there.
        {"IRender::SetPickMaterial",
         [&] { Render()->SetPickMaterial(drawn->GetMaterial(0)); }, 0},
        {"IRender::SetPhysicsEnabled", [&] { Render()->SetPhysicsEnabled(0); }, 0},
        {"IRender::DoCommand(17)", [&] { Render()->DoCommand(17, "false", 0, nullptr, 0); }, 0},
        {"IActor::SetBodyPart of an actor of the figure the host draws",
         [&] { actor->SetBodyPart(1, "part1.bp3"); }, 0},
        {"IRender::CreateLight",
         [&] {
             if (ZelI::ILight* made = Render()->CreateLight(0))
                 made->Release();
         },
         0},
        {"listeners of the scene's lights and cameras added and removed",
         [&] {
             ZelI::IInsFactoryProxy* scene = factory_->GetGlobalEnvironment()->GetSceneManager();
             for (int n = 0; n < 8; ++n) {
                 scene->RemoveAcquireListener(scene->AddAcquireListener(&ChoreOnInstance));
                 scene->RemoveDestroyListener(scene->AddDestroyListener(&ChoreOnInstance));
             }
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Measured afresh for each case, before either model of the case exists.
        const std::int32_t before = inUse();
        drawn = Render()->CreateModel(lit_.c_str(), 0);
        ASSERT_NE(drawn, nullptr);
        // What one lit model adds. With 10 before and 13 after, perModel is 3; the check later
        // expects 10 + 3 × 2 = 16 if nothing was released, or 13 with one model released.
        const std::int32_t perModel = inUse() - before;
        other = Render()->CreateModel(lit_.c_str(), 0);
        ASSERT_NE(other, nullptr);
        light = Render()->CreateLight(0);
        ASSERT_NE(light, nullptr);
        // Physics and the setting changed by command 17 are switched on so the cases that turn
        // them off have something to change; both are switched back off after the case.
        Render()->SetPhysicsEnabled(1);
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        // Each object goes through a frame first, so the frame has held it before it is touched
        // from the loading thread; the light is passed to the third frame.
        Frame(drawn);
        Frame(other);
        PipeFrame([&] { Render()->PushToPipe(drawn); }, light);
        // Lets an assertion failure inside the helper stop this test instead of running on.
        ASSERT_NO_FATAL_FAILURE(CallFromTheLoadingThread(c.run, hostFrame));
        // Models left in use: two, minus what the call released.
        EXPECT_EQ(inUse(), before + perModel * (2 - c.released));
        drawn->Release();
        if (other)
            other->Release();
        if (light)
            light->Release();
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        Render()->SetPhysicsEnabled(0);
        // Undoes the pick material, which one case changes.
        Render()->SetPickMaterial(nullptr);
    }
    actor->Release();
    shown->Release();
}

// The same host code releasing what the host drew before (a decal) or the whole scene, while the
// host's thread goes on drawing its own frames: what the frame holds and the open pipe stay the
// host thread's. Once the host has pumped, everything released is back in its pool.
TEST_F(HostChoresStepThreadTest, SceneReleasesFromTheLoadingThreadBesideTheHostsFrames) {
    ZelI::IInsFactoryProxy* entities = factory_->GetGlobalEnvironment()->GetEntityFactory();
    const auto inUse = [&] { return static_cast<std::int32_t>(entities->GetInUseList()->GetCount()); };
    const std::array<float, 9> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    static constexpr std::uint16_t kIndices[3] = {0, 2, 1};
    const auto hostFrame = [&] {
        PipeFrame([&] {
            Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(positions.data()), 3, 12,
                                 reinterpret_cast<std::intptr_t>(kIndices), 3, 0, 0, 0);
        });
    };
    ZelI::IModel* cube = nullptr;
    ZelI::IDecal* decal = nullptr;
    const struct {
        const char* call;
        std::function<void()> run;
        // Whether the cube must still be valid after the call; releasing every entity takes it
        // too.
        bool cubeStays;
    } cases[] = {
        {"IObject::Release of a decal the host drew before",
         [&] { std::exchange(decal, nullptr)->Release(); }, true},
        {"IRender::ReleaseAllEntities", [&] { Render()->ReleaseAllEntities(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::int32_t before = inUse();
        cube = Render()->CreateModel(cube_.c_str(), 0);
        ASSERT_NE(cube, nullptr);
        // The decal is projected onto the top of the cube, its only receiver.
        OneReceiver receivers;
        receivers.main = cube;
        decal = ProjectOntoCubeTop(*Render(), receivers, nullptr);
        ASSERT_NE(decal, nullptr);
        // Both are drawn once, so the frame has held them before they are released from the
        // loading thread.
        PipeFrame([&] {
            Render()->PushToPipe(cube);
            Render()->PushToPipe(decal);
        });
        ASSERT_NO_FATAL_FAILURE(CallFromTheLoadingThread(c.run, hostFrame));
        // One more host frame after the call: the host pumps before the pool counts are checked.
        hostFrame();
        // A decal is no entity of the scene's: only its own release takes it.
        if (decal)
            decal->Release();
        // Compared with the expected outcome of this case.
        EXPECT_EQ(cube->IsValid(), c.cubeStays);
        cube->Release();
        // The check allows the count to end below where the case began, not only equal to it.
        EXPECT_LE(inUse(), before);
    }
}

// The render of the test, for listeners that call back into it.
ZelI::IRender* g_render = nullptr;
// Listeners that make a host call waiting for a loading step (the main lock) wherever they are
// told: the library must tell them where the wait cannot close a circle with a step that waits
// for a lock the library holds around the telling.
void WaitingResourceListener(const char*, std::uint32_t) {
    // Does nothing while g_render is null, i.e. before the test sets it and after it resets it.
    if (g_render)
        g_render->GetMaterialCount();
}
void WaitingInstanceListener(void*, std::uint32_t) {
    if (g_render)
        g_render->GetMaterialCount();
}

// Every manager and factory gets listeners that make a host call; models, actors and lights are
// then made and released on the host thread and by queued loads, so the listeners are told on both
// threads.
TEST_F(HostChoresStepThreadTest, ListenersThatWaitForAStepBesideQueuedLoads) {
    WriteActorRecipe();
    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    const std::vector<ZelI::IResMngProxy*> managers = ResourceManagers(*env);
    const std::vector<ZelI::IInsFactoryProxy*> factories = InstanceFactories(*env);
    // Set before any listener is added, so the first tell already makes the host call.
    g_render = Render();
    struct Slots {
        std::vector<std::uint32_t> made, removed;
    } resourceSlots;
    // One triple per factory: acquire, release and destroy ids in that order, matched by index
    // when they are removed.
    std::vector<std::array<std::uint32_t, 3>> instanceSlots;
    for (ZelI::IResMngProxy* m : managers) {
        resourceSlots.made.push_back(m->AddCreateListener(&WaitingResourceListener));
        resourceSlots.removed.push_back(m->AddRemoveListener(&WaitingResourceListener));
    }
    for (ZelI::IInsFactoryProxy* f : factories)
        instanceSlots.push_back({f->AddAcquireListener(&WaitingInstanceListener),
                                 f->AddReleaseListener(&WaitingInstanceListener),
                                 f->AddDestroyListener(&WaitingInstanceListener)});

    ZelI::IModel* model = nullptr;
    ZelI::IActor* actor = nullptr;
    // Made and released on the host's thread (some drawn, so that the frame lets go of them),
    // then the same made and released by queued loads.
    for (int round = 0; round < 2; ++round) {
        ZelI::IModel* drawn = Render()->CreateModel(lit_.c_str(), 0);
        ASSERT_NE(drawn, nullptr);
        PipeFrame([&] {
            Render()->PushToPipe(drawn);
            drawn->Release();
        });
        // An empty frame after the one that pushed and released drawn.
        PipeFrame([] {});
        ZelI::IActor* dressed = Render()->CreateActor(actorFile_.c_str(), 0, 0);
        ASSERT_NE(dressed, nullptr);
        EXPECT_TRUE(dressed->SetBodyPart(0, "part0.bp3"));
        dressed->Release();
        ZelI::ILight* light = Render()->CreateLight(0);
        if (light)
            light->Release();
        // Runs after the releases of the round and before the queued loads.
        Render()->CollectResources();

        ASSERT_NE(Render()->CreateModelAsyn(cube_.c_str(), &model, 0), 0u);
        ASSERT_NE(Render()->CreateActorAsyn(actorFile_.c_str(), &actor, 0, 0), 0u);
        // Runs the two create loads to the end, so both out pointers are set.
        DrainWorker(*Render());
        ASSERT_NE(model, nullptr);
        ASSERT_NE(actor, nullptr);
        // The exchange hands the object to ReleaseObjectAsyn and clears the pointer in one step; a
        // zero id would mean no release was queued.
        EXPECT_NE(Render()->ReleaseObjectAsyn(std::exchange(model, nullptr)), 0u);
        EXPECT_NE(Render()->ReleaseObjectAsyn(std::exchange(actor, nullptr)), 0u);
        DrainWorker(*Render());
        PipeFrame([] {});
    }
    // Removed with the ids gathered at the same index.
    for (std::size_t i = 0; i < managers.size(); ++i) {
        managers[i]->RemoveCreateListener(resourceSlots.made[i]);
        managers[i]->RemoveRemoveListener(resourceSlots.removed[i]);
    }
    for (std::size_t i = 0; i < factories.size(); ++i) {
        factories[i]->RemoveAcquireListener(instanceSlots[i][0]);
        factories[i]->RemoveReleaseListener(instanceSlots[i][1]);
        factories[i]->RemoveDestroyListener(instanceSlots[i][2]);
    }
    // Cleared so any listener told later makes no call into a render that may no longer exist.
    g_render = nullptr;
}

}  // namespace
}  // namespace ZelTest
