// A host written from the queued-mode section of the README and the interface headers alone:
// queued mode switched on as the README shows (DoCommand 17), loads queued and waited for by the
// means the headers give (GetTaskState, RunTaskSync, GetWorkerTaskCount), cancels made at each
// place a task can wait. Each answer is the one the headers document, and a cancelled load hands
// the host nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/FrameSummary.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// GetTaskState's answer for an id that names no task (or one already answered).
constexpr int kNoSuchTask = 9;
// The model task's failure code for a model that cannot be made.
constexpr int kModelFailed = 15;

class QueuedGuideHostTest : public OpenWindowTest {
protected:
    QueuedGuideHostTest() { Queued(true); }
    ~QueuedGuideHostTest() override {
        DrainWorker(*Render());
        Queued(false);
    }
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    static std::string Cube() { return ZelDemo::HostModelName("models/lit_cube.dm3"); }
    int PumpUntil(std::uint32_t id, int state) { return PumpUntilState(*Render(), id, state); }
};

// Four model loads queued one behind the other; the host cancels one of them where it waits. A
// load the pump has not taken yet is dropped at once (-1), one the pump has taken but not begun
// is dropped before it begins (1), a begun one ends its step and hands nothing over (2), a
// finished one keeps what it handed over (3, then 4 for a second cancel). One dropped is gone: a
// second cancel finds nothing (-1). The cancelled load never reaches its slot unless it had
// finished, and nothing is left queued.
TEST_F(QueuedGuideHostTest, ACancelAnswersWhereTheTaskWaitsAndHandsNothingOver) {
    const std::string cube = Cube();
    struct Case {
        const char* where;
        std::function<void(const std::vector<std::uint32_t>&)> before;  // runs before the cancel
        int cancelled;             // which of the four loads the host cancels
        std::vector<int> answers;  // CancelTask's answers to one cancel, then a second
        bool handedOver;           // the cancelled load's slot holds its model
    };
    const Case cases[] = {
        {"first, not yet taken by a pump", [](const auto&) {}, 0, {-1, -1}, false},
        {"last, not yet taken by a pump", [](const auto&) {}, 3, {-1, -1}, false},
        {"last, taken by a pump, behind the others",
         [this](const auto&) { Render()->GetTaskState(0); },
         3,
         {1, -1},
         false},
        {"second, taken by a pump, behind the first",
         [this](const auto&) { Render()->GetTaskState(0); },
         1,
         {1, -1},
         false},
        {"first, begun", [this](const auto& ids) { PumpUntil(ids[0], 3); }, 0, {2, 4}, false},
        {"first, loading its libraries",
         [this](const auto& ids) { PumpUntil(ids[0], 5); },
         0,
         {2, 4},
         false},
        {"first, finished and not yet asked for",
         [this](const auto&) { DrainWorker(*Render()); },
         0,
         {3, 4},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ZelI::IModel* slots[4] = {};
        std::vector<std::uint32_t> ids;
        for (ZelI::IModel*& slot : slots) {
            ids.push_back(Render()->CreateModelAsyn(cube.c_str(), &slot, 0));
            ASSERT_NE(ids.back(), 0u);
        }
        c.before(ids);
        std::vector<int> answers{Render()->CancelTask(ids[c.cancelled], nullptr),
                                 Render()->CancelTask(ids[c.cancelled], nullptr)};
        EXPECT_EQ(answers, c.answers);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(ids[c.cancelled]), kNoSuchTask);
        for (int n = 0; n < 4; ++n) {
            const bool expected = n != c.cancelled || c.handedOver;
            EXPECT_EQ(slots[n] != nullptr, expected) << "load " << n;
            if (slots[n]) {
                EXPECT_TRUE(slots[n]->IsValid()) << "load " << n;
                slots[n]->Release();
            }
        }
    }
}

