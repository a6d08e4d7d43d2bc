// Cancels as the host meets them around its waits and counts. A task the host runs to its end
// (RunTaskSync) answers for itself alone: when a host callback told inside the wait cancels it and
// queues others of its kind, which may take over the task object the cancel gave back, the wait
// answers the cancelled task as refused and never the result of a task queued after it. A cancel
// of a finished task is work still to do until its cancel step has run: the task counts and
// answers 29, from outside a pump and from inside one alike, and a stop runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

constexpr std::int32_t kUnknown = 9;
constexpr std::int32_t kRefused = -1;
constexpr std::int32_t kCancelling = 29;

class QueuedCancelAnswersHostTest : public LibraryWindowTest {
protected:
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }
};

TEST_F(QueuedCancelAnswersHostTest, AWaitedTaskCancelledInsideTheWaitIsNotAnsweredByItsSuccessor) {
    std::ofstream("whole_lib.xml", std::ios::binary) << "<MaterialLib></MaterialLib>";
    bool cancelledWhileQueued = false;
    // Pumps of the effect before the wait: at one of them the effect hands itself over in the
    // wait's first pump, while the waited task is still queued. The most pumps come first, so
    // that this case meets no idle task of the library's kind but the one the cancel gave back.
    for (int pumps = 11; pumps >= 0; --pumps) {
        SCOPED_TRACE(pumps);
        CompletingEffectManager manager;
        // As the effect is handed over inside a pump: cancel the waited task and queue loads of a
        // whole library, which may take over the task object the cancel gave back.
        std::uint32_t target = 0;
        int cancelAnswer = 0;
        std::vector<std::uint32_t> queued;
        manager.onComplete = [&] {
            if (target == 0)
                return;
            cancelAnswer = Render()->CancelTask(target, nullptr);
            for (int n = 0; n < 2; ++n)
                queued.push_back(Render()->QueueNamedTask("whole_lib.xml", 0, 0, 0));
        };
        void* effect = nullptr;
        const std::uint32_t effectId = Render()->CreateEffectAsyn("fx", &effect, &manager, 0);
        ASSERT_NE(effectId, 0u);
        std::int32_t state = 1;
        for (int p = 0; p < pumps && state != kTaskFinished; ++p) {
            state = Render()->GetTaskState(effectId);
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        }
        if (state == kTaskFinished)
            continue;
        const std::uint32_t missing = Render()->QueueNamedTask("no_such_lib.xml", 0, 0, 0);
        ASSERT_NE(missing, 0u);
        target = missing;
        const int answer = Render()->RunTaskSync(missing, 0);
        // A library that is not there never loads, and a cancelled task is not run to its end:
        // the wait is refused.
        EXPECT_EQ(answer, kRefused) << "cancel answered " << cancelAnswer;
        if (cancelAnswer == -1)
            cancelledWhileQueued = true;
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(missing), kUnknown);
        // Each library queued from the callback still answers its own success once.
        for (std::uint32_t id : queued) {
            EXPECT_EQ(Render()->GetTaskState(id), kTaskFinished) << "task " << id;
        }
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    }
    EXPECT_TRUE(cancelledWhileQueued) << "no wait met its task still queued";
}

TEST_F(QueuedCancelAnswersHostTest, ACancelOfAFinishedTaskCountsAndAnswersUntilItsStepHasRun) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    enum class Where { Outside, InsideAPump, BeforeAStop };
    struct Case {
        const char* what;
        Where where;
        int stateAfter;  // GetTaskState right after the cancel (after the stop)
    };
    // The stop comes last: the worker takes no task after it.
    const Case cases[] = {
        {"outside a pump", Where::Outside, kCancelling},
        {"inside a pump", Where::InsideAPump, kCancelling},
        {"before a stop, which runs it", Where::BeforeAStop, kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        for (int round = 0; round < 100000 && !slot; ++round) {
            Render()->GetTaskState(0);  // collects nothing
            Render()->WaitForIOTasks(0);
        }
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(Render()->GetWorkerTaskCount(0), 0);
        int cancel = 0;
        int count = -1;
        int state = -1;
        const auto ask = [&] {
            cancel = Render()->CancelTask(id, nullptr);
            count = Render()->GetWorkerTaskCount(0);
            if (c.where == Where::BeforeAStop) {
                EXPECT_EQ(Render()->StopWorker(0), 0);
            }
            state = Render()->GetTaskState(id);
        };
        if (c.where == Where::InsideAPump) {
            CompletingEffectManager manager;
            manager.onComplete = ask;
            void* effect = nullptr;
            ASSERT_NE(Render()->CreateEffectAsyn("fx", &effect, &manager, 0), 0u);
            DrainWorker(*Render());
            EXPECT_EQ(effect, &manager);
        } else {
            ask();
        }
        EXPECT_EQ(cancel, 3);
        EXPECT_EQ(count, 1) << "the cancel step still to run";
        EXPECT_EQ(state, c.stateAfter);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
        EXPECT_EQ(Render()->CancelTask(id, nullptr), -1) << "once its cancel has run";
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_TRUE(slot->IsValid()) << "a finished load's model stays the host's";
        slot->Release();
    }
}

}  // namespace
}  // namespace ZelTest
