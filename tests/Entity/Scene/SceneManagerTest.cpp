// The scene manager: registries that keep every object, lights and cameras with their listeners,
// the view stacks, the frame-rate window, shadow quality and the debug hot keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Character/DeformedSkeletonModel.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/SimpLevel.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SceneNode.h"
#include "Platform/Win32/Win32Keyboard.h"
#include "Pipeline/RenderSystem.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Core/RecordingTasks.h"

namespace {

using namespace Zel;

// Each test gets the core root's Globals, and Scene() hands back the one scene manager they own,
// so every test starts from the scene state that ANewSceneHoldsOnlyItsRoot checks.
class SceneManagerTest : public ZelTest::CoreRootTest {
protected:
    SceneManager& Scene() { return *G()->GetSceneManager(); }
};

// A fresh scene holds only its root node, which can be found under "Root". It has no entities,
// lights, cameras or level, starts at frame 1 with fake shadows and rendering on, and its view and
// projection matrices are all zero. The config switches 0 and 6 read 1 and switch 4 reads 0.
TEST_F(SceneManagerTest, ANewSceneHoldsOnlyItsRoot) {
    EXPECT_EQ(Scene().GetNodeCount(), 1u);
    EXPECT_EQ(Scene().FindSceneNode("Root"), Scene().GetRootNode());
    EXPECT_EQ(Scene().GetEntityCount(), 0u);
    EXPECT_EQ(Scene().GetLightCount(), 0u);
    EXPECT_EQ(Scene().GetCameraCount(), 0u);
    EXPECT_EQ(Scene().GetLevel(), nullptr);
    EXPECT_EQ(Scene().GetFrameId(), 1u);
    EXPECT_EQ(Scene().GetShadowQuality(), SHADOW_FAKE);
    EXPECT_TRUE(Scene().IsRenderingEnabled());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Scene().GetViewMatrix()[i], 0.0f);
        EXPECT_EQ(Scene().GetProjectionMatrix()[i], 0.0f);
    }
    // The scene's switch defaults.
    GlobalConfigManager* config = G()->GetConfigManager();
    EXPECT_EQ(config->GetValue(0), 1);
    EXPECT_EQ(config->GetValue(4), 0);
    EXPECT_EQ(config->GetValue(6), 1);
}

// Two entities under one name, released in either order: the registry keeps both, answers the
// newest and loses exactly the entry of the one released.
TEST_F(SceneManagerTest, ANameRegisteredTwiceSurvivesReleasesInEitherOrder) {
    // The loop runs twice, first releasing the older entity first, then the newer one first; a new
    // LogCapture in each round means the unknown-release count covers only that round.
    for (bool newestFirst : {false, true}) {
        ZelTest::LogCapture log;
        Entity* older = Scene().CreateEntity("a");
        Entity* newer = Scene().CreateEntity("a");
        ASSERT_NE(older, newer);
        EXPECT_EQ(Scene().FindEntity("a"), newer);
        Entity* first = newestFirst ? newer : older;
        Entity* second = newestFirst ? older : newer;
        Scene().ReleaseEntity(first);
        // Whichever one goes first, the lookup must still answer the one left, so a release has to
        // remove its own entry, not just the first entry found under the name.
        EXPECT_EQ(Scene().FindEntity("a"), second) << newestFirst;
        Scene().ReleaseEntity(second);
        EXPECT_EQ(Scene().FindEntity("a"), nullptr);
        EXPECT_EQ(Scene().GetEntityCount(), 0u);
        EXPECT_EQ(log.Count("Release Unknown Entity"), 0) << newestFirst;
    }
    // Scene nodes follow the same rule.
    SceneNode* older = Scene().CreateSceneNode("n");
    // Destroying the newer node must leave the older one findable under the shared name.
    SceneNode* newer = Scene().CreateSceneNode("n");
    Scene().DestroySceneNode(newer);
    EXPECT_EQ(Scene().FindSceneNode("n"), older);
}

TEST_F(SceneManagerTest, AnEntityThatWasNeverRegisteredIsLoggedAndStillReturned) {
    Entity* entity = Scene().CreateEntity("x");
    // The first release takes the entity out of the registry, so the second one below finds no
    // entry; it is logged once, and the pool still reports the entity as not in use.
    Scene().ReleaseEntity(entity);
    ZelTest::LogCapture log;
    Scene().ReleaseEntity(entity);  // already gone from the registry
    EXPECT_EQ(log.Count("Release Unknown Entity :"), 1);
    EXPECT_FALSE(G()->GetEntityFactory()->GetPool().IsInUse(entity));
}