// RunTaskSync as a host waits with it: the task runs to its end on the host's thread and the
// call answers the task's result, its model already in the slot and the task forgotten; it
// answers -2 for an id that names no task, -1 for a task a cancel stopped on its way, and 0 for a
// worker that does not exist.
TEST_F(QueuedGuideHostTest, RunTaskSyncAnswersTheTasksResult) {
    const std::string cube = Cube();
    struct Case {
        const char* what;
        const char* name;                           // the model queued (null: none)
        std::function<void(std::uint32_t)> before;  // runs on the queued task's id
        int worker;
        int answer;
        bool handedOver;      // the slot holds the model afterwards
        bool behind = false;  // another load is queued first
    };
    const auto none = [](std::uint32_t) {};
    const Case cases[] = {
        {"a load", cube.c_str(), none, 0, 0, true},
        {"a load queued behind another", cube.c_str(), none, 0, 0, true, true},
        {"a load that has finished already", cube.c_str(),
         [&](std::uint32_t) { DrainWorker(*Render()); }, 0, 0, true},
        {"a load that fails", "../resources/models/none.dm3", none, 0, kModelFailed, false},
        {"a load cancelled on its way", cube.c_str(),
         [&](std::uint32_t id) {
             PumpUntil(id, 4);
             Render()->CancelTask(id, nullptr);
         },
         0, -1, false},
        {"an id that names no task", nullptr, none, 0, -2, false},
        {"a worker that does not exist", nullptr, none, 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* ahead = nullptr;
        if (c.behind) {
            ASSERT_NE(Render()->CreateModelAsyn(cube.c_str(), &ahead, 0), 0u);
        }
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = c.name ? Render()->CreateModelAsyn(c.name, &slot, 0) : 123456u;
        ASSERT_NE(id, 0u);
        c.before(id);
        EXPECT_EQ(Render()->RunTaskSync(id, c.worker), c.answer);
        if (c.answer >= 0 && c.name) {
            EXPECT_EQ(slot != nullptr, c.handedOver) << "the result is in the slot at once";
            EXPECT_EQ(Render()->GetTaskState(id), kNoSuchTask) << "answered once";
        }
        DrainWorker(*Render());
        EXPECT_EQ(slot != nullptr, c.handedOver);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        for (ZelI::IModel* model : {slot, ahead})
            if (model)
                model->Release();
    }
}

// Loads queued with each priority, with and without pumps between them: 2 runs first in line, 1
// right behind the first task, anything else at the end, and each goes behind the tasks of its
// priority or a higher one queued before it. The order the slots are filled is the order the
// loads ran.
TEST_F(QueuedGuideHostTest, PrioritiesPlaceEachLoadWhereTheHeadersSay) {
    const std::string cube = Cube();
    struct Step {
        int priority;
        bool pumpAfter;  // one state query (one pump) after queuing this load
    };
    struct Case {
        const char* what;
        std::vector<Step> loads;
        std::vector<int> order;  // the loads' indices in the order their slots are filled
    };
    const Case cases[] = {
        {"queued without a pump",
         {{0, false}, {0, false}, {2, false}, {1, false}, {2, false}, {1, false}},
         {2, 4, 3, 5, 0, 1}},
        {"first in line, pumped between",
         {{0, false}, {0, false}, {2, true}, {2, true}, {2, false}},
         {2, 3, 4, 0, 1}},
        {"behind the first, pumped between",
         {{0, false}, {0, false}, {1, true}, {1, true}, {1, false}},
         {0, 2, 3, 4, 1}},
        {"at the end, pumped between", {{0, true}, {0, true}, {0, false}}, {0, 1, 2}},
        {"behind first-in-line loads, pumped between",
         {{0, false}, {2, true}, {1, true}, {2, false}},
         {1, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZelI::IModel*> slots(c.loads.size(), nullptr);
        for (std::size_t n = 0; n < c.loads.size(); ++n) {
            ASSERT_NE(Render()->CreateModelAsyn(cube.c_str(), &slots[n], c.loads[n].priority), 0u);
            if (c.loads[n].pumpAfter)
                Render()->GetTaskState(0);
        }
        std::vector<int> order;
        while (order.size() < slots.size() && Render()->GetWorkerTaskCount(0) > 0) {
            Render()->GetTaskState(0);
            for (std::size_t n = 0; n < slots.size(); ++n)
                if (slots[n] && std::find(order.begin(), order.end(), int(n)) == order.end())
                    order.push_back(int(n));
        }
        EXPECT_EQ(order, c.order);
        DrainWorker(*Render());
        for (ZelI::IModel* model : slots)
            if (model)
                model->Release();
    }
}

// A game's order of calls while it draws: a load queued, frames drawn with one pump each, the
// host's own objects released, cancelled, released again through the worker or made anew at a
// point of the load; the slot reused for the next load once the first was cancelled. Each object
// the host holds answers as the host left it, and every load that was not cancelled arrives.
TEST_F(QueuedGuideHostTest, ReleasesAndCancelsWhileDrawingLeaveTheHostsObjectsAsItLeftThem) {
    const std::string cube = Cube();
    SetView();
    struct Case {
        const char* what;
        int untilState;  // the load's state when the host acts
        // The host's call with its own earlier model (it may replace it); answers whether that
        // model is released by now.
        std::function<bool(ZelI::IModel*&)> act;
    };
    const Case cases[] = {
        {"released through the worker, then by the host, then made anew", 4,
         [this, &cube](ZelI::IModel*& held) {
             EXPECT_NE(Render()->ReleaseObjectAsyn(held), 0u);
             held->Release();
             held = Render()->CreateModel(cube.c_str(), 0);
             return false;
         }},
        {"released through the worker twice", 5,
         [this](ZelI::IModel*& held) {
             EXPECT_NE(Render()->ReleaseObjectAsyn(held), 0u);
             Render()->ReleaseObjectAsyn(held);
             return true;
         }},
        {"released by the host", 3,
         [](ZelI::IModel*& held) {
             EXPECT_EQ(held->Release(), 0);
             return true;
         }},
        {"made anew in direct mode", 5,
         [this, &cube](ZelI::IModel*& held) {
             Queued(false);
             ZelI::IModel* made = Render()->CreateModel(cube.c_str(), 0);
             Queued(true);
             held->Release();
             held = made;
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* held = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(held, nullptr);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t first = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(first, 0u);
        PumpUntil(first, c.untilState);
        const bool heldGone = c.act(held);
        EXPECT_EQ(Render()->CancelTask(first, nullptr), 2);
        const std::uint32_t second = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(second, 0u);
        int answer = 1;
        for (int frame = 0; frame < 100000 && answer != 0 && answer < 10; ++frame) {
            PipeFrame([&] {
                if (!heldGone)
                    Render()->PushToPipe(held);
                if (slot)
                    Render()->PushToPipe(slot);
            });
            answer = Render()->GetTaskState(second);
        }
        EXPECT_EQ(answer, 0);
        DrainWorker(*Render());
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->IsValid());
        if (!heldGone) {
            EXPECT_TRUE(held->IsValid());
            held->Release();
        }
        slot->Release();
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    }
}

// Queued mode switched off while loads wait: they still run at the host's pumps and arrive; a
// direct creation made meanwhile is made at once and does not disturb them.
TEST_F(QueuedGuideHostTest, LoadsQueuedBeforeTheSwitchGoesOffStillArrive) {
    const std::string cube = Cube();
    ZelI::IModel* slots[3] = {};
    std::uint32_t ids[3] = {};
    for (int n = 0; n < 3; ++n) ids[n] = Render()->CreateModelAsyn(cube.c_str(), &slots[n], 0);
    PumpUntil(ids[0], 4);
    Queued(false);
    char answer[8] = {};
    Render()->DoCommand(18, nullptr, 0, answer, 0);
    EXPECT_STREQ(answer, "false");
    ZelI::IModel* direct = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 3);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Render()->RunTaskSync(ids[n], 0), 0) << n;
    for (ZelI::IModel* model : slots) {
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->IsValid());
        model->Release();
    }
    EXPECT_TRUE(direct->IsValid());
    direct->Release();
    Queued(true);
}

// A release queued through the worker (ReleaseObjectAsyn), met by the host's state queries,
// cancels and waits: it runs first in line, the object goes only when it runs, a cancel before
// that keeps it, and the release is answered 9 once it has ended, never 0.
TEST_F(QueuedGuideHostTest, AQueuedReleaseGoesOnlyWhenItRuns) {
    const std::string cube = Cube();
    struct Case {
        const char* what;
        bool loadAhead;  // a load queued before the release
        bool aheadBegun;  // that load handed its first step before the release is queued
        // The host's calls on the release's id; answers whether the release is to run.
        std::function<bool(std::uint32_t)> act;
    };
    const Case cases[] = {
        {"waited for with RunTaskSync", false, false,
         [this](std::uint32_t id) {
             EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
             return true;
         }},
        {"cancelled before a pump took it", true, false,
         [this](std::uint32_t id) {
             EXPECT_EQ(Render()->CancelTask(id, nullptr), -1);
             return false;
         }},
        {"cancelled behind a load a pump took", true, true,
         [this](std::uint32_t id) {
             // The next pump, the worker parked, takes the release into its list behind the
             // load under way.
             Zel::threadmng::GetInstance()->GetThread(0)->WaitForPark(INFINITE);
             EXPECT_EQ(Render()->GetTaskState(id), 1);
             EXPECT_EQ(Render()->CancelTask(id, nullptr), 1);
             return false;
         }},
        {"pumped to its end", true, false,
         [this](std::uint32_t id) {
             int answer = 1;
             while (answer == 1 || (answer >= 3 && answer <= 6))
                 answer = Render()->GetTaskState(id);
             EXPECT_EQ(answer, kNoSuchTask);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before anything is queued: the wait of a synchronous call made behind a queued
        // load ends with the worker handed the load's next step, and a pump made while that step
        // is under way takes nothing, so whether the next pump takes the release would be left
        // to the timing of the worker's thread.
        ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(model, nullptr);
        ZelI::IModel* ahead = nullptr;
        if (c.loadAhead) {
            const std::uint32_t aheadId = Render()->CreateModelAsyn(cube.c_str(), &ahead, 0);
            ASSERT_NE(aheadId, 0u);
            if (c.aheadBegun) {
                ASSERT_EQ(PumpToFirstStep(*Render(), aheadId), 3);
            }
        }
        const std::uint32_t id = Render()->ReleaseObjectAsyn(model);
        ASSERT_NE(id, 0u);
        const bool runs = c.act(id);
        EXPECT_EQ(model->IsValid(), !runs);
        if (runs && c.loadAhead) {
            EXPECT_EQ(ahead, nullptr) << "the release runs first in line";
        }
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(id), kNoSuchTask);
        if (!runs)
            model->Release();
        if (c.loadAhead) {
            ASSERT_NE(ahead, nullptr);
            EXPECT_TRUE(ahead->IsValid());
            ahead->Release();
        }
    }
}

// StopWorker with loads queued, one of them cancelled on its way: the worker's work is run to its
// end before it stops, each finished load in its slot and answered once; until the render window
// is made again the queued calls answer 0 and the others work at once; then loads queue again.
TEST_F(QueuedGuideHostTest, StopWorkerEndsTheQueuedWorkAndAWindowStartsItAgain) {
    const std::string cube = Cube();
    ZelI::IModel* slots[3] = {};
    std::uint32_t ids[3] = {};
    for (int n = 0; n < 3; ++n) {
        ids[n] = Render()->CreateModelAsyn(cube.c_str(), &slots[n], 0);
        ASSERT_NE(ids[n], 0u);
    }
    PumpUntil(ids[0], 4);
    EXPECT_EQ(Render()->CancelTask(ids[1], nullptr), 1);
    ASSERT_EQ(Render()->StopWorker(0), 0);
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr) << "the cancelled load";
    EXPECT_NE(slots[2], nullptr);
    EXPECT_EQ(Render()->GetTaskState(ids[0]), 0);
    EXPECT_EQ(Render()->GetTaskState(ids[0]), kNoSuchTask);
    EXPECT_EQ(Render()->RunTaskSync(ids[2], 0), 0);
    EXPECT_EQ(Render()->GetTaskState(ids[1]), kNoSuchTask);

    ZelI::IModel* later = nullptr;
    EXPECT_EQ(Render()->CreateModelAsyn(cube.c_str(), &later, 0), 0u);
    EXPECT_EQ(Render()->ReleaseObjectAsyn(slots[0]), 0u);
    EXPECT_TRUE(slots[0]->IsValid());
    EXPECT_EQ(slots[0]->Release(), 0);
    ZelI::IModel* direct = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(direct, nullptr);

    EXPECT_TRUE(OpenHostWindow());
    const std::uint32_t again = Render()->CreateModelAsyn(cube.c_str(), &later, 0);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Render()->RunTaskSync(again, 0), 0);
    ASSERT_NE(later, nullptr);
    for (ZelI::IModel* model : {slots[2], direct, later}) {
        EXPECT_TRUE(model->IsValid());
        model->Release();
    }
}

