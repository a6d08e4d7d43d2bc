// A host that stops the loading thread (StopWorker), goes on in direct mode and then starts queued
// mode and the loading thread again (DoCommand 17, CreateRenderWindow): whatever it queued,
// cancelled or released before and while the worker was stopped, the tasks and objects it makes
// afterwards answer as those of a renderer that never stopped its worker, and nothing of before
// the stop reaches them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ILevel.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/ConfigFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

constexpr int kRestartNoSuchTask = 9;

class WorkerRestartHostTest : public OpenWindowTest {
protected:
    WorkerRestartHostTest() : factory_(CreateIProxyFactory()) {
        WriteActorRecipe();
        Queued(true);
    }
    ~WorkerRestartHostTest() override {
        DrainWorker(*Render());
        Queued(false);
    }
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    static std::string Cube() { return ZelDemo::HostModelName("models/textured_cube.dm3"); }
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    std::uint32_t Entities() { return EntitiesInUse(*factory_); }
    std::uint32_t LiveActors() { return HostLiveActors(*Render()); }
    std::uint32_t Geometries() {
        return Render()->GetEngineMonitor()->GetResourceCount(kAllGeometries);
    }
    int PumpUntil(std::uint32_t id, int state) { return PumpUntilState(*Render(), id, state); }

    // What a host meets in queued mode with a running worker, as a list of answers: loads
    // queued, one cancelled before it begins, the others run to their end; a creation that waits
    // for its task; an actor with queued changes; queued and queued-mode releases. The scene
    // ends as it began.
    std::vector<std::string> Probe() {
        std::vector<std::string> seen;
        const auto note = [&seen](const std::string& what, std::int64_t value) {
            seen.push_back(what + "=" + std::to_string(value));
        };
        const std::string cube = Cube();
        const std::uint32_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        const std::uint32_t geometries = Geometries();
        note("pending at first", Render()->GetWorkerTaskCount(0));

        ZelI::IModel* slots[3] = {};
        std::uint32_t ids[3] = {};
        for (int n = 0; n < 3; ++n) ids[n] = Render()->CreateModelAsyn(cube.c_str(), &slots[n], 0);
        note("queued", ids[0] != 0 && ids[1] != 0 && ids[2] != 0);
        note("pending queued", Render()->GetWorkerTaskCount(0));
        Render()->GetTaskState(0);
        note("cancel taken", Render()->CancelTask(ids[1], nullptr));
        note("cancel again", Render()->CancelTask(ids[1], nullptr));
        note("run first", Render()->RunTaskSync(ids[0], 0));
        note("run third", Render()->RunTaskSync(ids[2], 0));
        note("first state after", Render()->GetTaskState(ids[0]));
        note("cancelled state", Render()->GetTaskState(ids[1]));
        DrainWorker(*Render());
        note("pending drained", Render()->GetWorkerTaskCount(0));
        note("cancelled slot", slots[1] != nullptr);
        note("cancel finished", Render()->CancelTask(ids[0], nullptr));
        for (int n : {0, 2}) {
            note("slot made", slots[n] != nullptr);
            note("slot valid", slots[n] && slots[n]->IsValid());
        }
        note("entities after loads", static_cast<std::int64_t>(Entities()) - entities);

        ZelI::IModel* made = Render()->CreateModel(cube.c_str(), 0);
        note("made", made != nullptr && made->IsValid());
        const std::uint32_t release = made ? Render()->ReleaseObjectAsyn(made) : 0;
        note("release queued", release != 0);
        DrainWorker(*Render());
        note("released", made && !made->IsValid());
        note("release state", Render()->GetTaskState(release));
        for (int n : {0, 2}) {
            if (!slots[n])
                continue;
            note("slot release", slots[n]->Release());
            note("slot released", !slots[n]->IsValid());
        }

        ZelI::IActor* actor = MakeActor();
        note("actor", actor != nullptr);
        if (actor) {
            note("actor lod", static_cast<std::int64_t>(actor->GetLod() * 10.0f + 0.5f));
            note("part", actor->SetBodyPart(0, "part0.bp3"));
            const std::int32_t part = actor->SetBodyPartEx(1, "part0.bp3", 0);
            note("part queued", part > 0);
            note("lod queued", actor->SetLodAsyn(0.3f, 0) != 0);
            note("lod queued again", actor->SetLodAsyn(0.7f, 0) != 0);
            DrainWorker(*Render());
            note("part state", Render()->GetTaskState(static_cast<std::uint32_t>(part)));
            note("lod", static_cast<std::int64_t>(actor->GetLod() * 10.0f + 0.5f));
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            note("channel", channel != nullptr);
            if (channel) {
                const std::uint32_t play = channel->PlayActionAsyn("walk", true, 0);
                note("play queued", play != 0);
                DrainWorker(*Render());
                note("play state", Render()->GetTaskState(play));
                char name[64] = {};
                channel->GetCurrentActionName(name, sizeof name);
                seen.push_back(std::string("playing=") + name);
            }
            const std::uint32_t action = Render()->LoadActionAsyn("walk", actor, 0);
            note("action queued", action != 0);
            DrainWorker(*Render());
            note("action state", Render()->GetTaskState(action));
            note("actor geometries", static_cast<std::int64_t>(Geometries()) - geometries);
            note("actor release", actor->Release());
            note("actor released", !actor->IsValid());
        }

        HostEffectManager manager;
        void* effect = nullptr;
        const std::uint32_t effectLoad = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        note("effect queued", effectLoad != 0);
        DrainWorker(*Render());
        note("effect state", Render()->GetTaskState(effectLoad));
        note("effect made", effect != nullptr);
        const std::uint32_t effectUnload = Render()->UnloadEffectAsyn(effect, &manager, 0);
        note("effect unload queued", effectUnload != 0);
        DrainWorker(*Render());
        note("effect unload state", Render()->GetTaskState(effectUnload));

        Render()->FrameBegin();
        ZelI::ILevel* levelSlot = nullptr;
        ZelI::ILevel* level =
            Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&levelSlot), 0);
        note("level", level != nullptr);
        DrainWorker(*Render());
        note("level loaded", levelSlot == level);
        float box[6] = {};
        if (level)
            level->GetLevelBox(box);
        note("level box", static_cast<std::int64_t>(box[3] - box[0]));
        if (level)
            note("level release", level->Release());
        Render()->FrameEnd();
        DrainWorker(*Render());
        note("entities at end", static_cast<std::int64_t>(Entities()) - entities);
        note("actors at end", static_cast<std::int64_t>(LiveActors()) - actors);
        note("geometries at end", static_cast<std::int64_t>(Geometries()) - geometries);
        note("pending at end", Render()->GetWorkerTaskCount(0));
        return seen;
    }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// What the host does before it stops the worker, with the worker stopped, and what it left for
