// A cancel at each state a queued load can be in, and what the host asks next: the task's state,
// the worker's count, a wait for it, a second cancel, the load's slot, a new load into the same
// slot and a stop of the worker. Every answer is the one the header gives for that state, in
// direct and in queued mode alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/HostEffectManager.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/LibraryWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

constexpr std::int32_t kUnknown = 9;
constexpr std::int32_t kCancelling = 29;
constexpr int kRefused = -1;
constexpr int kNoTask = -2;
constexpr int kStepOrCancelling = -100;

class QueuedCancelEveryStateHostTest : public LibraryWindowTest {
protected:
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }
};

enum class At {
    NotPumped,      // queued, no pump has taken it yet
    BehindTheHead,  // taken into the worker's list, waiting behind a load under way
    HeadNotBegun,   // first in the worker's list, its first step not handed out
    Begun,          // its first step handed to the worker
    Finished,       // ended and succeeded, its answer not yet asked for
    Answered,       // ended and answered: a stale id
    Unknown,        // an id never handed out
};

struct Case {
    const char* what;
    At at;
    int cancel;        // the first cancel's answer
    int again;         // a second cancel, right after
    int stateAfter;    // GetTaskState right after the second cancel (it pumps once); kStepOrCancelling:
                       // the step it was in, or 29 once that step has ended
    int waitAfter;     // RunTaskSync of the id then
    bool slotFilled;   // the load's slot once everything has run
};

TEST_F(QueuedCancelEveryStateHostTest, ACancelAtEachStateAnswersAsTheHeaderSays) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    const Case cases[] = {
        {"not yet pumped", At::NotPumped, -1, -1, kUnknown, kNoTask, false},
        {"behind the head", At::BehindTheHead, 1, -1, kUnknown, kNoTask, false},
        {"first in line, not begun", At::HeadNotBegun, 1, 4, kUnknown, kNoTask, false},
        {"begun", At::Begun, 2, 4, kStepOrCancelling, kRefused, false},
        {"finished", At::Finished, 3, 4, kCancelling, kRefused, true},
        {"answered", At::Answered, -1, -1, kUnknown, kNoTask, true},
        {"unknown", At::Unknown, -1, -1, kUnknown, kNoTask, false},
    };
    for (int queued = 0; queued < 2; ++queued) {
        Zel::SetQueueMode(queued);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued mode" : ", direct mode"));
            ZelI::IModel* head = nullptr;
            ZelI::IModel* slot = nullptr;
            std::uint32_t headId = 0;
            std::uint32_t id = 0xFFFFFF00u;
            switch (c.at) {
            case At::NotPumped:
                id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                break;
            case At::BehindTheHead:
                headId = Render()->CreateModelAsyn(cube.c_str(), &head, 0);
                id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                ASSERT_EQ(PumpToFirstStep(*Render(), headId), 3);
                ASSERT_EQ(Render()->GetTaskState(id), 1);
                break;
            case At::HeadNotBegun:
                id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                PumpToBeforeFirstStep(*Render(), Worker(), id);
                break;
            case At::Begun:
                id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                ASSERT_EQ(PumpToFirstStep(*Render(), id), 3);
                break;
            case At::Finished:
            case At::Answered:
                id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                for (int round = 0; round < 100000 && !slot; ++round) {
                    Render()->GetTaskState(0);  // collects nothing
                    Render()->WaitForIOTasks(0);
                }
                ASSERT_NE(slot, nullptr);
                if (c.at == At::Answered) {
                    ASSERT_EQ(Render()->GetTaskState(id), kTaskFinished);
                }
                break;
            case At::Unknown:
                break;
            }
            ASSERT_NE(id, 0u);
            const int before = Render()->GetWorkerTaskCount(0);
            EXPECT_EQ(Render()->CancelTask(id, nullptr), c.cancel);
            EXPECT_EQ(Render()->CancelTask(id, nullptr), c.again) << "a second cancel";
            if (c.at == At::NotPumped || c.at == At::BehindTheHead) {
                EXPECT_EQ(Render()->GetWorkerTaskCount(0), before - 1) << "dropped at once";
            }
            const int state = Render()->GetTaskState(id);
            if (c.stateAfter == kStepOrCancelling) {
                EXPECT_TRUE((state >= 3 && state <= 6) || state == kCancelling) << state;
            } else {
                EXPECT_EQ(state, c.stateAfter);
            }
            EXPECT_EQ(Render()->RunTaskSync(id, 0), c.waitAfter);
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
            EXPECT_EQ(Render()->CancelTask(id, nullptr), kRefused) << "once everything ran";
            EXPECT_EQ(Render()->RunTaskSync(id, 0), kNoTask) << "once everything ran";
            EXPECT_EQ(slot != nullptr, c.slotFilled);
            if (headId != 0) {
                ASSERT_NE(head, nullptr) << "the head runs to its end";
                head->Release();
            }
            if (slot) {
                EXPECT_TRUE(slot->IsValid());
                slot->Release();
                slot = nullptr;
            }
            // A new load into the same slot after the cancel gets a fresh id and fills it.
            const std::uint32_t next = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
            ASSERT_NE(next, 0u);
            EXPECT_NE(next, id);
            EXPECT_EQ(Render()->RunTaskSync(next, 0), 0);
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(slot->IsValid());
            slot->Release();
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        }
    }
}