// An actor's requests queued before its queued release: the release runs first in line, as
// priority 2 does, and a request queued at the end then fails (18); one queued first in line
// before it runs before it.
TEST_F(QueuedGuideHostTest, AnActorsRequestsQueuedBeforeItsReleaseFail) {
    WriteActorRecipe();
    struct Case {
        const char* what;
        std::function<std::uint32_t(ZelI::IActor&)> request;
        int answer;  // the request's result
    };
    const Case cases[] = {
        {"a level of detail", [](ZelI::IActor& a) { return a.SetLodAsyn(0.5f, 0); }, 18},
        {"a level of detail first in line", [](ZelI::IActor& a) { return a.SetLodAsyn(0.5f, 2); },
         0},
        {"a material rebuild", [](ZelI::IActor& a) { return a.RebuildMaterialsAsyn(0); }, 18},
        {"a body part",
         [](ZelI::IActor& a) {
             return static_cast<std::uint32_t>(a.SetBodyPartEx(1, "part1.bp3", 0));
         },
         18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = CreateRecipeActor();
        ASSERT_NE(actor, nullptr);
        const std::uint32_t request = c.request(*actor);
        ASSERT_NE(request, 0u);
        ASSERT_NE(request, 0xFFFFFFFFu);
        const std::uint32_t release = Render()->ReleaseObjectAsyn(actor);
        ASSERT_NE(release, 0u);
        EXPECT_EQ(Render()->RunTaskSync(request, 0), c.answer);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(release), kNoSuchTask);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    }
}

