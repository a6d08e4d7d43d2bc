// Cancels as the host meets them around its waits and counts. A task the host runs to its end
// (RunTaskSync) answers for itself alone: when a host callback told inside the wait cancels it and
// queues others of its kind, which may take over the task object the cancel gave back, the wait
// answers the cancelled task as refused and never the result of a task queued after it. A cancel
// of a finished task is work still to do until its cancel step has run: the task counts and
// answers 29, from outside a pump and from inside one alike, and a stop runs it. An effect task
// cancelled after it began asks the host's effect manager nothing more, and a model load cancelled
// after it began makes nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/LibraryWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

constexpr std::int32_t kUnknown = 9;
constexpr std::int32_t kRefused = -1;
constexpr std::int32_t kCancelling = 29;

class QueuedCancelAnswersHostTest : public LibraryWindowTest {
protected:
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }
};

// A manager whose loads and unloads (plain or deep) are counted; an unload lists the host's
// objects to release.
class CountingEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        ++loads;
        return HostEffectManager::LoadEffect(request);
    }
    void UnloadEffect(ZelI::EffectTaskBatch* batch) override { List(*batch); }
    void UnloadEffectDeeply(ZelI::EffectTaskBatch* batch) override { List(*batch); }

    std::vector<ZelI::IObject*> listed;
    int loads = 0;
    int unloads = 0;

private:
    void List(ZelI::EffectTaskBatch& batch) {
        ++unloads;
        for (std::size_t i = 0; i < listed.size(); ++i) batch.firstRelease[i] = listed[i];
    }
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
        // Inside a pump the effect whose completion asks is under way too.
        EXPECT_EQ(count, c.where == Where::InsideAPump ? 2 : 1)
            << "the cancel step still to run";
        EXPECT_EQ(state, c.stateAfter);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
        EXPECT_EQ(Render()->CancelTask(id, nullptr), -1) << "once its cancel has run";
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_TRUE(slot->IsValid()) << "a finished load's model stays the host's";
        slot->Release();
    }
}

// Each effect task cancelled after each number of pumps (the worker parked after each): what the
// manager was asked before the cancel is all it is ever asked. An effect loaded before the cancel
// is unloaded and handed to nobody; an unload asked before the cancel releases what it listed.
TEST_F(QueuedCancelAnswersHostTest, AnEffectTaskCancelledAtAnyPointAsksTheManagerNothingMore) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    enum class Kind { Load, Unload, DeepUnload };
    const struct {
        const char* what;
        Kind kind;
    } kinds[] = {
        {"load", Kind::Load},
        {"unload", Kind::Unload},
        {"deep unload", Kind::DeepUnload},
    };
    for (const auto& k : kinds) {
        const bool load = k.kind == Kind::Load;
        bool metBegunBeforeTheManager = false;
        for (int pumps = 0; pumps < 12; ++pumps) {
            SCOPED_TRACE(std::string(k.what) + ", cancelled after " + std::to_string(pumps) +
                         " pumps");
            CountingEffectManager manager;
            ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
            ASSERT_NE(model, nullptr);
            if (!load)
                manager.listed = {model};
            void* effect = nullptr;
            const std::uint32_t id = load ? Render()->CreateEffectAsyn("fx", &effect, &manager, 0)
                                     : k.kind == Kind::Unload
                                         ? Render()->UnloadEffectAsyn(&manager, &manager, 0)
                                         : Render()->UnloadEffectDeeplyAsyn(&manager, &manager, 0);
            ASSERT_NE(id, 0u);
            int& asked = load ? manager.loads : manager.unloads;
            int state = 1;
            for (int p = 0; p < pumps && state != kUnknown && state != kTaskFinished; ++p) {
                state = Render()->GetTaskState(id);
                ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
            }
            if (state == kUnknown || state == kTaskFinished) {
                model->Release();  // ended before the cancel, which has nothing left to meet
                break;
            }
            const int askedAtCancel = asked;
            const int cancel = Render()->CancelTask(id, nullptr);
            if (cancel == 2 && askedAtCancel == 0)
                metBegunBeforeTheManager = true;
            DrainWorker(*Render());
            EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            EXPECT_EQ(asked, askedAtCancel) << "cancel answered " << cancel;
            if (load) {
                EXPECT_EQ(effect, nullptr) << "cancel answered " << cancel;
                EXPECT_EQ(manager.unloads, askedAtCancel) << "cancel answered " << cancel;
            }
            // The model goes only with an unload the manager was asked for.
            const bool stayed = model->IsValid();
            EXPECT_EQ(stayed, load || askedAtCancel == 0) << "cancel answered " << cancel;
            if (stayed)
                model->Release();
        }
        EXPECT_TRUE(metBegunBeforeTheManager) << k.what << ": no cancel met the begin step";
    }
}