// after the restart; each row then meets the probe of a worker that never stopped.
struct RestartCase {
    const char* what;
    // Queued mode, the worker running: what is held over the stop.
    std::function<void(std::vector<ZelI::IObject*>&, std::vector<std::uint32_t>&)> before;
    // Direct mode, the worker stopped.
    std::function<void(std::vector<ZelI::IObject*>&, std::vector<std::uint32_t>&)> stopped;
    // GetTaskState's first answer after the restart for each task of before the stop: 0 for one
    // that finished and was never asked for, else 9.
    std::vector<int> answers;
};

TEST_F(WorkerRestartHostTest, WorkMadeAfterARestartAnswersAsWithAWorkerNeverStopped) {
    const std::vector<std::string> fresh = Probe();
    Queued(false);
    const std::vector<std::string> freshDirect = Probe();
    Queued(true);
    EXPECT_EQ(freshDirect, fresh) << "direct and queued mode";
    // The same work again on task objects the first run gave back.
    EXPECT_EQ(Probe(), fresh) << "with recycled tasks";
    const std::string cube = Cube();
    // Slots that outlive the rows: a queued load writes its object there.
    static ZelI::IModel* modelSlots[4];
    static ZelI::IActor* actorSlot;
    static ZelI::ILevel* levelSlot;
    static void* effectSlot;
    HostEffectManager effects;
    const RestartCase cases[] = {
        {"nothing held", [&](auto&, auto&) {}, [&](auto&, auto&) {}, {}},
        {"a finished load never asked for, released and cancelled while stopped",
         [&](auto&, auto& ids) {
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[0], 0));
         },
         [&](auto&, auto& ids) {
             ASSERT_NE(modelSlots[0], nullptr);
             EXPECT_EQ(modelSlots[0]->Release(), 0);
             EXPECT_EQ(Render()->CancelTask(ids[0], nullptr), 3);
             EXPECT_EQ(Render()->GetTaskState(ids[0]), kRestartNoSuchTask);
         },
         {kRestartNoSuchTask}},
        {"a finished load never asked for, its model released while stopped",
         [&](auto&, auto& ids) {
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[0], 0));
         },
         [&](auto&, auto&) {
             ASSERT_NE(modelSlots[0], nullptr);
             EXPECT_EQ(modelSlots[0]->Release(), 0);
         },
         {0}},
        {"a load cancelled on its way and one queued behind it",
         [&](auto&, auto& ids) {
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[0], 0));
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[1], 0));
             PumpUntil(ids[0], 4);
             EXPECT_EQ(Render()->CancelTask(ids[0], nullptr), 2);
         },
         [&](auto&, auto& ids) {
             EXPECT_EQ(modelSlots[0], nullptr);
             ASSERT_NE(modelSlots[1], nullptr);
             EXPECT_EQ(Render()->GetTaskState(ids[1]), 0);
             EXPECT_EQ(modelSlots[1]->Release(), 0);
         },
         {kRestartNoSuchTask, kRestartNoSuchTask}},
        {"a model whose queued release the stop ran, another released while stopped",
         [&](auto& held, auto&) {
             ZelI::IModel* a = Render()->CreateModel(cube.c_str(), 0);
             ZelI::IModel* b = Render()->CreateModel(cube.c_str(), 0);
             ASSERT_TRUE(a && b);
             held = {a, b};
             EXPECT_NE(Render()->ReleaseObjectAsyn(a), 0u);
         },
         [&](auto& held, auto&) {
             EXPECT_FALSE(held[0]->IsValid());
             EXPECT_EQ(held[1]->Release(), 0);
         },
         {}},
        {"an actor with queued changes, released while stopped",
         [&](auto& held, auto& ids) {
             ZelI::IActor* actor = MakeActor();
             ASSERT_NE(actor, nullptr);
             held = {actor};
             EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp3"));
             ids.push_back(static_cast<std::uint32_t>(actor->SetBodyPartEx(1, "part0.bp3", 0)));
             ids.push_back(actor->SetLodAsyn(0.5f, 0));
             ids.push_back(actor->RebuildMaterialsAsyn(0));
         },
         [&](auto& held, auto&) { EXPECT_EQ(held[0]->Release(), 0); },
         {0, 0, 0}},
        {"a queued actor load released while stopped",
         [&](auto&, auto& ids) {
             ids.push_back(Render()->CreateActorAsyn(
                 (std::filesystem::current_path() / "actor.act").string().c_str(), &actorSlot, 0,
                 0));
         },
         [&](auto&, auto&) {
             ASSERT_NE(actorSlot, nullptr);
             EXPECT_EQ(actorSlot->Release(), 0);
         },
         {0}},
        {"loads queued in direct mode, and the models released in queued mode while stopped",
         [&](auto&, auto& ids) {
             Queued(false);
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[2], 1));
             ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &modelSlots[3], 2));
             Queued(true);
         },
         [&](auto&, auto&) {
             Queued(true);
             for (ZelI::IModel* m : {modelSlots[2], modelSlots[3]}) {
                 ASSERT_NE(m, nullptr);
                 EXPECT_EQ(m->Release(), 0);
                 EXPECT_FALSE(m->IsValid());
             }
             Queued(false);
         },
         {0, 0}},
        {"a level loaded in a frame, released while stopped",
         [&](auto& held, auto&) {
             Render()->FrameBegin();
             ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(
                 kLevel, reinterpret_cast<std::intptr_t>(&levelSlot), 0);
             Render()->FrameEnd();
             ASSERT_NE(level, nullptr);
             held = {level};
         },
         [&](auto& held, auto&) {
             EXPECT_EQ(levelSlot, held[0]);
             EXPECT_EQ(held[0]->Release(), 0);
         },
         {}},
        {"every entity released while stopped, the wrappers given back afterwards",
         [&](auto& held, auto& ids) {
             ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
             ZelI::IActor* actor = MakeActor();
             ASSERT_TRUE(model && actor);
             held = {model, actor};
             ids.push_back(actor->SetLodAsyn(0.4f, 0));
         },
         [&](auto& held, auto&) {
             EXPECT_GE(Render()->ReleaseAllEntities(), 0);
             for (ZelI::IObject* object : held) {
                 EXPECT_FALSE(object->IsValid());
                 EXPECT_EQ(object->Release(), 0);
             }
         },
         {0}},
        {"a level load queued, the worker stopped inside the frame",
         [&](auto& held, auto&) {
             Render()->FrameBegin();
             ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(
                 kLevel, reinterpret_cast<std::intptr_t>(&levelSlot), 0);
             ASSERT_NE(level, nullptr);
             held = {level};
         },
         [&](auto& held, auto&) {
             EXPECT_EQ(levelSlot, held[0]);
             Render()->FrameEnd();
             EXPECT_EQ(held[0]->Release(), 0);
         },
         {}},
        {"an effect loaded and never asked for, and a channel's queued action",
         [&](auto& held, auto& ids) {
             ids.push_back(Render()->CreateEffectAsyn("flame", &effectSlot, &effects, 0));
             ZelI::IActor* actor = MakeActor();
             ASSERT_NE(actor, nullptr);
             held = {actor};
             ZelI::IAnimationChannel* channel = actor->GetChannel(0);
             ASSERT_NE(channel, nullptr);
             ids.push_back(channel->PlayActionAsyn("walk", true, 0));
             ids.push_back(Render()->LoadActionAsyn("walk", actor, 0));
         },
         [&](auto& held, auto&) {
             EXPECT_NE(effectSlot, nullptr);
             EXPECT_EQ(held[0]->Release(), 0);
         },
         {0, 0, 0}},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (ZelI::IModel*& slot : modelSlots) slot = nullptr;
        actorSlot = nullptr;
        levelSlot = nullptr;
        effectSlot = nullptr;
        const std::uint32_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        std::vector<ZelI::IObject*> held;
        std::vector<std::uint32_t> ids;
        c.before(held, ids);
        ASSERT_EQ(Render()->StopWorker(0), 0);
        Queued(false);
        c.stopped(held, ids);
        EXPECT_EQ(Entities(), entities);
        EXPECT_EQ(LiveActors(), actors);
        Queued(true);
        ASSERT_TRUE(OpenHostWindow());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Probe(), fresh);
        Queued(false);
        EXPECT_EQ(Probe(), freshDirect) << "in direct mode";
        Queued(true);
        ASSERT_EQ(ids.size(), c.answers.size());
        for (std::size_t n = 0; n < ids.size(); ++n) {
            EXPECT_EQ(Render()->GetTaskState(ids[n]), c.answers[n]) << "task " << n;
            EXPECT_EQ(Render()->GetTaskState(ids[n]), kRestartNoSuchTask) << "task " << n;
            EXPECT_EQ(Render()->CancelTask(ids[n], nullptr), -1) << "task " << n;
        }
        for (ZelI::IObject* object : held) EXPECT_FALSE(object->IsValid());
        EXPECT_EQ(Entities(), entities);
        EXPECT_EQ(LiveActors(), actors);
    }
}