// The effect calls with what a host may hand them: no manager, no effect, a name over the limit.
// Each answers and ends as a task of the headers does (a failure code, or 9 once an unload has
// ended), asks the manager nothing it cannot answer, and leaves nothing queued.
TEST_F(QueuedGuideHostTest, EffectCallsWithMissingArgumentsEndCleanly) {
    CountedEffectManager manager;
    const std::string longName(300, 'e');
    struct Case {
        const char* what;
        std::function<std::uint32_t(void** slot)> call;
        int answer;  // the task's result (RunTaskSync), or -2 for nothing queued (task id 0)
        int loads;
        int unloads;
        bool handedOver;
    };
    const Case cases[] = {
        {"a load",
         [&](void** slot) { return Render()->CreateEffectAsyn("flame", slot, &manager, 0); }, 0, 1,
         0, true},
        {"a load without a manager",
         [&](void** slot) { return Render()->CreateEffectAsyn("flame", slot, nullptr, 0); }, 26, 0,
         0, false},
        {"a load of a name over the limit",
         [&](void** slot) {
             return Render()->CreateEffectAsyn(longName.c_str(), slot, &manager, 0);
         },
         -2, 0, 0, false},
        {"an unload", [&](void**) { return Render()->UnloadEffectAsyn(&manager, &manager, 0); }, 0,
         0, 1, false},
        {"a deep unload",
         [&](void**) { return Render()->UnloadEffectDeeplyAsyn(&manager, &manager, 0); }, 0, 0, 1,
         false},
        {"an unload without a manager",
         [&](void**) { return Render()->UnloadEffectAsyn(&manager, nullptr, 0); }, 0, 0, 0, false},
        {"a deep unload without a manager",
         [&](void**) { return Render()->UnloadEffectDeeplyAsyn(&manager, nullptr, 0); }, 0, 0, 0,
         false},
        {"an unload without an effect",
         [&](void**) { return Render()->UnloadEffectAsyn(nullptr, &manager, 0); }, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.loads = manager.unloads = 0;
        void* slot = nullptr;
        const std::uint32_t id = c.call(&slot);
        if (id == 0) {
            EXPECT_EQ(c.answer, -2) << "nothing queued";
        } else {
            EXPECT_EQ(Render()->RunTaskSync(id, 0), c.answer);
        }
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(manager.loads, c.loads);
        EXPECT_EQ(manager.unloads, c.unloads);
        EXPECT_EQ(slot != nullptr, c.handedOver);
    }
}

// A light pipe opened with what a host may hand it besides a light (nothing, a model) while a
// load is under way: the frames go on, the load arrives, and nothing is drawn lit by a light that
// is not there, where a plain pipe draws the same pushes.
TEST_F(QueuedGuideHostTest, ALightPipeWithoutALightDrawsNothingLit) {
    const std::string cube = Cube();
    SetView();
    ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(model, nullptr);
    struct Case {
        const char* what;
        int mode;
        std::intptr_t target;
        bool draws;
    };
    const Case cases[] = {
        {"a plain pipe", 0, 0, true},
        {"a light pipe without a target", 2, 0, false},
        {"a light pipe with a model as its target", 2,
         reinterpret_cast<std::intptr_t>(static_cast<ZelI::IMoveObject*>(model)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        const ULONGLONG before = DrawCalls();
        int answer = 1;
        while (answer != 0 && answer < 10) {
            ModeFrame(c.mode, c.target, [&] {
                Render()->PushToPipe(model);
                if (slot)
                    Render()->PushToPipe(slot);
            });
            answer = Render()->GetTaskState(id);
        }
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(DrawCalls() > before, c.draws);
        ASSERT_NE(slot, nullptr);
        slot->Release();
    }
    model->Release();
}

// A plain pipe given a light as its target: the pieces pushed into it are drawn by that light's
// colours, where a plain pipe without one draws them by the scene's own.
TEST_F(QueuedGuideHostTest, APlainPipesLightTargetLightsWhatItDraws) {
    const std::string cube = Cube();
    SetView();
    ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(model, nullptr);
    ZelI::ILight* light = Render()->CreateLight(1);
    ASSERT_NE(light, nullptr);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    light->SetAmbient(red);
    light->SetDiffuse(red);
    const auto frame = [&](std::intptr_t target) {
        ModeFrame(0, target, [&] { Render()->PushToPipe(model); });
        return FrameSummary(*Window());
    };
    const std::string plain = frame(0);
    EXPECT_NE(frame(reinterpret_cast<std::intptr_t>(static_cast<ZelI::IMoveObject*>(light))),
              plain);
    EXPECT_EQ(frame(0), plain);
    light->Release();
    model->Release();
}

// The host's synchronous calls made in queued mode while a load waits at each of its steps: each
// runs ahead of the load and answers as direct mode would, and the load then arrives whole and
// draws.
TEST_F(QueuedGuideHostTest, SynchronousCallsAtEachStepOfALoadLeaveItWhole) {
    const std::string cube = Cube();
    const std::string library = ZelDemo::DemoNames().litLibrary;
    SetView();
    struct Call {
        const char* what;
        std::function<bool()> call;  // answers as direct mode would
    };
    const Call calls[] = {
        {"CreateModel",
         [&] {
             ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
             const bool made = model && model->IsValid();
             if (model) {
                 EXPECT_EQ(model->Release(), 0);
             }
             return made;
         }},
        {"LoadMaterialLib of the load's library",
         [&] { return Render()->LoadMaterialLib(library.c_str(), 0); }},
    };
    for (const Call& call : calls) {
        for (int state : {3, 4, 5, 6}) {
            SCOPED_TRACE(std::string(call.what) + " at state " + std::to_string(state));
            ZelI::IModel* slot = nullptr;
            const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
            ASSERT_NE(id, 0u);
            const int reached = PumpUntil(id, state);
            EXPECT_TRUE(call.call());
            const int answer = reached == 0 ? 0 : Render()->RunTaskSync(id, 0);
            DrainWorker(*Render());
            EXPECT_EQ(answer, 0) << "reached " << reached;
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(slot->IsValid());
            const ULONGLONG before = DrawCalls();
            PipeFrame([&] { Render()->PushToPipe(slot); });
            EXPECT_GT(DrawCalls(), before);
            slot->Release();
        }
    }
}

// The worker calls given a worker the library does not run, while a load waits on worker 0: each
// answers as the headers say for no such worker and leaves the load to worker 0.
TEST_F(QueuedGuideHostTest, CallsOnAWorkerThatIsNotThereAnswerAndLeaveTheLoad) {
    const std::string cube = Cube();
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
    ASSERT_NE(id, 0u);
    PumpUntil(id, 4);
    for (int worker : {-1, 1, 2, 3, 1000}) {
        SCOPED_TRACE(worker);
        EXPECT_EQ(Render()->StopWorker(worker), -1);
        EXPECT_EQ(Render()->WaitForIOTasks(worker), 0);
        EXPECT_EQ(Render()->GetWorkerTaskCount(worker), 0);
        EXPECT_EQ(Render()->RunTaskSync(id, worker), 0);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 1);
    }
    EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsValid());
    slot->Release();
}

// The queued creations given what a host may hand them: no slot or a name over the limit queue
// nothing (0); an empty name, a folder or a missing file fail the task with the kind's code and
// leave the slot null; each in both modes of the switch.
TEST_F(QueuedGuideHostTest, QueuedCreationsRefuseOrFailWithTheirCodes) {
    const std::string longName(300, 'm');
    const std::string folder = std::filesystem::current_path().string();
    using Creation = std::function<std::uint32_t(const char*, void*)>;
    struct Kind {
        const char* what;
        Creation create;
        int failure;
    };
    const Kind kinds[] = {
        {"a model", [this](const char* n, void* s) { return Render()->CreateModelAsyn(n, s, 0); },
         15},
        {"an actor",
         [this](const char* n, void* s) { return Render()->CreateActorAsyn(n, s, 0, 0); }, 17},
        {"a new actor",
         [this](const char* n, void* s) { return Render()->CreateNewActorAsyn(n, s, 0, 0); }, 17},
    };
    struct Name {
        const char* what;
        std::string name;
        bool slot;
        bool queued;
    };
    const Name names[] = {
        {"no slot", "../resources/models/none.dm3", false, false},
        {"a name over the limit", longName, true, false},
        {"an empty name", "", true, true},
        {"a folder", folder, true, true},
        {"a missing file", "../resources/models/none.act", true, true},
    };
    for (bool queuedMode : {true, false}) {
        Queued(queuedMode);
        for (const Kind& kind : kinds) {
            for (const Name& name : names) {
                SCOPED_TRACE(std::string(kind.what) + ", " + name.what +
                             (queuedMode ? ", queued mode" : ", direct mode"));
                void* slot = reinterpret_cast<void*>(std::intptr_t{1});
                const std::uint32_t id =
                    kind.create(name.name.c_str(), name.slot ? &slot : nullptr);
                EXPECT_EQ(id != 0, name.queued);
                if (id != 0) {
                    EXPECT_EQ(Render()->RunTaskSync(id, 0), kind.failure);
                    EXPECT_EQ(slot, nullptr);
                }
                DrainWorker(*Render());
                EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            }
        }
    }
    Queued(true);
}

// A load cancelled at each step, its slot reused at once for the same load: the second load lands
// in the slot whole, the cancelled one never does, and once the host releases what the slot holds
// the scene and the live actors are as before.
TEST_F(QueuedGuideHostTest, ASlotReusedAfterACancelHoldsOnlyTheSecondLoad) {
    WriteActorRecipe();
    const std::string cube = Cube();
    const std::string actor = (std::filesystem::current_path() / "actor.act").string();
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    constexpr std::int32_t kLiveActors = 4;
    using Creation = std::function<std::uint32_t(void*)>;
    struct Kind {
        const char* what;
        Creation create;
    };
    const Kind kinds[] = {
        {"a model", [&](void* s) { return Render()->CreateModelAsyn(cube.c_str(), s, 0); }},
        {"an actor", [&](void* s) { return Render()->CreateActorAsyn(actor.c_str(), s, 0, 0); }},
        {"a new actor",
         [&](void* s) { return Render()->CreateNewActorAsyn(actor.c_str(), s, 0, 0); }},
    };
    for (const Kind& kind : kinds) {
        for (int state : {1, 3, 4, 5}) {
            SCOPED_TRACE(std::string(kind.what) + " cancelled at state " + std::to_string(state));
            const std::uint32_t actors = monitor->GetResourceCount(kLiveActors);
            ZelI::IObject* slot = nullptr;
            const std::uint32_t first = kind.create(&slot);
            ASSERT_NE(first, 0u);
            if (state > 1) {
                const int reached = PumpUntil(first, state);
                if (reached < state || reached > 6) {
                    // This load has no such step: it has ended, and what it made is the host's.
                    if (slot)
                        slot->Release();
                    continue;
                }
            }
            const int cancel = Render()->CancelTask(first, nullptr);
            EXPECT_TRUE(cancel == -1 || cancel == 1 || cancel == 2) << cancel;
            const std::uint32_t second = kind.create(&slot);
            ASSERT_NE(second, 0u);
            EXPECT_EQ(Render()->RunTaskSync(second, 0), 0);
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetTaskState(first), kNoSuchTask);
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(slot->IsValid());
            slot->Release();
            DrainWorker(*Render());
            EXPECT_EQ(monitor->GetResourceCount(kLiveActors), actors);
        }
    }
}