// Of two queued changes of one thing (an actor's level of detail, a slot's part), a cancel
// withdraws the one it names: the other holds, whatever the cancel met (not yet pumped, waiting
// behind the head, begun) and whichever priorities the two were queued at.
TEST_F(QueuedCancelEveryStateHostTest, ACancelledChangeLeavesTheOtherQueuedChangeToHold) {
    WriteActorRecipe();
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("other0.bp3"));
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("third0.bp3"));
    enum class Pump { None, HeadBegun };
    struct Case {
        const char* what;
        int firstPriority;
        int secondPriority;
        Pump pump;          // what the host pumped before the cancel
        bool cancelSecond;  // else the first is cancelled
    };
    const Case cases[] = {
        {"the later, not yet pumped", 0, 0, Pump::None, true},
        {"the later, behind the begun earlier", 0, 0, Pump::HeadBegun, true},
        {"the later, urgent, not yet pumped", 0, 2, Pump::None, true},
        {"the later, urgent, begun", 0, 2, Pump::HeadBegun, true},
        {"the later, right behind the head", 0, 1, Pump::HeadBegun, true},
        {"the earlier, not yet pumped", 0, 0, Pump::None, false},
        {"the earlier, begun", 0, 0, Pump::HeadBegun, false},
        {"the earlier, urgent, not yet pumped", 2, 0, Pump::None, false},
        {"the earlier, urgent, begun", 2, 0, Pump::HeadBegun, false},
    };
    // Each kind queues the first and the second change, and reads which holds (0: none, 1: the
    // first, 2: the second).
    struct Kind {
        const char* what;
        std::function<std::uint32_t(ZelI::IActor&, int which, int priority)> queue;
        std::function<int(ZelI::IActor&)> holds;
    };
    const Kind kinds[] = {
        {"level",
         [](ZelI::IActor& a, int which, int priority) {
             return a.SetLodAsyn(which == 1 ? 0.3f : 0.7f, priority);
         },
         [](ZelI::IActor& a) { return a.GetLod() == 0.3f ? 1 : a.GetLod() == 0.7f ? 2 : 0; }},
        {"part",
         [](ZelI::IActor& a, int which, int priority) {
             const std::int32_t id =
                 a.SetBodyPartEx(0, which == 1 ? "other0.bp3" : "third0.bp3", priority);
             return id > 0 ? std::uint32_t(id) : 0u;
         },
         [](ZelI::IActor& a) {
             const std::string worn = Zel::UnwrapInterface<Zel::Actor>(&a)->GetBodyPartName(0);
             return worn == "other0.bp3" ? 1 : worn == "third0.bp3" ? 2 : 0;
         }},
    };
    for (int queued = 0; queued < 2; ++queued) {
        for (const Kind& k : kinds) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(k.what) + ", " + c.what +
                             (queued ? ", queued mode" : ", direct mode"));
                Zel::SetQueueMode(0);
                ZelI::IActor* actor = CreateRecipeActor();
                Zel::SetQueueMode(queued);
                ASSERT_NE(actor, nullptr);
                actor->SetLod(0.0f);
                const std::uint32_t first = k.queue(*actor, 1, c.firstPriority);
                const std::uint32_t second = k.queue(*actor, 2, c.secondPriority);
                ASSERT_NE(first, 0u);
                ASSERT_NE(second, 0u);
                if (c.pump == Pump::HeadBegun) {
                    ASSERT_EQ(PumpToFirstStep(*Render(), c.firstPriority >= c.secondPriority
                                                             ? first
                                                             : second),
                              3);
                }
                const int answer = Render()->CancelTask(c.cancelSecond ? second : first, nullptr);
                EXPECT_NE(answer, 3) << "cancelled before it ended";
                DrainWorker(*Render());
                EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
                EXPECT_EQ(k.holds(*actor), c.cancelSecond ? 1 : 2) << "cancel answered " << answer;
                actor->Release();
                DrainWorker(*Render());
            }
        }
    }
}