// A model load (of a file and a library of its own) cancelled after each number of pumps: no pump
// after the cancel finds more in the scene than the cancel did, the manager holds the materials
// it held at the cancel once the cancel has run, and nothing reaches the slot.
TEST_F(QueuedCancelAnswersHostTest, AModelLoadCancelledAtAnyPointMakesNothingMore) {
    const auto entities = [this] { return G()->GetSceneManager()->GetEntityCount(); };
    bool metBegunBeforeTheModel = false;
    for (int pumps = 0; pumps < 12; ++pumps) {
        SCOPED_TRACE("cancelled after " + std::to_string(pumps) + " pumps");
        const std::string name = "cancelled_" + std::to_string(pumps);
        const std::string file =
            SaveLibraryCubeNaming("../resources/" + name, name, name + ".xml",
                                  ZelFixtures::WriteMaterialLibrary(
                                      {ZelFixtures::TexturedMaterial(name, kChecker, false)}));
        const std::size_t before = entities();
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(file.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        int state = 1;
        for (int p = 0; p < pumps && state != kTaskFinished; ++p) {
            state = Render()->GetTaskState(id);
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        }
        if (state == kTaskFinished) {
            slot->Release();  // ended before the cancel, which has nothing left to meet
            break;
        }
        const std::size_t atCancel = entities();
        const int materials = Render()->GetMaterialCount();
        const int cancel = Render()->CancelTask(id, nullptr);
        if (cancel == 2 && atCancel == before)
            metBegunBeforeTheModel = true;
        std::size_t most = atCancel;
        for (int p = 0; p < 20 && Render()->GetWorkerTaskCount(0) > 0; ++p) {
            Render()->GetTaskState(0);
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
            most = std::max(most, entities());
        }
        DrainWorker(*Render());
        EXPECT_EQ(most, atCancel) << "cancel answered " << cancel;
        EXPECT_EQ(entities(), before) << "cancel answered " << cancel;
        EXPECT_EQ(Render()->GetMaterialCount(), materials) << "cancel answered " << cancel;
        EXPECT_EQ(slot, nullptr) << "cancel answered " << cancel;
        EXPECT_EQ(Render()->GetTaskState(id), kUnknown);
    }
    EXPECT_TRUE(metBegunBeforeTheModel) << "no cancel met the begin step";
}

// A load cancelled while it waits in the worker's list behind a load under way is dropped at
// once: it no longer counts, answers as no task, and a second cancel finds nothing; the loads
// left run to their ends into their slots, the cancelled ones' slots stay null.
TEST_F(QueuedCancelAnswersHostTest, ALoadCancelledWhileItWaitsBehindTheHeadIsDroppedAtOnce) {
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    struct Case {
        const char* what;
        std::vector<int> cancelled;  // of the loads queued behind the head, 1 to 3
    };
    const Case cases[] = {
        {"the one right behind the head", {1}},
        {"the last", {3}},
        {"all behind the head, last first", {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* slots[4] = {};
        std::uint32_t ids[4] = {};
        for (int n = 0; n < 4; ++n) {
            ids[n] = Render()->CreateModelAsyn(cube.c_str(), &slots[n], 0);
            ASSERT_NE(ids[n], 0u);
        }
        ASSERT_EQ(PumpToFirstStep(*Render(), ids[0]), 3);
        int left = 4;
        for (int n : c.cancelled) {
            ASSERT_EQ(Render()->GetTaskState(ids[n]), 1) << "load " << n << " waits in the list";
            EXPECT_EQ(Render()->CancelTask(ids[n], nullptr), 1) << "load " << n;
            --left;
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), left) << "load " << n;
            EXPECT_EQ(Render()->GetTaskState(ids[n]), kUnknown) << "load " << n;
            EXPECT_EQ(Render()->CancelTask(ids[n], nullptr), kRefused) << "load " << n;
        }
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        for (int n = 0; n < 4; ++n) {
            const bool dropped =
                std::find(c.cancelled.begin(), c.cancelled.end(), n) != c.cancelled.end();
            EXPECT_EQ(slots[n] == nullptr, dropped) << "load " << n;
            if (slots[n]) {
                EXPECT_TRUE(slots[n]->IsValid()) << "load " << n;
                slots[n]->Release();
            }
        }
    }
}

}  // namespace
}  // namespace ZelTest