// The queued-mode switch as a host may word it: only "true" turns it on, every other text (none
// included) turns it off; the query writes the switch's word, and nothing without an output.
TEST_F(QueuedGuideHostTest, OnlyTrueTurnsQueuedModeOn) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{"true", true},  {"false", false}, {nullptr, false}, {"", false},
                          {"TRUE", false}, {"1", false},     {"true ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        Render()->DoCommand(17, c.text, 0, nullptr, 0);
        char answer[8] = {};
        Render()->DoCommand(18, nullptr, 0, answer, 0);
        EXPECT_STREQ(answer, c.on ? "true" : "false");
        Render()->DoCommand(18, nullptr, 0, nullptr, 0);  // no room for the answer: nothing written
    }
    Render()->DoCommand(17, "true", 0, nullptr, 0);
}

// The host frees what it can while a load waits at each of its steps: the only other model of
// the file released and unused resources collected, or every material removed or reloaded. The
// load still arrives and draws as the same model made afterwards in direct mode.
TEST_F(QueuedGuideHostTest, ALoadOutlivesACollectionAtEachOfItsSteps) {
    SetView();
    const auto frame = [this](ZelI::IModel* model) {
        SetBackdrop(0.0f, 0.0f, 0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    };
    struct Call {
        const char* what;
        std::function<void()> call;
    };
    const Call calls[] = {
        {"CollectResources", [this] { Render()->CollectResources(); }},
        {"RemoveAllMaterials", [this] { Render()->RemoveAllMaterials(); }},
        {"ReloadAllMaterials", [this] { Render()->ReloadAllMaterials(); }},
    };
    for (const char* file : {"models/lit_cube.dm3", "models/textured_cube.dm3"}) {
        const std::string name = ZelDemo::HostModelName(file);
        for (const Call& call : calls) {
            for (int state : {3, 4, 5, 6}) {
                SCOPED_TRACE(std::string(file) + ", " + call.what + " at state " +
                             std::to_string(state));
                ZelI::IModel* held = Render()->CreateModel(name.c_str(), 0);
                ASSERT_NE(held, nullptr);
                ZelI::IModel* slot = nullptr;
                const std::uint32_t id = Render()->CreateModelAsyn(name.c_str(), &slot, 0);
                ASSERT_NE(id, 0u);
                const int reached = PumpUntil(id, state);
                held->Release();
                call.call();
                const int answer = reached == 0 ? 0 : Render()->RunTaskSync(id, 0);
                EXPECT_EQ(answer, 0) << "reached " << reached;
                ASSERT_NE(slot, nullptr);
                const std::vector<std::uint32_t> arrived = frame(slot);
                EXPECT_NE(std::count(arrived.begin(), arrived.end(), arrived.front()),
                          static_cast<std::ptrdiff_t>(arrived.size()))
                    << "the model is not in the picture";
                slot->Release();
                Queued(false);
                ZelI::IModel* direct = Render()->CreateModel(name.c_str(), 0);
                Queued(true);
                ASSERT_NE(direct, nullptr);
                EXPECT_EQ(arrived, frame(direct));
                direct->Release();
            }
        }
    }
}

// The queued action and library loads with what a host may hand them: each answers its task id
// (0 when nothing was queued) and ends with the result the headers give.
TEST_F(QueuedGuideHostTest, QueuedActionAndLibraryLoadsEndWithTheirResults) {
    WriteActorRecipe();
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ZelI::IModel* cube = Render()->CreateModel(Cube().c_str(), 0);
    ASSERT_NE(cube, nullptr);
    const std::string library = ZelDemo::DemoNames().litLibrary;
    struct Case {
        const char* what;
        std::function<std::uint32_t()> queue;
        int answer;  // RunTaskSync's answer, or -3 for nothing queued (task id 0)
    };
    const Case cases[] = {
        {"an action", [&] { return Render()->LoadActionAsyn("walk", actor, 0); }, 0},
        {"an unknown action", [&] { return Render()->LoadActionAsyn("none", actor, 0); }, 16},
        {"an action without a name", [&] { return Render()->LoadActionAsyn(nullptr, actor, 0); },
         -3},
        {"an action without a model", [&] { return Render()->LoadActionAsyn("walk", nullptr, 0); },
         16},
        {"an action of a model without a skeleton",
         [&] { return Render()->LoadActionAsyn("walk", cube, 0); }, 16},
        {"a library", [&] { return Render()->QueueNamedTask(library.c_str(), 0, 0, 0); }, 0},
        {"a missing library", [&] { return Render()->QueueNamedTask("no_such.xml", 0, 0, 0); }, 14},
        {"a library without a name", [&] { return Render()->QueueNamedTask(nullptr, 0, 0, 0); },
         -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t id = c.queue();
        EXPECT_EQ(id == 0 ? -3 : Render()->RunTaskSync(id, 0), c.answer);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    }
    cube->Release();
    actor->Release();
}

// A synchronous creation in queued mode goes first in line, as priority 2 does: loads queued
// before it at the end or behind the first are not handed over by its wait and arrive afterwards;
// loads queued first in line before it run first, its wait handing them over.
TEST_F(QueuedGuideHostTest, ASynchronousCreationRunsFirstInLine) {
    const std::string cube = Cube();
    for (int priority : {0, 1, 2}) {
        const bool ranAhead = priority == 2;
        SCOPED_TRACE(priority);
        ZelI::IModel* slots[2] = {};
        for (ZelI::IModel*& slot : slots)
            ASSERT_NE(Render()->CreateModelAsyn(cube.c_str(), &slot, priority), 0u);
        ZelI::IModel* made = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(slots[0] != nullptr, ranAhead);
        EXPECT_EQ(slots[1] != nullptr, ranAhead);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), ranAhead ? 0 : 2);
        DrainWorker(*Render());
        for (ZelI::IModel* model : {slots[0], slots[1], made}) {
            ASSERT_NE(model, nullptr);
            EXPECT_TRUE(model->IsValid());
            model->Release();
        }
    }
}