// Loads queued at every priority, some cancelled while the first runs, then the worker stopped:
// the stop runs the loads left to their ends into their slots, the cancelled ones fill nothing,
// and afterwards no id names a task, nothing counts and nothing more is queued; what a load
// handed over stays the host's.
TEST_F(QueuedCancelEveryStateHostTest, CancelsThenAStopLeaveTheRestRunAndNothingQueued) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    constexpr int kLoads = 4;
    const int priorities[kLoads] = {0, 0, 1, 2};  // the last is first in line, and begins
    struct Case {
        const char* what;
        std::vector<int> cancelled;  // of the loads, by their place in priorities
        bool headBegun = true;       // else the loads wait in the list, none begun
    };
    const Case cases[] = {
        {"none", {}},
        {"a plain one waiting", {1}},
        {"the one right behind the head", {2}},
        {"the begun head", {3}},
        {"all, the head last", {0, 1, 2, 3}},
        {"the head, not begun", {3}, false},
        {"all, none begun", {3, 2, 1, 0}, false},
    };
    for (int queued = 0; queued < 2; ++queued) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued mode" : ", direct mode"));
            Zel::SetQueueMode(queued);
            ZelI::IModel* slots[kLoads] = {};
            std::uint32_t ids[kLoads] = {};
            for (int n = 0; n < kLoads; ++n) {
                ids[n] = Render()->CreateModelAsyn(cube.c_str(), &slots[n], priorities[n]);
                ASSERT_NE(ids[n], 0u);
            }
            if (c.headBegun) {
                ASSERT_EQ(PumpToFirstStep(*Render(), ids[3]), 3);
            } else {
                PumpToBeforeFirstStep(*Render(), Worker(), ids[3]);
            }
            for (int n : c.cancelled) {
                const int answer = Render()->CancelTask(ids[n], nullptr);
                EXPECT_EQ(answer, c.headBegun && n == 3 ? 2 : 1) << "load " << n;
            }
            ASSERT_EQ(Render()->StopWorker(0), 0);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            for (int n = 0; n < kLoads; ++n) {
                const bool dropped =
                    std::find(c.cancelled.begin(), c.cancelled.end(), n) != c.cancelled.end();
                EXPECT_EQ(slots[n] == nullptr, dropped) << "load " << n;
                EXPECT_EQ(Render()->GetTaskState(ids[n]), dropped ? kUnknown : kTaskFinished)
                    << "load " << n;
                EXPECT_EQ(Render()->CancelTask(ids[n], nullptr), kRefused) << "load " << n;
                EXPECT_EQ(Render()->RunTaskSync(ids[n], 0), kNoTask) << "load " << n;
            }
            ZelI::IModel* late = nullptr;
            EXPECT_EQ(Render()->CreateModelAsyn(cube.c_str(), &late, 0), 0u);
            for (int n = 0; n < kLoads; ++n) {
                if (!slots[n])
                    continue;
                EXPECT_EQ(Render()->ReleaseObjectAsyn(slots[n]), 0u) << "load " << n;
                EXPECT_TRUE(slots[n]->IsValid()) << "load " << n;
                slots[n]->Release();
            }
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(late, nullptr);
            ASSERT_TRUE(OpenHostWindow());  // starts the worker again
        }
    }
}

