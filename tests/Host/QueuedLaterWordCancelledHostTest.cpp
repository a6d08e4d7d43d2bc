// Of two queued changes of one thing the later holds; cancelled, it gives the word back to the
// earlier one, wherever the queue stood when the host cancelled it. Levels of detail the host asks
// for at once and queued come out alike, whatever the value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

using QueuedLaterWordCancelledTest = QueuedPartFrameTest;

TEST_F(QueuedLaterWordCancelledTest, TheEarlierChangeHoldsOnceTheLaterIsCancelled) {
    // How far the queue stood when the host cancelled the later change: pumps made before (none:
    // still the host's; one or two: taken into the worker's list), or the later one begun.
    constexpr int kLaterBegun = -1;
    for (const bool part : {false, true})
        for (const int pumps : {0, 1, 2, kLaterBegun}) {
            SCOPED_TRACE(std::string(part ? "body part" : "level of detail") + ", pumps " +
                         std::to_string(pumps));
            ZelI::IActor* actor = Dressed(1);
            ASSERT_NE(actor, nullptr);
            actor->RemoveBodyPart(0);
            actor->SetLod(0.0f);
            std::uint32_t first = 0;
            std::uint32_t later = 0;
            if (part) {
                first = static_cast<std::uint32_t>(actor->SetBodyPartEx(0, "other0.bp3", 0));
                later = static_cast<std::uint32_t>(actor->SetBodyPartEx(0, "part0.bp3", 0));
            } else {
                first = actor->SetLodAsyn(0.3f, 0);
                later = actor->SetLodAsyn(0.7f, 0);
            }
            ASSERT_NE(first, 0u);
            ASSERT_NE(later, 0u);
            for (int n = 0; n < pumps; ++n) Render()->GetTaskState(0);
            if (pumps == kLaterBegun)
                RunFirstStep(later);
            const int answer = Render()->CancelTask(later, nullptr);
            DrainWorker(*Render());
            // A cancel of a change already made (3) leaves it the host's.
            const bool laterHolds = answer == 3;
            if (part) {
                EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0),
                          laterHolds ? "part0.bp3" : "other0.bp3")
                    << "cancel answered " << answer;
            } else {
                EXPECT_FLOAT_EQ(actor->GetLod(), laterHolds ? 0.7f : 0.3f)
                    << "cancel answered " << answer;
            }
            if (pumps != kLaterBegun) {
                EXPECT_EQ(Render()->GetTaskState(first), 0);
            }
            actor->Release();
            DrainWorker(*Render());
        }
}

TEST_F(QueuedLaterWordCancelledTest, ALevelOfDetailComesOutAlikeAtOnceAndQueued) {
    const float values[] = {-0.5f, -0.05f, 0.0f, 0.35f, 0.99f, 1.0f, 1.05f, 1.1f, 1.5f, 5.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e10f, -1e10f};
    ZelI::IActor* actor = Dressed(1);
    ASSERT_NE(actor, nullptr);
    for (const float value : values) {
        SCOPED_TRACE(value);
        actor->SetLod(0.2f);
        actor->SetLod(value);
        const float atOnce = actor->GetLod();
        actor->SetLod(0.2f);
        // A value refused at once is refused queued too (nothing queued).
        actor->SetLodAsyn(value, 0);
        DrainWorker(*Render());
        EXPECT_EQ(actor->GetLod(), atOnce);
    }
    actor->Release();
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A long queue, far longer than the lock-step cycles any one task takes, still runs to its end
// when the host stops the worker: the host's last level of detail holds and nothing is left
// behind for a worker that no longer runs.
TEST_F(QueuedLaterWordCancelledTest, AStopRunsALongQueueToItsEnd) {
    ZelI::IActor* actor = Dressed(1);
    ASSERT_NE(actor, nullptr);
    // Each level-of-detail task takes two cycles: the longest wait once ran 100000.
    constexpr int kTasks = 50010;
    for (int n = 0; n < kTasks; ++n)
        ASSERT_NE(actor->SetLodAsyn(n + 1 == kTasks ? 0.7f : 0.3f, 0), 0u);
    EXPECT_EQ(Render()->StopWorker(0), 0);
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    EXPECT_FLOAT_EQ(actor->GetLod(), 0.7f);
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