// The pacing of the host's waits ("multithread.ini") is the one of the file the window finds as
// it starts the loading thread, when it starts it again after StopWorker too: a file that asks for
// no minimum time and a long list leaves the wait without a pump; one that asks for an empty
// list has it pump until the work has ended.
TEST_F(WorkerRestartHostTest, AWindowStartingTheWorkerAgainReadsThePacingFileItFinds) {
    const std::string cube = Cube();
    for (const int most : {800, 0, 800}) {
        SCOPED_TRACE(most);
        ASSERT_EQ(Render()->StopWorker(0), 0);
        std::ofstream("multithread.ini", std::ios::binary)
            << ZelFixtures::WriteMultithreadIni(0, most, -1);
        ASSERT_TRUE(OpenHostWindow());
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Render()->WaitForIOTasks(0), 0);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), most == 0 ? 0 : 1);
        EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Release(), 0);
    }
}

// A host whose effect completions each queue the next load keeps the queue from ever getting
// shorter: StopWorker gives up on it after its cycle limit and answers -1, the worker running on
// with the load under way, stepped once more on the stop's last cycle. The host stops chaining,
// then either stops the worker again (which now runs the load to its end) or goes straight on,
// and opens its window, which starts the worker again where it stands: no step runs twice, so
// every effect the host's manager made is completed once and none is made and lost. Rows start
// the stop at each step of the load.
class ChainedEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        loads.fetch_add(1);
        return HostEffectManager::LoadEffect(request);
    }
    void UnloadEffect(ZelI::EffectTaskBatch*) override { unloads.fetch_add(1); }
    void CompleteEffect(void*) override {
        ++completions;
        if (chain)
            chain();
    }
    // Queues the first load of a chain: each completion queues the next while chaining is on,
    // last naming the newest. Answers the first load's id.
    std::uint32_t StartChain(ZelI::IRender& render) {
        chain = [this, &render] {
            if (chaining)
                last = render.CreateEffectAsyn("flame", &effect, this, 0);
        };
        last = render.CreateEffectAsyn("flame", &effect, this, 0);
        return last;
    }
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    int completions = 0;
    std::function<void()> chain;
    bool chaining = true;
    std::uint32_t last = 0;
    void* effect = nullptr;
};