// A queued release cancelled at each state, with a model load queued before it: a release
// cancelled before it ran leaves the object the host's and bound; one that ran has released it.
// The release answers 9 once it has ended, never 0, and a wait for it answers as the header says.
TEST_F(QueuedCancelEveryStateHostTest, ACancelledReleaseLeavesTheObjectAsTheCancelFoundIt) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    enum class At { NotPumped, BehindTheHead, HeadNotBegun, Ended };
    struct Case {
        const char* what;
        At at;
        int cancel;  // 0: 1 or -1, as the pump that answered 1 took the release or not yet
        bool released;
    };
    const Case cases[] = {
        {"not yet pumped", At::NotPumped, -1, false},
        {"behind a begun load", At::BehindTheHead, 0, false},
        {"first in line, not begun", At::HeadNotBegun, 1, false},
        {"ended", At::Ended, -1, true},
    };
    for (int queued = 0; queued < 2; ++queued) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued mode" : ", direct mode"));
            Zel::SetQueueMode(queued);
            const std::size_t before = G()->GetSceneManager()->GetEntityCount();
            ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
            ASSERT_NE(model, nullptr);
            ZelI::IModel* head = nullptr;
            std::uint32_t headId = 0;
            std::uint32_t id = 0;
            switch (c.at) {
            case At::NotPumped:
                id = Render()->ReleaseObjectAsyn(model);
                break;
            case At::BehindTheHead:
                headId = Render()->CreateModelAsyn(cube.c_str(), &head, 0);
                ASSERT_EQ(PumpToFirstStep(*Render(), headId), 3);
                id = Render()->ReleaseObjectAsyn(model);
                ASSERT_EQ(Render()->GetTaskState(id), 1);
                break;
            case At::HeadNotBegun:
                id = Render()->ReleaseObjectAsyn(model);
                PumpToBeforeFirstStep(*Render(), Worker(), id);
                break;
            case At::Ended:
                id = Render()->ReleaseObjectAsyn(model);
                EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
                break;
            }
            ASSERT_NE(id, 0u);
            const int answer = Render()->CancelTask(id, nullptr);
            if (c.cancel == 0) {
                EXPECT_TRUE(answer == 1 || answer == -1) << answer;
            } else {
                EXPECT_EQ(answer, c.cancel);
            }
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
            if (headId != 0) {
                ASSERT_NE(head, nullptr);
                head->Release();
            }
            // The wrapper of a model the release ran for went with it: only the count tells.
            EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), before + (c.released ? 0 : 1));
            if (!c.released) {
                EXPECT_TRUE(model->IsValid());
                model->Release();
            }
        }
    }
}

// An actor's queued request under way, its step after each number of pumps, when the host
// queues the actor's release (first in line, so it runs between the request's steps) and then
// makes a new actor, which the pool may build on the released one: the request changes nothing
// of the new actor, answers its failure (18) or its success if it had ended, and nothing stays
// queued.
TEST_F(QueuedCancelEveryStateHostTest, AReleaseQueuedWhileTheActorsRequestIsUnderWayEndsIt) {
    WriteActorRecipe();
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("other0.bp3"));
    enum class Kind { Part, Level, Rebuild };
    const struct {
        const char* what;
        Kind kind;
    } kinds[] = {{"part load", Kind::Part}, {"level", Kind::Level}, {"rebuild", Kind::Rebuild}};
    for (const auto& k : kinds) {
        for (int pumps = 1; pumps < 8; ++pumps) {
            SCOPED_TRACE(std::string(k.what) + ", released after " + std::to_string(pumps) +
                         " pumps");
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr);
            actor->SetLod(0.0f);
            const std::uint32_t id =
                k.kind == Kind::Part    ? std::uint32_t(actor->SetBodyPartEx(0, "other0.bp3", 0))
                : k.kind == Kind::Level ? actor->SetLodAsyn(0.5f, 0)
                                        : actor->RebuildMaterialsAsyn(0);
            ASSERT_NE(id, 0u);
            int state = 1;
            for (int p = 0; p < pumps && state >= 1 && state <= 6; ++p) {
                ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
                state = Render()->GetTaskState(id);
            }
            const bool endedBefore = !(state >= 1 && state <= 6);
            const std::uint32_t release = Render()->ReleaseObjectAsyn(actor);
            ASSERT_NE(release, 0u);
            int releaseState = 1;
            for (int p = 0; p < 100000 && releaseState != kUnknown; ++p)
                releaseState = Render()->GetTaskState(release);
            ASSERT_EQ(releaseState, kUnknown);
            ZelI::IActor* next = CreateRecipeActor();
            ASSERT_NE(next, nullptr);
            next->SetLod(0.6f);
            int answer = endedBefore ? state : 1;
            for (int p = 0; p < 100000 && answer >= 1 && answer <= 6; ++p)
                answer = Render()->GetTaskState(id);
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_TRUE(answer == 18 || answer == kTaskFinished || answer == kUnknown)
                << answer;
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(next)->GetBodyPartName(0),
                      std::string("part0.bp3"));
            EXPECT_FLOAT_EQ(next->GetLod(), 0.6f);
            next->Release();
            DrainWorker(*Render());
            if (endedBefore)
                break;
        }
    }
}