// A light's pipe whose light the host releases inside the frame, at each point after the pipe
// opened, while a queued load of the pushed model is under way: the frame is drawn to its end,
// and the next frames draw the arrived model in a plain pipe.
TEST_F(QueuedGuideHostTest, ALightReleasedInsideItsPipesFrameLeavesTheFrameWhole) {
    const std::string cube = Cube();
    SetView();
    enum class When { AfterOpen, AfterPush, AfterProcess, AfterDraw };
    for (When when : {When::AfterOpen, When::AfterPush, When::AfterProcess, When::AfterDraw}) {
        SCOPED_TRACE(static_cast<int>(when));
        ZelI::IModel* held = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(held, nullptr);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        PumpUntil(id, 4);
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        const auto releaseAt = [&](When point) {
            if (point == when)
                light->Release();
        };
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        releaseAt(When::AfterOpen);
        Render()->PushToPipe(held);
        releaseAt(When::AfterPush);
        Render()->ProcessCurrentPipe();
        releaseAt(When::AfterProcess);
        Render()->RenderPushedPipes();
        releaseAt(When::AfterDraw);
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
        ASSERT_NE(slot, nullptr);
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(slot); });
        EXPECT_GT(DrawCalls(), before);
        slot->Release();
        held->Release();
    }
}