TEST_F(WorkerRestartHostTest, ALoadLeftByAStopThatGaveUpStepsOnceAfterTheRestart) {
    const std::string cube = Cube();
    for (int shift = 0; shift < 5; ++shift) {
        // Odd rows stop the worker again before the window opens, even ones open it on the
        // worker as the stop that gave up left it running.
        const bool stopAgain = shift % 2 == 1;
        SCOPED_TRACE(shift);
        ChainedEffectManager manager;
        void* effect = nullptr;
        bool chaining = true;
        manager.chain = [&] {
            if (chaining)
                Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        };
        const std::uint32_t first = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        ASSERT_NE(first, 0u);
        for (int pump = 0; pump < shift; ++pump) Render()->GetTaskState(0);
        EXPECT_EQ(Render()->StopWorker(0), -1);
        chaining = false;
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 1);
        // The worker runs on: it takes work as before the stop.
        ZelI::IModel* slot = nullptr;
        EXPECT_NE(Render()->CreateModelAsyn(cube.c_str(), &slot, 0), 0u);
        if (stopAgain) {
            EXPECT_EQ(Render()->StopWorker(0), 0);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(manager.loads.load(), manager.completions)
                << "the second stop ran the load to its end";
        }
        ASSERT_TRUE(OpenHostWindow());
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(manager.loads.load(), manager.completions);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Release(), 0);
    }
}

