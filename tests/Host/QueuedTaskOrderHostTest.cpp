// The order in which the loading thread runs what a host queued: tasks of one priority run in
// the order the host queued them, urgent ones (2) ahead of everything and "next" ones (1) right
// behind the task at the head, so the last request of a kind is the one that holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IModel.h"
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
        {2, 0.7f},  // ahead of everything; the head's 0.1 runs last but was asked for first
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

// An urgent task (2) runs first, ahead of one queued before it with any other priority: a
// priority other than 1 and 2 queues at the end, whatever its value.
TEST_F(QueuedTaskOrderHostTest, AnUrgentTaskRunsAheadOfEveryOtherPriority) {
    for (const int other : {0, 3, 7, -1}) {
        ZelI::IModel* earlier = nullptr;
        ZelI::IModel* urgent = nullptr;
        ASSERT_NE(Render()->CreateModelAsyn(kTexturedCube, &earlier, other), 0u);
        ASSERT_NE(Render()->CreateModelAsyn(kTexturedCube, &urgent, 2), 0u);
        // One pump at a time, each after the loading thread's step.
        Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
        for (int round = 0; round < 100000 && !earlier && !urgent; ++round) {
            Render()->GetTaskState(0);
            ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
        }
        EXPECT_NE(urgent, nullptr) << "priority " << other;
        EXPECT_EQ(earlier, nullptr) << "priority " << other;
        DrainWorker(*Render());
        for (ZelI::IModel* model : {earlier, urgent})
            if (model)
                model->Release();
    }
}

// Of the levels of detail the host queues, the one it asked for last holds, whatever the
// priorities made the loading thread run first and however often the host pumped in between; a
// level set at once holds over those queued before it, and yields to those queued after it.
TEST_F(QueuedTaskOrderHostTest, TheLevelOfDetailAskedForLastHolds) {
    WriteActorRecipe();
    struct Case {
        const char* name;
        std::int32_t firstPriority;
        std::int32_t secondPriority;
        bool pumpBetween;   // one pump cycle between the two requests
        bool setNowAfter;   // SetLod(0.5) after both requests
        float lodAfter;
    };
    const Case cases[] = {
        {"later urgent", 0, 2, false, false, 0.7f},
        {"later next", 0, 1, false, false, 0.7f},
        {"later at the end", 2, 0, false, false, 0.7f},
        {"later urgent after a pump", 0, 2, true, false, 0.7f},
        {"later next after a pump", 0, 1, true, false, 0.7f},
        {"set at once after both", 0, 2, false, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr);
        actor->SetLod(0.0f);
        // A task ahead of both, so that priorities 1 and 2 have a head to go behind or before.
        ASSERT_NE(actor->SetLodAsyn(0.2f, 0), 0u);
        ASSERT_NE(actor->SetLodAsyn(0.3f, c.firstPriority), 0u);
        if (c.pumpBetween)
            Render()->GetTaskState(0);
        ASSERT_NE(actor->SetLodAsyn(0.7f, c.secondPriority), 0u);
        if (c.setNowAfter)
            actor->SetLod(0.5f);
        DrainWorker(*Render());
        EXPECT_FLOAT_EQ(actor->GetLod(), c.lodAfter);
        actor->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