// ReleaseAllEntities sends each kind back to its own factory; the entity, skeleton model and level
// are each checked against the pool they came from.
TEST_F(SceneManagerTest, ReleasedEntitiesGoBackToTheFactoryOfTheirKind) {
    Entity* entity = Scene().CreateEntity();
    SkeletonModel* model = Scene().CreateSkeletonModel();
    Level* level = Scene().CreateLevel();
    Scene().ReleaseAllEntities();
    EXPECT_EQ(Scene().GetEntityCount(), 0u);
    EXPECT_FALSE(G()->GetEntityFactory()->GetPool().IsInUse(entity));
    EXPECT_FALSE(G()->GetSkeletonModelFactory()->GetPool().IsInUse(model));
    EXPECT_FALSE(G()->GetLevelFactory()->GetPool().IsInUse(level));
}

// A loading task on the worker creates entities while the host releases them all: the release
// must not keep the entity lock while the entity goes back (which reaches other locks).
std::atomic<SceneManager*> g_scene{nullptr};
// Counts release-listener calls whose cross-thread lookup did not finish within 10 s; g_scene is a
// global because the listener is a plain function with no context.
std::atomic<int> g_blockedLookups{0};

// Runs on the releasing thread, once for each entity sent back to the pool. It starts FindEntity
// on a second thread, so a lookup blocked on the entity lock that the releaser holds shows up as a
// timeout, not as a recursive lock on the same thread.
void LookUpFromAnotherThread(void*, std::uint32_t) {
    auto lookup = std::async(std::launch::async, [] { g_scene.load()->FindEntity("any"); });
    if (lookup.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        ++g_blockedLookups;
    lookup.wait();
}

TEST_F(SceneManagerTest, ReleasingEveryEntityLeavesTheEntityLockFreeDuringEachRelease) {
    g_scene = &Scene();
    g_blockedLookups = 0;
    for (int i = 0; i < 3; ++i) Scene().CreateEntity();
    CObjectPool<Entity>& pool = G()->GetEntityFactory()->GetPool();
    // The slot is kept so the listener can be taken off again and later releases in other tests do
    // not call it.
    const std::uint32_t slot = pool.AddListener(POOL_LISTENER_RELEASE, &LookUpFromAnotherThread);
    Scene().ReleaseAllEntities();
    pool.RemoveListener(POOL_LISTENER_RELEASE, slot);
    EXPECT_EQ(g_blockedLookups, 0);
    EXPECT_EQ(Scene().GetEntityCount(), 0u);
}

// A loading task holds the main lock (the worker runs each step under it) while the host releases
// every entity: the release waits for the step to end (a step may be loading from the managers a
// release collects), but never with the entity lock held, so the step could still look entities
// up, and it finishes once the step has ended.
TEST_F(SceneManagerTest, ReleasingEveryEntityWhileALoadingTaskHoldsTheMainLockWaitsForTheStep) {
    // A thread-driven worker runs a task that blocks on the gate until the test opens it; per the
    // comment above, the worker runs that step under the main lock.
    ZelTest::RecordingFactoryScope factory;
    Zel::threadio worker(Zel::WorkerDriver::Thread);
    ASSERT_EQ(worker.Start(nullptr), 0);
    ZelTest::Gate gate;
    ZelTest::TaskParameter blocking;
    blocking.gate = &gate;
    worker.CreateTask(ZelTest::kBlockingTask, &blocking, 0);
    // Pumps the worker on this thread until done() holds, with a spin bound so that a broken gate
    // fails the test and does not hang it.
    auto pumpUntil = [&worker](auto done) {
        for (long spins = 0; !done(); ++spins) {
            worker.Pump();
            ASSERT_LT(spins, 200000000L);
        }
    };
    std::atomic<bool> entered{false};
    // This thread only waits until the task has entered the gate, which means its step is now
    // running; the host keeps pumping meanwhile.
    auto waiting = std::async(std::launch::async, [&] {
        gate.WaitUntilEntered();
        entered = true;
    });
    pumpUntil([&] { return entered.load(); });
    for (int i = 0; i < 3; ++i) Scene().CreateEntity();
    // The release runs on its own thread because it is expected to block until the step ends. The
    // lookup runs on another thread and should finish within 10 s, because the entity lock must be
    // free while the release waits.
    auto release = std::async(std::launch::async, [this] { Scene().ReleaseAllEntities(); });
    auto lookup = std::async(std::launch::async, [this] { Scene().FindEntity("any"); });
    const bool lookedUp = lookup.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A zero timeout checks that the release has not finished while the gate is still shut; by
    // then it has had up to 10 s, during the wait on the lookup.
    const bool releasedDuringStep =
        release.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // Opening the gate ends the step, after which the release must finish within 10 s.
    gate.Open();
    const bool finished = release.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Both futures are waited on before the expectations, so no thread outlives the gate or the
    // worker on this stack.
    release.wait();
    lookup.wait();
    EXPECT_TRUE(lookedUp) << "the release held the entity lock while it waited for the step";
    EXPECT_FALSE(releasedDuringStep) << "entities went back while a loading step ran";
    EXPECT_TRUE(finished) << "the release did not finish after the step ended";
    EXPECT_EQ(Scene().GetEntityCount(), 0u);
    // Pumps until no task is active, for at most 1000 rounds, so that Stop sees a drained worker
    // and returns 0.
    for (int i = 0; i < 1000 && worker.GetQueueSizes().active != 0; ++i) worker.Pump();
    EXPECT_EQ(worker.Stop(), 0);
}

// Globals because the listeners are plain function pointers; each test clears them first, since
// they outlive the test.
std::vector<void*> g_created, g_released;
void OnCreate(void* object, std::uint32_t) {
    g_created.push_back(object);
}
void OnRelease(void* object, std::uint32_t) {
    g_released.push_back(object);
}

// AddListener's callback fires on each creation and AddListener2's on each destruction. Kinds -1
// and 4 are refused, while 0 to 3 are made, all under the one name "l", each keeping its kind and
// name.
TEST_F(SceneManagerTest, LightKindsListingAndListeners) {
    g_created.clear();
    g_released.clear();
    const std::uint32_t createSlot = Scene().AddListener(&OnCreate);
    Scene().AddListener2(&OnRelease);
    const struct {
        std::int32_t type;
        bool made;
    } cases[] = {{-1, false}, {0, true}, {1, true}, {2, true}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        Light* light = Scene().CreateLight("l", c.type);
        EXPECT_EQ(light != nullptr, c.made) << c.type;
        if (light) {
            EXPECT_EQ(light->GetKind(), c.type);
            EXPECT_EQ(light->GetName(), "l");
            EXPECT_TRUE(Scene().Contains(light));
        }
    }
    EXPECT_EQ(Scene().GetLightCount(), 4u);
    EXPECT_EQ(g_created.size(), 4u);
    EXPECT_EQ(Scene().FindEntity("l"), nullptr);  // lights are not entities of the registry

    // The stray light was never created by the scene, so destroying it fires no release listener;
    // destroying a light the scene made fires exactly one.
    Light stray;
    Scene().DestroyLight(&stray);
    EXPECT_TRUE(g_released.empty());
    Scene().DestroyLight(static_cast<Light*>(g_created[0]));
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(Scene().GetLightCount(), 3u);

    Scene().RemoveListener(createSlot);
    // Removing a listener empties its slot, and the next AddListener gets the same slot number
    // back.
    EXPECT_EQ(Scene().AddListener(&OnCreate), createSlot);  // an emptied slot is reused
    IInsList_Impl* list = Scene().GetInsList();
    // The instance list reports 3 here, the number of lights left.
    EXPECT_EQ(list->GetCount(), 3u);
    // The three remaining lights each fire the release listener: 1 + 3 = 4.
    Scene().DestroyAllLights();
    EXPECT_EQ(g_released.size(), 4u);
}

std::vector<std::string> g_createdNames;
void OnCreateLight(void* object, std::uint32_t) {
    g_createdNames.push_back(static_cast<Light*>(object)->GetName());
}

// The name has to be set before the create listeners run, so both names are recorded, in the order
// the lights were created.
TEST_F(SceneManagerTest, ANamedLightIsNamedWhenTheCreateListenersSeeIt) {
    g_createdNames.clear();
    const std::uint32_t slot = Scene().AddListener(&OnCreateLight);
    Scene().CreateLight("lamp", 1);
    Scene().CreateLight("projector", 3);
    Scene().RemoveListener(slot);
    EXPECT_EQ(g_createdNames, (std::vector<std::string>{"lamp", "projector"}));
}

// Each of the four animated kinds comes from its own Create call and gets 0.9 on channel 2. The
// plain entity checks that the refresh also walks past entities that have no channels. After the
// refresh, every channel 2 reads 0.25.
TEST_F(SceneManagerTest, RefreshingSkeletonAnimationsResetsTheChannelsOfEveryAnimatedKind) {
    struct Case {
        const char* what;
        SkeletonModel* model;
    };
    const Case cases[] = {
        {"skeleton model", Scene().CreateSkeletonModel()},
        {"deformed skeleton model", Scene().CreateDeformedSkeletonModel()},
        {"actor", Scene().CreateActor()},
        {"NewActor", Scene().CreateNewActor()},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.model, nullptr) << c.what;
        c.model->GetChannel(2)->SetLayerWeight(0.9f);
    }
    Entity* plain = Scene().CreateEntity();
    ASSERT_NE(plain, nullptr);
    Scene().RefreshSkeletonAnimations();
    for (const Case& c : cases)
        EXPECT_EQ(c.model->GetChannel(2)->GetLayerWeight(), 0.25f) << c.what;
}