// The load a stop that gave up left under way, cancelled once the stop has answered -1 (before
// any pump: as the stop left it): the worker runs on, so a load that had not begun is dropped by
// the next pump with nothing of it run (it answers 9, counts no more), and one that had begun
// ends with its cancel step once pumped, unloading the effect it made. The host then stops the
// worker again, which ends at once, and a window starts it again with nothing of the load left.
// Rows start the stop from each step of the load, which leaves it at other steps when the stop
// gives up.
TEST_F(WorkerRestartHostTest, ALoadLeftByAStopThatGaveUpAndCancelledEndsAsItsCancelAnswered) {
    bool notBegun = false;
    bool begun = false;
    for (const int from : {1, 3, 5}) {
        SCOPED_TRACE(from);
        ChainedEffectManager manager;
        ASSERT_NE(manager.StartChain(*Render()), 0u);
        std::uint32_t& last = manager.last;
        if (from != 0)
            PumpUntil(last, from);
        EXPECT_EQ(Render()->StopWorker(0), -1);
        manager.chaining = false;
        ASSERT_EQ(Render()->GetWorkerTaskCount(0), 1);
        const int loads = manager.loads.load();
        const int cancel = Render()->CancelTask(last, nullptr);
        ASSERT_TRUE(cancel == 1 || cancel == 2) << cancel;
        EXPECT_EQ(Render()->CancelTask(last, nullptr), 4);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(last), kRestartNoSuchTask);
        if (cancel == 1) {
            notBegun = true;
            EXPECT_EQ(Render()->RunTaskSync(last, 0), -2);
        } else {
            begun = true;
        }
        EXPECT_EQ(Render()->StopWorker(0), 0);
        ASSERT_TRUE(OpenHostWindow());
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(last), kRestartNoSuchTask);
        EXPECT_EQ(manager.loads.load(), loads) << "nothing of the cancelled load ran";
        EXPECT_EQ(manager.loads.load(), manager.completions + manager.unloads.load())
            << "each effect made is completed or unloaded";
    }
    EXPECT_TRUE(notBegun) << "no row left the load before its first step";
    EXPECT_TRUE(begun) << "no row left the load under way";
}

