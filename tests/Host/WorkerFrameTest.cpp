// What the loading thread's steps leave to the host's frame and to the host's memory: a queued
// part change keeps the part the actor wears drawn until the host's thread takes the new one, a
// released level's queued load writes nothing into the slot the host gave, and the direct-mode
// creations and look-ups wait for a loading step to end, as the other direct calls do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/ActorTasks.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/ILevel.h"
#include "Interface/IShader.h"
#include "Interface/ISkyBall.h"
#include "demo/DemoDataTree.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerFrameFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// The engine monitor's category of every geometry.

TEST_F(QueuedPartFrameTest, TheWornPartIsDrawnUntilTheHostTakesTheQueuedOne) {
    struct Case {
        const char* what;
        const char* part;
        bool loads;
    };
    const Case cases[] = {
        {"another part", "other0.bp3", true},
        {"a part that does not load", "missing0.bp3", false},
    };
    for (const Case& c : cases) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        ASSERT_NE(actor, nullptr) << c.what;
        for (int n = 0; n < 9; ++n)
            ASSERT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        actor->Show();
        const ULONGLONG dressed = DrawnPieces(actor);
        ASSERT_GT(dressed, 0u) << c.what;

        const std::int32_t id = actor->SetBodyPartEx(0, c.part, 0);
        ASSERT_GT(id, 0) << c.what;
        RunFirstStep(static_cast<std::uint32_t>(id));
        EXPECT_EQ(DrawnPieces(actor), dressed) << c.what << ": drawn while the part loads";

        DrainWorker(*Render());
        const ULONGLONG after = DrawnPieces(actor);
        if (c.loads)
            EXPECT_EQ(after, dressed) << c.what;
        else
            EXPECT_LT(after, dressed) << c.what << ": the slot stays worn";
        actor->Release();
    }
}

// Each clone step changes the destination on the host's thread: a frame drawn once the worker
// has run a step shows what the host's side of the step before left.
TEST_F(QueuedPartFrameTest, AQueuedClonesStepsChangeTheActorOnlyOnTheHostsThread) {
    QueuedClone clone;
    ASSERT_NO_FATAL_FAILURE(QueueClone(clone));
    const std::uint32_t id = clone.id;
    // After the worker's step n, the host's side has carried out steps 0 to n-1: the parts
    // are released by step 0 and shared by step 1.
    const ULONGLONG afterWorkerStep[Zel::ActorCloneTask::kLastCloneStep + 1] = {
        clone.own, 0, clone.cloned, clone.cloned};
    RunFirstStep(id);
    for (int step = 0; step <= Zel::ActorCloneTask::kLastCloneStep; ++step) {
        if (step > 0) {
            Render()->GetTaskState(id);
            ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        }
        EXPECT_EQ(DrawnPieces(clone.destination), afterWorkerStep[step]) << "step " << step;
    }
    DrainWorker(*Render());
    EXPECT_EQ(clone.out, 42);
    EXPECT_EQ(DrawnPieces(clone.destination), clone.cloned);
    for (std::uint32_t n = 0; n < 9; ++n)
        EXPECT_EQ(clone.record.destination->GetBodyPartName(n),
                  clone.record.source->GetBodyPartName(n))
            << n;
    clone.destination->Release();
    clone.source->Release();
}

TEST_F(WorkerFrameTest, AReleasedLevelsQueuedLoadWritesNothingIntoTheHostsSlot) {
    // What the host keeps in its slot once the level is gone (another use of the same memory).
    int hostsOwn = 0;
    auto* const kept = reinterpret_cast<ZelI::ILevel*>(&hostsOwn);
    struct Case {
        const char* what;
        // Pumps before the release.
        int pumps;
        std::function<void(ZelI::IRender&, ZelI::ILevel*)> release;
    };
    const auto own = [](ZelI::IRender&, ZelI::ILevel* level) { level->Release(); };
    const auto all = [](ZelI::IRender& r, ZelI::ILevel*) { r.ReleaseAllEntities(); };
    const auto queued = [](ZelI::IRender&, ZelI::ILevel* level) {
        Zel::SetQueueMode(1);
        level->Release();
        Zel::SetQueueMode(0);
    };
    const Case cases[] = {
        {"released while the load is queued", 0, own},
        {"released once the worker holds the load", 1, own},
        {"every entity released while the load is queued", 0, all},
        {"every entity released once the worker holds the load", 1, all},
        {"released in queued mode while the load is queued", 0, queued},
        {"released in queued mode once the worker holds the load", 1, queued},
    };
    for (const Case& c : cases) {
        Render()->FrameBegin();
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* level =
            Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
        ASSERT_NE(level, nullptr) << c.what;
        for (int pump = 0; pump < c.pumps; ++pump) Render()->GetTaskState(0);
        slot = kept;
        c.release(*Render(), level);
        DrainWorker(*Render());
        EXPECT_EQ(slot, kept) << c.what;
        Render()->FrameEnd();
    }
}

// A loading step holds the main lock while the host calls: the call does nothing before the step
// has ended. The step is let go once the host thread is seen asleep (waiting for the lock) or
// once the call has answered; what the host had loaded by then (the live geometries) is taken
// first.
TEST_F(WorkerFrameTest, DirectCreationsAndLookUpsWaitForALoadingStep) {
    const std::string sky = ZelDemo::HostModelName(ZelDemo::DemoNames().sky);
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    ASSERT_NE(monitor, nullptr);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"CreateSkyBall",
         [&] {
             if (ZelI::ISkyBall* ball = Render()->CreateSkyBall(sky.c_str()))
                 ball->Release();
         }},
        {"GetShader", [&] { Render()->GetShader("no such material"); }},
    };
    DrainWorker(*Render());
    const pid_t host = static_cast<pid_t>(syscall(SYS_gettid));
    for (const Case& c : cases) {
        RecordingFactoryScope factory;
        Gate gate;
        TaskParameter blocking;
        blocking.gate = &gate;
        const std::uint32_t id = Worker()->CreateTask(kBlockingTask, &blocking, 0);
        ASSERT_NE(id, 0u) << c.what;
        // The worker begins the task once a pump has made it the head and let it go.
        while (!gate.Entered()) {
            Render()->GetTaskState(0);
            std::this_thread::yield();
        }
        const std::uint32_t geometries = monitor->GetResourceCount(kAllGeometries);
        std::atomic<bool> answered{false};
        bool opened = false;
        std::uint32_t geometriesBesideTheStep = 0;
        std::thread opener([&] {
            while (!answered.load() && !IsAsleep(host)) std::this_thread::yield();
            // The host is blocked (or done): what it made so far stays as it is.
            geometriesBesideTheStep = monitor->GetResourceCount(kAllGeometries);
            opened = !answered.load();
            gate.Open();
        });
        c.call();
        answered.store(true);
        opener.join();
        EXPECT_TRUE(opened) << c.what << " answered beside the loading step";
        EXPECT_EQ(geometriesBesideTheStep, geometries) << c.what << " loaded beside the step";
        DrainWorker(*Render());
        // The recording task goes, so that no later load of its type is handed it.
        Worker()->GetRecycler().Clear();
    }
}

}  // namespace
}  // namespace ZelTest
