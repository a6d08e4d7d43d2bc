// A queued material rebuild of an actor while the host keeps drawing it, for ThreadSanitizer: the
// host draws a frame of the actor during each step the worker runs for the task, so whatever the
// task changes of the actor's pieces, render lists or body texture must be changed on the host's
// thread (or under a lock both sides take), never in the worker's step beside the frame.
#include <gtest/gtest.h>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

class ActorRebuildThreadTest : public ActorFrameFixture {};

TEST_F(ActorRebuildThreadTest, AQueuedMaterialRebuildLeavesTheFrameToTheHostsThread) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const auto push = [&] { Render()->PushToPipe(actor); };
    PipeFrame(push);
    DrainWorker(*Render());
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);

    const std::uint32_t id = actor->RebuildMaterialsAsyn(0);
    ASSERT_NE(id, 0u);
    int state = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // Each pump that finds the worker parked hands it the task's next step; the frame is
        // drawn while that step runs.
        ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
        state = Render()->GetTaskState(id);
        PipeFrame(push);
        if (state == 7 || state == 9)
            break;
    }
    // Done: collected by this query (7), or by a pump of the frame before it (9).
    EXPECT_TRUE(state == 7 || state == 9) << state;
    DrainWorker(*Render());
    PipeFrame(push);
    EXPECT_GT(DrawCalls(), 0u);
}

}  // namespace
}  // namespace ZelTest
