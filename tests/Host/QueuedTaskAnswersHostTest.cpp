// The loading queue's answers as a host written from the headers and the README meets them: the
// answers of loads that a stop ran to their end, worker numbers that name no worker, queued calls
// made before the render window, queued releases of objects the library took meanwhile, and
// releases beyond the first on either road.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IIOTaskInfo.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ISkyBall.h"
#include "Interface/ZelEngine.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class QueuedTaskAnswersTest : public OpenWindowTest {
protected:
    QueuedTaskAnswersTest() : factory_(CreateIProxyFactory()) {}
    ~QueuedTaskAnswersTest() override { SetQueued(false); }

    // Queued mode as a host switches it.
    void SetQueued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    ZelI::IIOTaskInfo* Info() { return factory_->GetGlobalEnvironment()->GetIOTaskInfo(); }
    std::uint32_t Entities() { return EntitiesInUse(*factory_); }
    bool RestartWorker() {
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        return Render()->CreateRenderWindow(&params) == 100;
    }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// StopWorker runs the queued load to its end: its answer is still the host's to take, once, by
// each of the calls that take it, and nothing is left waiting for a caller.
TEST_F(QueuedTaskAnswersTest, ALoadAStopRanToItsEndIsAnsweredOnce) {
    enum class Ask { State, RunToEnd, Cancel };
    struct Case {
        const char* what;
        Ask ask;
        int answer;
    };
    const Case cases[] = {
        {"GetTaskState", Ask::State, 0},
        {"RunTaskSync", Ask::RunToEnd, 0},
        {"CancelTask", Ask::Cancel, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(kTexturedCube, &slot, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Render()->StopWorker(0), 0);
        EXPECT_NE(slot, nullptr);
        const int answer = c.ask == Ask::State      ? Render()->GetTaskState(id)
                           : c.ask == Ask::RunToEnd ? Render()->RunTaskSync(id, 0)
                                                    : Render()->CancelTask(id, nullptr);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Render()->GetTaskState(id), 9);
        EXPECT_EQ(Info()->GetFinishedCount(), 0u);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        if (slot)
            slot->Release();
        ASSERT_TRUE(RestartWorker());
    }
}

// Worker numbers other than 0 name no worker: the calls answer as the header says and leave
// loading thread 0 and its task alone.
TEST_F(QueuedTaskAnswersTest, WorkerNumbersThatNameNoWorkerLeaveTheQueueAlone) {
    for (const int worker : {-1, 1, 2, 7, 1000, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(worker);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(kTexturedCube, &slot, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Render()->GetWorkerTaskCount(worker), 0);
        EXPECT_EQ(Render()->WaitForIOTasks(worker), 0);
        EXPECT_EQ(Render()->RunTaskSync(id, worker), 0);
        EXPECT_EQ(Render()->StopWorker(worker), -1);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 1);
        EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
        ASSERT_NE(slot, nullptr);
        slot->Release();
    }
}

// A queued release of an object ReleaseAllEntities took leaves its wrapper the host's: the host's
// release of it, before or after the queued one ran, and the objects made meanwhile stay apart,
// in either mode.
TEST_F(QueuedTaskAnswersTest, AQueuedReleaseOfAnObjectTheLibraryTookLeavesLaterObjectsAlone) {
    WriteActorRecipe();
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    struct Kind {
        const char* what;
        std::function<ZelI::IObject*()> make;
    };
    const Kind kinds[] = {
        {"model", [&]() -> ZelI::IObject* { return Render()->CreateModel(kTexturedCube, 0); }},
        {"actor",
         [&]() -> ZelI::IObject* { return Render()->CreateActor(actorFile.c_str(), 0, 0); }},
        {"billboard",
         [&]() -> ZelI::IObject* { return Render()->CreateNamedBillBoard("board", 0); }},
        {"sky ball",
         [&]() -> ZelI::IObject* {
             return Render()->CreateSkyBall("../resources/models/sky.dm3");
         }},
        {"level", [&]() -> ZelI::IObject* { return Render()->CreateAndLoadLevel(kLevel); }},
    };
    enum class Order { QueuedThenHost, HostThenMadeThenQueued, MadeThenQueuedThenHost };
    for (const Kind& k : kinds)
        for (const Order order :
             {Order::QueuedThenHost, Order::HostThenMadeThenQueued, Order::MadeThenQueuedThenHost})
            for (const bool queued : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + ", order " +
                             std::to_string(static_cast<int>(order)) +
                             (queued ? ", queued" : ", direct"));
                const std::uint32_t before = Entities();
                ZelI::IObject* object = k.make();
                ASSERT_NE(object, nullptr);
                const std::uint32_t id = Render()->ReleaseObjectAsyn(object);
                ASSERT_NE(id, 0u);
                Render()->ReleaseAllEntities();
                EXPECT_FALSE(object->IsValid());
                SetQueued(queued);
                if (order == Order::QueuedThenHost) {
                    DrainWorker(*Render());
                    object->Release();
                } else if (order == Order::HostThenMadeThenQueued) {
                    object->Release();
                }
                std::vector<ZelI::IObject*> made;
                for (int n = 0; n < 3; ++n) made.push_back(k.make());
                DrainWorker(*Render());
                if (order == Order::MadeThenQueuedThenHost)
                    object->Release();
                SetQueued(false);
                for (std::size_t n = 0; n < made.size(); ++n) {
                    ASSERT_NE(made[n], nullptr) << n;
                    EXPECT_TRUE(made[n]->IsValid()) << n;
                }
                for (ZelI::IObject* m : made) m->Release();
                DrainWorker(*Render());
                EXPECT_EQ(Entities(), before);
            }
}