// The switch goes with its renderer: a host that deletes its renderer mid-load and makes the
// next one finds queued mode off, whatever it was, until it turns it on again; what the old load
// handed over answers as unbound and its release is safe; the next renderer's loads and
// synchronous creations work in either mode.
TEST_F(QueuedGuideHostTest, QueuedModeGoesWithItsRendererAndTheNextOneLoads) {
    const std::string cube = Cube();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        Queued(on);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        PumpUntil(id, 4);
        DeleteRenderer();
        if (slot) {
            EXPECT_FALSE(slot->IsValid());
            slot->Release();
            slot = nullptr;
        }
        ZelI::IRender* next = NextRenderer();
        ASSERT_NE(next, nullptr);
        char answer[8] = {};
        next->DoCommand(18, nullptr, 0, answer, 0);
        EXPECT_STREQ(answer, "false");
        for (bool queued : {false, true}) {
            Queued(queued);
            ZelI::IModel* made = next->CreateModel(cube.c_str(), 0);
            ASSERT_NE(made, nullptr);
            EXPECT_TRUE(made->IsValid());
            const std::uint32_t again = next->CreateModelAsyn(cube.c_str(), &slot, 0);
            ASSERT_NE(again, 0u);
            EXPECT_EQ(next->RunTaskSync(again, 0), 0);
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(slot->IsValid());
            slot->Release();
            made->Release();
        }
    }
    Queued(true);
}

