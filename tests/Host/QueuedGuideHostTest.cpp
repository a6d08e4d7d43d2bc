// A host written from the queued-mode section of the README and the interface headers alone:
// queued mode switched on as the README shows (DoCommand 17), loads queued and waited for by the
// means the headers give (GetTaskState, RunTaskSync, GetWorkerTaskCount), cancels made at each
// place a task can wait. Each answer is the one the headers document, and a cancelled load hands
// the host nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"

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
    // Pumps (each state query pumps once) until the task answers at least state.
    int PumpUntil(std::uint32_t id, int state) {
        int answer = 0;
        for (int round = 0; round < 1000000; ++round) {
            answer = Render()->GetTaskState(id);
            if (answer >= state && answer <= 6)
                break;
        }
        return answer;
    }
};

// Four model loads queued one behind the other; the host cancels one of them where it waits. A
// load the pump has not taken yet is dropped at once (-1), one the pump has taken but not begun
// is dropped before it begins (1), a begun one ends its step and hands nothing over (2), a
// finished one keeps what it handed over (3, then 4 for a second cancel). The cancelled load
// never reaches its slot unless it had finished, and nothing is left queued.
TEST_F(QueuedGuideHostTest, ACancelAnswersWhereTheTaskWaitsAndHandsNothingOver) {
    const std::string cube = Cube();
    struct Case {
        const char* where;
        std::function<void(const std::vector<std::uint32_t>&)> before;  // runs before the cancel
        int cancelled;                 // which of the four loads the host cancels
        std::vector<int> answers;      // CancelTask's answers to one cancel, then a second
        bool handedOver;               // the cancelled load's slot holds its model
    };
    const Case cases[] = {
        {"first, not yet taken by a pump", [](const auto&) {}, 0, {-1, -1}, false},
        {"last, not yet taken by a pump", [](const auto&) {}, 3, {-1, -1}, false},
        {"last, taken by a pump, behind the others",
         [this](const auto&) { Render()->GetTaskState(0); }, 3, {1, 4}, false},
        {"second, taken by a pump, behind the first",
         [this](const auto&) { Render()->GetTaskState(0); }, 1, {1, 4}, false},
        {"first, begun", [this](const auto& ids) { PumpUntil(ids[0], 3); }, 0, {2, 4}, false},
        {"first, loading its libraries", [this](const auto& ids) { PumpUntil(ids[0], 5); }, 0,
         {2, 4}, false},
        {"first, finished and not yet asked for",
         [this](const auto&) { DrainWorker(*Render()); },
         0, {3, 4}, true},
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
        const char* name;         // the model queued (null: none)
        std::function<void(std::uint32_t)> before;  // runs on the queued task's id
        int worker;
        int answer;
        bool handedOver;     // the slot holds the model afterwards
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

}  // namespace
}  // namespace ZelTest