// A model load cancelled after each number of pumps, and a new load queued at once into the same
// slot, at each priority: whatever the cancelled load still runs (its current step, its cancel
// step) leaves the slot to the new load, which fills it with a model of its own, the only one
// the two leave in the scene.
TEST_F(QueuedCancelEveryStateHostTest, ANewLoadIntoTheSlotOfACancelledOneGetsItsOwnModel) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    const auto entities = [this] { return G()->GetSceneManager()->GetEntityCount(); };
    for (int priority = 0; priority < 3; ++priority) {
        for (int pumps = 0; pumps < 10; ++pumps) {
            SCOPED_TRACE("priority " + std::to_string(priority) + ", cancelled after " +
                         std::to_string(pumps) + " pumps");
            const std::size_t before = entities();
            ZelI::IModel* slot = nullptr;
            const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
            ASSERT_NE(id, 0u);
            int state = 1;
            for (int p = 0; p < pumps && state >= 1 && state <= 6; ++p) {
                ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
                state = Render()->GetTaskState(id);
            }
            if (!(state >= 1 && state <= 6)) {
                ASSERT_NE(slot, nullptr);
                slot->Release();
                break;
            }
            const int answer = Render()->CancelTask(id, nullptr);
            const std::uint32_t next = Render()->CreateModelAsyn(cube.c_str(), &slot, priority);
            ASSERT_NE(next, 0u);
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            ASSERT_NE(slot, nullptr) << "cancel answered " << answer;
            EXPECT_TRUE(slot->IsValid()) << "cancel answered " << answer;
            EXPECT_EQ(entities(), before + 1) << "cancel answered " << answer;
            EXPECT_EQ(Render()->GetTaskState(next), kTaskFinished);
            slot->Release();
            EXPECT_EQ(entities(), before);
        }
    }
}

// An effect load asked about from its own completion (the host's CompleteEffect), which runs
// inside a pump: a wait for it is refused there (-1), as for any wait inside a pump, never
// answered as no task, and a cancel there answers as for a finished task: 3, then 4 for a second
// cancel, 29 while its cancel step is still to run and no task once it has. The effect it handed
// over stays the host's.
TEST_F(QueuedCancelEveryStateHostTest, ATaskAskedFromItsOwnCompletionAnswersAsFinished) {
    struct Case {
        const char* what;
        bool cancel;
        int state;       // GetTaskState from the completion, after the cancels
        int stateAfter;  // GetTaskState once the worker is drained
    };
    const Case cases[] = {
        {"cancelled", true, kCancelling, kUnknown},
        {"not cancelled", false, 6, kTaskFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompletingEffectManager manager;
        std::uint32_t id = 0;
        int cancel = 0;
        int again = 0;
        int state = 0;
        int wait = 0;
        manager.onComplete = [&] {
            if (c.cancel) {
                cancel = Render()->CancelTask(id, nullptr);
                again = Render()->CancelTask(id, nullptr);
            }
            wait = Render()->RunTaskSync(id, 0);
            state = Render()->GetTaskState(id);
        };
        void* effect = nullptr;
        id = Render()->CreateEffectAsyn("fx", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        DrainWorker(*Render());
        if (c.cancel) {
            EXPECT_EQ(cancel, 3);
            EXPECT_EQ(again, 4);
        }
        EXPECT_EQ(wait, kRefused);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(effect, &manager);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(id), c.stateAfter);
        EXPECT_EQ(Render()->CancelTask(id, nullptr), kRefused);
        EXPECT_EQ(Render()->RunTaskSync(id, 0), kNoTask);
    }
}

}  // namespace
}  // namespace ZelTest