// An actor drawn every frame while a queued part change of it is under way, and released by the
// host at each step of that change (in either mode of the switch): the frames go on, the change
// ends (finished before the release, or failed), leaves no task behind, and the live actors are
// as before.
TEST_F(QueuedGuideHostTest, AnActorReleasedWhileItsPartLoadsAndDrawsLeavesNothing) {
    WriteActorRecipe();
    SetView();
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    constexpr std::int32_t kLiveActors = 4;
    for (bool queuedRelease : {true, false}) {
        for (int state : {1, 3, 4}) {
            SCOPED_TRACE(std::string(queuedRelease ? "queued" : "direct") + " release at state " +
                         std::to_string(state));
            const std::uint32_t actors = monitor->GetResourceCount(kLiveActors);
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr);
            const std::int32_t id = actor->SetBodyPartEx(1, "part1.bp3", 0);
            ASSERT_GT(id, 0);
            int answer = 1;
            while (answer >= 1 && answer < state) {
                PipeFrame([&] { Render()->PushToPipe(actor); });
                answer = Render()->GetTaskState(static_cast<std::uint32_t>(id));
            }
            Queued(queuedRelease);
            EXPECT_EQ(actor->Release(), 0);
            Queued(true);
            for (int frame = 0; frame < 3; ++frame) {
                PipeFrame([] {});
                Render()->GetTaskState(0);
            }
            DrainWorker(*Render());
            const int last = Render()->GetTaskState(static_cast<std::uint32_t>(id));
            // Finished (the change ended before the release ran), failed, or already answered.
            EXPECT_TRUE(last == 0 || last == kNoSuchTask || last == 18) << last;
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(monitor->GetResourceCount(kLiveActors), actors);
        }
    }
}

}  // namespace
}  // namespace ZelTest