// A release beyond the one that gave the wrapper back does nothing, whichever road each took
// (IObject::Release in either mode, ReleaseObjectAsyn): the next two models stay apart.
TEST_F(QueuedTaskAnswersTest, AReleaseBeyondTheFirstDoesNothingOnEitherRoad) {
    const std::uint32_t before = Entities();
    const auto queuedRelease = [this](ZelI::IObject* object) {
        return Render()->RunTaskSync(Render()->ReleaseObjectAsyn(object), 0);
    };
    const auto release = [](ZelI::IObject* object) { return object->Release(); };
    const std::function<int(ZelI::IObject*)> roads[] = {release, queuedRelease};
    for (const auto& first : roads)
        for (const auto& second : roads)
            for (const bool queued : {false, true}) {
                SCOPED_TRACE(queued ? "queued" : "direct");
                SetQueued(queued);
                ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
                ASSERT_NE(model, nullptr);
                EXPECT_EQ(first(model), 0);
                second(model);
                DrainWorker(*Render());
                ZelI::IModel* a = Render()->CreateModel(kTexturedCube, 0);
                ZelI::IModel* b = Render()->CreateModel(kTexturedCube, 0);
                ASSERT_NE(a, nullptr);
                ASSERT_NE(b, nullptr);
                a->Release();
                EXPECT_TRUE(b->IsValid());
                b->Release();
                DrainWorker(*Render());
                EXPECT_EQ(Entities(), before);
                SetQueued(false);
            }
}

// The figures a host reads from a task's own completion (the host's CompleteEffect, inside the
// pump) count that task as its state answers it: under way (or still to run its cancel step), in
// the task count and among the tasks worked on, not yet finished; once the completion has
// returned it waits among the finished until the host asks for it.
TEST_F(QueuedTaskAnswersTest, FiguresReadFromACompletionAgreeWithItsTasksState) {
    struct Figures {
        int state = -100;
        int pending = -100;
        std::uint32_t active = 1000;
        std::uint32_t finished = 1000;
    };
    struct Case {
        const char* what;
        bool cancel;     // cancelled from its completion before the figures are read
        Figures inside;  // read from the completion
        Figures after;   // read once the worker is drained, the state asked last
    };
    const Case cases[] = {
        {"completing", false, {6, 1, 1, 0}, {0, 0, 0, 1}},
        {"cancelled from its completion", true, {29, 1, 1, 0}, {9, 0, 0, 0}},
    };
    const auto read = [this](std::uint32_t id) {
        Figures f;
        f.pending = Render()->GetWorkerTaskCount(0);
        f.active = Info()->GetActiveCount();
        f.finished = Info()->GetFinishedCount();
        f.state = Render()->GetTaskState(id);
        return f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrainWorker(*Render());
        CompletingEffectManager manager;
        std::uint32_t id = 0;
        Figures inside;
        manager.onComplete = [&] {
            if (c.cancel) {
                EXPECT_EQ(Render()->CancelTask(id, nullptr), 3);
            }
            inside = read(id);
        };
        void* effect = nullptr;
        id = Render()->CreateEffectAsyn("fx", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        DrainWorker(*Render());
        EXPECT_EQ(effect, &manager);
        const Figures after = read(id);
        const Figures* expected[] = {&c.inside, &c.after};
        const Figures* seen[] = {&inside, &after};
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(n == 0 ? "inside the completion" : "after it");
            EXPECT_EQ(seen[n]->state, expected[n]->state);
            EXPECT_EQ(seen[n]->pending, expected[n]->pending);
            EXPECT_EQ(seen[n]->active, expected[n]->active);
            EXPECT_EQ(seen[n]->finished, expected[n]->finished);
        }
        EXPECT_EQ(Info()->GetFinishedCount(), 0u);
    }
}

using QueuedCallsBeforeTheWindowTest = RenderWindowTest;

// Before the render window there is no loading thread to run a task: the queued calls queue
// nothing (0), the host has no task to wait for, and the window's loading thread makes nothing
// of them.
TEST_F(QueuedCallsBeforeTheWindowTest, QueueNothingAndLeaveTheWindowsWorkerNothing) {
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    ZelI::IModel* model = nullptr;
    ZelI::IActor* actor = nullptr;
    ZelI::IActor* newer = nullptr;
    void* effect = nullptr;
    CountedEffectManager manager;
    const std::uint32_t ids[] = {
        Render()->CreateModelAsyn(kTexturedCube, &model, 0),
        Render()->CreateActorAsyn(actorFile.c_str(), &actor, 0, 0),
        Render()->CreateNewActorAsyn(actorFile.c_str(), &newer, 0, 0),
        Render()->CreateEffectAsyn("fx", &effect, &manager, 0),
        Render()->UnloadEffectAsyn(&manager, &manager, 0),
        Render()->QueueNamedTask("../data/Materials/demo.xml", 0, 0, 0),
    };
    for (std::size_t n = 0; n < std::size(ids); ++n)
        EXPECT_EQ(ids[n], 0u) << "call " << n;
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
    DrainWorker(*Render());
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(actor, nullptr);
    EXPECT_EQ(newer, nullptr);
    EXPECT_EQ(manager.loads, 0);
    EXPECT_EQ(manager.unloads, 0);
    for (ZelI::IObject* o : std::initializer_list<ZelI::IObject*>{model, actor, newer})
        if (o)
            o->Release();
}

}  // namespace
}  // namespace ZelTest
