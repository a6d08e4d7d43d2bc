// The order in which the loading thread runs what a host queued: tasks of one priority run in
// the order the host queued them, urgent ones (2) ahead of everything and "next" ones (1) right
// behind the task at the head, so the last request of a kind is the one that holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "Interface/IActor.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class QueuedTaskOrderHostTest : public OpenWindowTest {
protected:
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
};

TEST_F(QueuedTaskOrderHostTest, TasksOfOnePriorityRunInTheOrderTheHostQueuedThem) {
    WriteActorRecipe();
    struct Case {
        std::int32_t priority;
        float lodAfter;  // the level the last task to run sets
    };
    const Case cases[] = {
        {0, 0.7f},  // all in the order queued
        {1, 0.7f},  // behind the head (0.1), in the order queued
        {2, 0.1f},  // ahead of everything, in the order queued; the head's 0.1 runs last
    };
    for (const Case& c : cases) {
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr);
        actor->SetLod(0.0f);
        ASSERT_NE(actor->SetLodAsyn(0.1f, 0), 0u);
        ASSERT_NE(actor->SetLodAsyn(0.3f, c.priority), 0u);
        ASSERT_NE(actor->SetLodAsyn(0.7f, c.priority), 0u);
        DrainWorker(*Render());
        EXPECT_FLOAT_EQ(actor->GetLod(), c.lodAfter) << "priority " << c.priority;
        actor->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