TEST_F(SceneManagerTest, ReleasingALevelDeletesWorkerZerosIdleTasks) {
    ZelTest::RecordingFactoryScope factory;
    threadio* worker = threadmng::GetInstance()->GetOrCreateThread(0);
    ASSERT_NE(worker, nullptr);
    // A finished task, filed under its type for reuse.
    const auto idleTask = [&] {
        itask* task = worker->GetRecycler().Pop(ZelTest::kBlockingTask);
        ASSERT_NE(task, nullptr);
        task->SetTypeField(ZelTest::kBlockingTask);
        worker->GetRecycler().Push(task);
    };
    idleTask();
    ASSERT_EQ(worker->GetRecycler().GetCount(), 1u);
    // Releasing a plain entity leaves the recycled task alone.
    Scene().ReleaseEntity(Scene().CreateEntity());
    EXPECT_EQ(worker->GetRecycler().GetCount(), 1u) << "another kind leaves them";
    // Both the Level and the SimpLevel path are checked; each round refills the recycler first, so
    // the zero count is caused by that level's release alone.
    for (Level* level : {static_cast<Level*>(Scene().CreateLevel()),
                         static_cast<Level*>(Scene().CreateSimpLevel())}) {
        ASSERT_NE(level, nullptr);
        idleTask();
        Scene().ReleaseEntity(level);
        EXPECT_EQ(worker->GetRecycler().GetCount(), 0u);
    }
}