// The host's stop gave up on a queue its effect completions keep feeding (it answered -1, the
// worker runs on with a load under way after the host's effect manager made its effect), and the
// host deletes the renderer with its completions feeding the queue still: the teardown gives up
// on the queue too and ends the worker all the same. The effect of the load left under way is
// completed or unloaded, cancelled first or not, rather than left made and never spoken of
// again (the teardown runs the cancel step of a begun task it discards).
class WorkerGoneWithRendererTest : public OpenWindowTest {};

TEST_F(WorkerGoneWithRendererTest,
       AnEffectLeftByAStopThatGaveUpIsUnloadedWhenTheRendererGoes) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "not cancelled");
        ChainedEffectManager manager;
        ASSERT_NE(manager.StartChain(*Render()), 0u);
        std::uint32_t& last = manager.last;
        EXPECT_EQ(Render()->StopWorker(0), -1);
        ASSERT_EQ(manager.loads.load(), manager.completions + 1) << "an effect made, not completed";
        if (cancel) {
            EXPECT_EQ(Render()->CancelTask(last, nullptr), 2);
        }
        ASSERT_NE(NextRenderer(), nullptr);
        EXPECT_EQ(manager.loads.load(), manager.completions + manager.unloads.load());
    }
}

// StopWorker answering 0 tells the host that what the worker held has run to its end: a host may
// then let its effect manager go, and neither the renderer's teardown nor a window starting the
// worker again may call that manager any more. Rows stop while the host's completions keep
// queuing the next load, so that the stop cannot run the queue dry (it gives up and answers -1:
// the host pumps the work to its end before it lets the manager go), and then delete the
// renderer or start the worker again.
TEST_F(WorkerGoneWithRendererTest, AStopAnsweredZeroLeavesNoCallForTheHostsEffectManager) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "worker started again" : "renderer deleted");
        ChainedEffectManager manager;
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        ASSERT_NE(manager.StartChain(*Render()), 0u);
        const int stopped = Render()->StopWorker(0);
        manager.chaining = false;
        if (stopped != 0) {
            // Refused: the worker runs on and the host keeps its manager until the work ends.
            EXPECT_EQ(stopped, -1);
            DrainWorker(*Render());
        }
        // The host lets its manager go: each call from now on would reach a freed object.
        const int calls = manager.loads.load() + manager.completions + manager.unloads.load();
        if (restart) {
            ASSERT_TRUE(OpenHostWindow());
            DrainWorker(*Render());
            Render()->DoCommand(17, "false", 0, nullptr, 0);
        } else {
            ASSERT_NE(NextRenderer(), nullptr);
        }
        EXPECT_EQ(manager.loads.load() + manager.completions + manager.unloads.load(), calls)
            << "StopWorker answered " << stopped;
    }
}

}  // namespace
}  // namespace ZelTest
