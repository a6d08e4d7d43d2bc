// A task the host runs to its end (RunTaskSync) answers for itself alone: when a host callback
// told inside the wait cancels it and queues others of its kind, which may take over the task
// object the cancel gave back, the wait answers the cancelled task as refused and never the
// result of a task queued after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

constexpr std::int32_t kFinished = 0;
constexpr std::int32_t kUnknown = 9;
constexpr std::int32_t kRefused = -1;

// An effect manager that, as its effect is handed over inside a pump, cancels the task the test
// waits for and queues loads of a whole library.
class CancellingEffectManager final : public HostEffectManager {
public:
    void CompleteEffect(void*) override {
        if (!render || target == 0)
            return;
        cancelAnswer = render->CancelTask(target, nullptr);
        for (int n = 0; n < 2; ++n)
            queued.push_back(render->QueueNamedTask("whole_lib.xml", 0, 0, 0));
    }

    ZelI::IRender* render = nullptr;
    std::uint32_t target = 0;
    int cancelAnswer = 0;
    std::vector<std::uint32_t> queued;
};

class QueuedSyncReuseHostTest : public LibraryWindowTest {
protected:
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }
};

TEST_F(QueuedSyncReuseHostTest, AWaitedTaskCancelledInsideTheWaitIsNotAnsweredByItsSuccessor) {
    std::ofstream("whole_lib.xml", std::ios::binary) << "<MaterialLib></MaterialLib>";
    bool cancelledWhileQueued = false;
    // Pumps of the effect before the wait: at one of them the effect hands itself over in the
    // wait's first pump, while the waited task is still queued. The most pumps come first, so
    // that this case meets no idle task of the library's kind but the one the cancel gave back.
    for (int pumps = 11; pumps >= 0; --pumps) {
        SCOPED_TRACE(pumps);
        CancellingEffectManager manager;
        manager.render = Render();
        void* effect = nullptr;
        const std::uint32_t effectId = Render()->CreateEffectAsyn("fx", &effect, &manager, 0);
        ASSERT_NE(effectId, 0u);
        std::int32_t state = 1;
        for (int p = 0; p < pumps && state != kFinished; ++p) {
            state = Render()->GetTaskState(effectId);
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        }
        if (state == kFinished)
            continue;
        const std::uint32_t missing = Render()->QueueNamedTask("no_such_lib.xml", 0, 0, 0);
        ASSERT_NE(missing, 0u);
        manager.target = missing;
        const int answer = Render()->RunTaskSync(missing, 0);
        // A library that is not there never loads, and a cancelled task is not run to its end:
        // the wait is refused.
        EXPECT_EQ(answer, kRefused) << "cancel answered " << manager.cancelAnswer;
        if (manager.cancelAnswer == -1)
            cancelledWhileQueued = true;
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(missing), kUnknown);
        // Each library queued from the callback still answers its own success once.
        for (std::uint32_t id : manager.queued) {
            EXPECT_EQ(Render()->GetTaskState(id), kFinished) << "task " << id;
        }
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    }
    EXPECT_TRUE(cancelledWhileQueued) << "no wait met its task still queued";
}

}  // namespace
}  // namespace ZelTest