TEST_F(SceneManagerTest, OnlyTheUnnamedBillboardBuildsItsKindsPieces) {
    // Kind 2 draws two crossed quads.
    BillBoard* unnamed = Scene().CreateBillBoard(2);
    BillBoard* named = Scene().CreateBillBoard("board", 2);
    ASSERT_NE(unnamed, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(unnamed->GetAllSubEntityCount(), 2u);
    EXPECT_EQ(named->GetAllSubEntityCount(), 0u);
    EXPECT_EQ(named->GetKind(), 2u);
    // A copy is made by name and takes the original's pieces, once.
    auto* copy = dynamic_cast<BillBoard*>(unnamed->Clone(false));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAllSubEntityCount(), 2u);
}

TEST_F(SceneManagerTest, DestroyingEveryCameraForgetsTheMainAndRenderCameras) {
    // The main camera's position (1, 2, 3) is read back through the scene. Once every camera is
    // destroyed, both the main and the current camera read null, and the position's z reads 0.
    Camera* main = Scene().CreateCamera();
    Camera* render = Scene().CreateCamera();
    Scene().SetMainCamera(main);
    Scene().SetRenderCamera(render);
    const float at[3] = {1, 2, 3};
    main->SetPosition(at);
    EXPECT_FLOAT_EQ(Scene().GetMainCameraPosition()[2], 3.0f);
    Scene().DestroyAllCameras();
    EXPECT_EQ(Scene().GetMainCamera(), nullptr);
    EXPECT_EQ(Scene().GetCurrentCamera(), nullptr);
    EXPECT_EQ(Scene().GetCameraCount(), 0u);
    EXPECT_FLOAT_EQ(Scene().GetMainCameraPosition()[2], 0.0f);
}

