// Task objects and ids the queue reuses, as a host meets them: a task dropped while it waits
// behind the head gives its object back at once, and the next request of its kind may take it.
// The dropped task's id then names nothing (its state, a cancel and a wait of it answer as for no
// task), never the request that took its object; its slot is never written; the new request runs
// to its own end. The same from a completion the host is told of inside a pump, and with the
// worker stopped between.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Core/QueueMode.h"
#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/LibraryWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// Releases what the slots hold and empties them.
template <class Object, std::size_t N>
void ReleaseEach(Object* (&slots)[N]) {
    for (Object*& object : slots) {
        if (object)
            object->Release();
        object = nullptr;
    }
}

class QueuedRecycledTaskHostTest : public LibraryWindowTest {
protected:
    static constexpr int kUnknown = 9;
    static constexpr int kRefused = -1;
    static constexpr int kNoTask = -2;

    std::size_t Entities() { return G()->GetSceneManager()->GetEntityCount(); }
    // The stale id answers as no task, whatever took its object.
    void ExpectStale(std::uint32_t id) {
        EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
        EXPECT_EQ(Render()->CancelTask(id, nullptr), kRefused);
        EXPECT_EQ(Render()->RunTaskSync(id, 0), kNoTask);
    }
};

TEST_F(QueuedRecycledTaskHostTest, ALoadTakingADroppedLoadsObjectAnswersForItselfAlone) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    for (int queued = 0; queued < 2; ++queued) {
        for (int priority = 0; priority < 3; ++priority) {
            SCOPED_TRACE("priority " + std::to_string(priority) + (queued ? ", queued" : ""));
            Zel::SetQueueMode(queued);
            const std::size_t before = Entities();
            ZelI::IModel* head = nullptr;
            ZelI::IModel* dropped = nullptr;
            ZelI::IModel* taker = nullptr;
            const std::uint32_t headId = Render()->CreateModelAsyn(cube.c_str(), &head, 0);
            const std::uint32_t droppedId = Render()->CreateModelAsyn(cube.c_str(), &dropped, 0);
            ASSERT_EQ(PumpToFirstStep(*Render(), headId), 3);
            ASSERT_EQ(Render()->GetTaskState(droppedId), 1);
            EXPECT_EQ(Render()->CancelTask(droppedId, nullptr), 1);
            const std::uint32_t takerId = Render()->CreateModelAsyn(cube.c_str(), &taker, priority);
            ASSERT_NE(takerId, 0u);
            ExpectStale(droppedId);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 2);
            EXPECT_EQ(Render()->RunTaskSync(takerId, 0), 0);
            EXPECT_EQ(Render()->RunTaskSync(headId, 0), 0);
            ExpectStale(droppedId);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(dropped, nullptr);
            ASSERT_NE(taker, nullptr);
            ASSERT_NE(head, nullptr);
            EXPECT_EQ(Entities(), before + 2);
            taker->Release();
            head->Release();
            DrainWorker(*Render());
            EXPECT_EQ(Entities(), before);
        }
    }
}

// From the completion of an effect (inside a pump): the request next in line cancelled, a new one
// of its kind queued that may take its object, the old id asked for; then the worker drained or
// stopped. The cancelled request is gone at once and does nothing; the new one does its work.
TEST_F(QueuedRecycledTaskHostTest,
       ACompletionThatDropsTheNextRequestAndQueuesAnotherLeavesEachItsOwn) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    WriteActorRecipe();
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    // Each kind queues a request (which: 0 the one cancelled, 1 the one queued in its place, 2
    // one queued behind both) and tells whether it did its work once everything has run.
    struct Kind {
        const char* what;
        std::function<std::uint32_t(int which)> queue;
        std::function<bool(int which)> done;
        std::function<void()> release;
    };
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ZelI::IModel* models[3] = {};
    ZelI::IActor* actors[3] = {};
    const float levels[3] = {0.3f, 0.7f, 0.5f};
    const Kind kinds[] = {
        {"model load",
         [&](int which) { return Render()->CreateModelAsyn(cube.c_str(), &models[which], 0); },
         [&](int which) { return models[which] != nullptr; }, [&] { ReleaseEach(models); }},
        {"actor load",
         [&](int which) {
             return Render()->CreateActorAsyn(actorFile.c_str(), &actors[which], 0, 0);
         },
         [&](int which) { return actors[which] != nullptr; }, [&] { ReleaseEach(actors); }},
        // The one queued in the completion is the host's last word: its level holds.
        {"level of detail", [&](int which) { return actor->SetLodAsyn(levels[which], 0); },
         [&](int which) { return which == 1 && actor->GetLod() == levels[1]; }, [] {}},
    };
    for (const Kind& k : kinds) {
        for (int stop = 0; stop < 2; ++stop) {
            SCOPED_TRACE(std::string(k.what) + (stop ? ", stopped after" : ", drained"));
            CompletingEffectManager manager;
            std::uint32_t ids[3] = {};
            int cancel = 0, state = 0, again = 0, wait = 0, count = -1;
            manager.onComplete = [&] {
                cancel = Render()->CancelTask(ids[0], nullptr);
                ids[1] = k.queue(1);
                state = Render()->GetTaskState(ids[0]);
                again = Render()->CancelTask(ids[0], nullptr);
                wait = Render()->RunTaskSync(ids[0], 0);
                count = Render()->GetWorkerTaskCount(0);
            };
            void* effect = nullptr;
            ASSERT_NE(Render()->CreateEffectAsyn("fx", &effect, &manager, 0), 0u);
            ids[0] = k.queue(0);
            ids[2] = k.queue(2);
            if (stop)
                EXPECT_EQ(Render()->StopWorker(0), 0);
            else
                DrainWorker(*Render());
            EXPECT_EQ(cancel, 1);
            EXPECT_EQ(state, kUnknown);
            EXPECT_EQ(again, kRefused);
            EXPECT_EQ(wait, kNoTask);
            EXPECT_EQ(count, 3) << "the effect completing, the new request and the one behind";
            ASSERT_NE(ids[1], 0u);
            EXPECT_FALSE(k.done(0));
            EXPECT_TRUE(k.done(1));
            ExpectStale(ids[0]);
            EXPECT_EQ(Render()->GetTaskState(ids[1]), 0);
            EXPECT_EQ(Render()->GetTaskState(ids[2]), 0);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            k.release();
            if (stop) {
                ZelI::RenderWindowParams params;
                params.width = 64;
                params.height = 48;
                ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
            }
            DrainWorker(*Render());
        }
    }
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