TEST_F(SceneManagerTest, MatrixStacksGrowByHalfAndKeepEveryPushedMatrix) {
    // Each push stores a matrix whose first element is its index. After 16 pushes the capacity
    // reads 24 and the top 16, and every entry keeps its own value, so growing the stack kept the
    // earlier entries.
    float m[16] = {};
    for (int i = 0; i < 16; ++i) {
        m[0] = static_cast<float>(i);
        Scene().SetViewMatrix(m);
        Scene().PushViewMatrix();
    }
    const MatrixStack& stack = Scene().GetViewStack();
    EXPECT_EQ(stack.GetCapacity(), 24);
    EXPECT_EQ(stack.GetTop(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stack.At(i)[0], static_cast<float>(i)) << i;
    // That is 20 pops against 16 pushes: the top stops at 0 and does not go below it.
    for (int i = 0; i < 20; ++i) Scene().PopViewMatrix();
    EXPECT_EQ(stack.GetTop(), 0);

    // projection x view, cached at every change.
    const float view[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    Scene().SetViewMatrix(view);
    Scene().SetProjectionMatrix(projection);
    const float* vp = Scene().GetViewProjectionMatrix();
    EXPECT_FLOAT_EQ(vp[3], 10.0f);
    EXPECT_FLOAT_EQ(vp[14], 1.0f);
    // Popping restores the pushed projection and recomputes the cached product from it.
    Scene().PushProjectionMatrix();
    Scene().SetProjectionMatrix(view);
    Scene().PopProjectionMatrix();
    EXPECT_FLOAT_EQ(Scene().GetViewProjectionMatrix()[3], 10.0f);
}

TEST_F(SceneManagerTest, FramesPerSecondOverAWindowOfMoreThanOneSecond) {
    // A rate is given only once more than 1000 ms have passed. 6000 is exactly 1000 after the
    // start, so the rate still reads 0.
    Scene().UpdateFrameRateAt(5000);  // the window begins
    for (int i = 1; i < 59; ++i) Scene().UpdateFrameRateAt(5000 + i);
    Scene().UpdateFrameRateAt(6000);  // exactly a second: nothing yet
    EXPECT_EQ(Scene().GetFramesPerSecond(), 0u);
    Scene().UpdateFrameRateAt(6001);  // 61 calls over 1001 ms
    EXPECT_EQ(Scene().GetFramesPerSecond(), 60u);
    for (int i = 0; i < 59; ++i) Scene().UpdateFrameRateAt(6500);
    // The window that starts at 6001 gets one call fewer than the first over the same 1001 ms, and
    // reports one frame less.
    Scene().UpdateFrameRateAt(7002);  // 60 calls over 1001 ms
    EXPECT_EQ(Scene().GetFramesPerSecond(), 59u);
}

TEST_F(SceneManagerTest, ShadowQualityOnAFixedFunctionDeviceIsFakeOrOff) {
    const struct {
        bool fixedFunction;
        std::int32_t request, stored;
    } cases[] = {{true, 2, 3}, {true, 1, 3}, {true, 0, 0}, {false, 2, 2}, {false, 0, 0}};
    RenderSystem renderSystem;
    Scene().SetRenderSystem(&renderSystem);
    for (const auto& c : cases) {
        Scene().SetDX7Mode(c.fixedFunction);
        Scene().SetShadowQuality(c.request);
        EXPECT_EQ(Scene().GetShadowQuality(), c.stored) << c.fixedFunction << " " << c.request;
    }
    Scene().SetRenderSystem(nullptr);
    // The last case turned DX7 mode off, yet after the render system is taken away the scene
    // reports it on.
    EXPECT_TRUE(Scene().IsDX7Mode());
}

TEST_F(SceneManagerTest, CtrlF8ReloadsTheConfigurationOncePerPress) {
    // The file is written in the working directory; after a reload its line turns config value 15
    // from 1 to 0.
    std::ofstream("EngineConfig.txt") << "draw actor off\r\n";
    GlobalConfigManager* config = G()->GetConfigManager();
    ASSERT_EQ(config->GetValue(15), 1);
    ResetKeyboardState();
    // F8 without Ctrl, pressed and then let go, must not reload.
    SetKeyDown(VK_F8, true);  // without Ctrl: nothing
    Scene().PollDebugHotKeys();
    SetKeyDown(VK_F8, false);
    Scene().PollDebugHotKeys();
    EXPECT_EQ(config->GetValue(15), 1);
    SetKeyDown(VK_CONTROL, true);
    SetKeyDown(VK_F8, true);
    Scene().PollDebugHotKeys();
    EXPECT_EQ(config->GetValue(15), 0);
    // Still held: the changed file is not read again until the key goes up and down.
    std::ofstream("EngineConfig.txt") << "draw actor on\r\n";
    Scene().PollDebugHotKeys();
    EXPECT_EQ(config->GetValue(15), 0);
    SetKeyDown(VK_F8, false);
    Scene().PollDebugHotKeys();
    // A fresh press with Ctrl still held reloads once more and reads the rewritten file.
    SetKeyDown(VK_F8, true);
    Scene().PollDebugHotKeys();
    EXPECT_EQ(config->GetValue(15), 1);
    // Clears the held keys so that later tests do not start with Ctrl down.
    ResetKeyboardState();
}

}  // namespace
