// Queued mode and the loading queue as a host meets them through the render interface: a load the
// host's ReleaseAllEntities interrupted reaches nothing made afterwards; a call that waits for its
// own task does its work, or refuses, with nothing left queued, wherever the host makes it (inside
// the worker's pump, with the worker stopped); the later of two queued changes holds however the
// host pumps; cancels and queued releases answer as the interface documents; a level whose load
// cannot be queued keeps no wrapper.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Host/RCInterfaceImpl.h"
#include "Host/SceneNodeWrappers.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IVB.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The model task's answer for a model that cannot be made.
constexpr int kModelFailed = 15;

class QueuedModeHostTest : public OpenWindowTest {
protected:
    QueuedModeHostTest() : factory_(CreateIProxyFactory()) {}
    ~QueuedModeHostTest() override { Zel::SetQueueMode(0); }

    std::string Cube() { return ZelDemo::HostModelName("models/textured_cube.dm3"); }
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    void Drain() { DrainWorker(*Render()); }
    // Models and other plain entities the scene holds.
    std::uint32_t Entities() { return EntitiesInUse(*factory_); }
    std::uint32_t LiveActors() { return HostLiveActors(*Render()); }
    int Pending() { return Render()->GetWorkerTaskCount(0); }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// ---- A load interrupted by ReleaseAllEntities --------------------------------------------------

TEST_F(QueuedModeHostTest, ALoadInterruptedByReleaseAllEntitiesLeavesLaterModelsAlone) {
    const std::string cube = Cube();
    for (const int queued : {0, 1}) {
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        // Its material libraries load as children, one step a cycle.
        int state = 0;
        for (int round = 0; round < 1000000 && state != 5; ++round)
            state = Render()->GetTaskState(id);
        ASSERT_EQ(state, 5) << "queued " << queued;
        Render()->ReleaseAllEntities();
        const std::uint32_t entities = Entities();
        Zel::SetQueueMode(queued);
        std::vector<ZelI::IModel*> made;
        for (int n = 0; n < 4; ++n) {
            made.push_back(Render()->CreateModel(nullptr, 0));
            ASSERT_NE(made.back(), nullptr) << "queued " << queued << ", model " << n;
        }
        Zel::SetQueueMode(0);
        Drain();
        for (std::size_t n = 0; n < made.size(); ++n)
            EXPECT_TRUE(made[n]->IsValid()) << "queued " << queued << ", model " << n;
        EXPECT_EQ(Entities(), entities + made.size()) << "queued " << queued;
        EXPECT_EQ(slot, nullptr) << "queued " << queued;
        EXPECT_EQ(Render()->GetTaskState(id), kModelFailed) << "queued " << queued;
        for (ZelI::IModel* model : made) model->Release();
        EXPECT_EQ(Entities(), entities) << "queued " << queued;
    }
}

// The actor is made in the task's one step on the worker and handed over in the next pump: the
// host's ReleaseAllEntities in between leaves the task nothing to hand over, and the actors the
// host makes next are its own. Both kinds of character, both roads for the later ones.
TEST_F(QueuedModeHostTest, AnActorLoadInterruptedByReleaseAllEntitiesLeavesLaterActorsAlone) {
    WriteActorRecipe();
    const std::string file = (std::filesystem::current_path() / "actor.act").string();
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    for (const bool newer : {false, true})
        for (const int queued : {0, 1}) {
            SCOPED_TRACE(std::string(newer ? "newer" : "actor") + (queued ? ", queued" : ", direct"));
            ZelI::IActor* slot = nullptr;
            const std::uint32_t id =
                newer ? Render()->CreateNewActorAsyn(file.c_str(), &slot, 0, 0)
                      : Render()->CreateActorAsyn(file.c_str(), &slot, 0, 0);
            ASSERT_NE(id, 0u);
            int state = 0;
            for (int round = 0; round < 100 && state != 3; ++round) {
                ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
                state = Render()->GetTaskState(id);
            }
            ASSERT_EQ(state, 3);                          // its step handed to the worker
            ASSERT_EQ(worker->WaitForPark(INFINITE), 1);  // and done there
            Render()->ReleaseAllEntities();
            const std::uint32_t live = LiveActors();
            Zel::SetQueueMode(queued);
            std::vector<ZelI::IActor*> made;
            for (int n = 0; n < 3; ++n) {
                made.push_back(MakeActor());
                ASSERT_NE(made.back(), nullptr) << "actor " << n;
            }
            Zel::SetQueueMode(0);
            Drain();
            for (std::size_t n = 0; n < made.size(); ++n)
                EXPECT_TRUE(made[n]->IsValid()) << "actor " << n;
            EXPECT_EQ(LiveActors(), live + made.size());
            EXPECT_EQ(slot, nullptr);
            for (ZelI::IActor* actor : made) actor->Release();
            EXPECT_EQ(LiveActors(), live);
        }
}

// A load whose last step has run on the worker, its object then taken by ReleaseAllEntities before
// the pump hands it over: it fails, and a run to its end answers the failure as its state does,
// its slot left empty.
TEST_F(QueuedModeHostTest, ALoadWhoseObjectWentBeforeItsHandOverFailsOnEitherRoadToItsAnswer) {
    WriteActorRecipe();
    const std::string cube = Cube();
    const std::string file = (std::filesystem::current_path() / "actor.act").string();
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    const struct {
        const char* what;
        std::function<std::uint32_t(void**)> queue;
        int lastStep;  // the state of the load's last worker step
        int failed;
    } cases[] = {
        {"model",
         [&](void** slot) {
             return Render()->CreateModelAsyn(cube.c_str(), reinterpret_cast<ZelI::IModel**>(slot),
                                              0);
         },
         6, kModelFailed},
        {"actor",
         [&](void** slot) {
             return Render()->CreateActorAsyn(file.c_str(), reinterpret_cast<ZelI::IActor**>(slot),
                                              0, 0);
         },
         3, 17},
        {"new actor",
         [&](void** slot) {
             return Render()->CreateNewActorAsyn(file.c_str(),
                                                 reinterpret_cast<ZelI::IActor**>(slot), 0, 0);
         },
         3, 17},
    };
    for (const auto& c : cases)
        for (const bool runToEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (runToEnd ? ", RunTaskSync" : ", GetTaskState"));
            void* slot = nullptr;
            const std::uint32_t id = c.queue(&slot);
            ASSERT_NE(id, 0u);
            int state = 0;
            for (int round = 0; round < 1000 && state != c.lastStep; ++round) {
                ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
                state = Render()->GetTaskState(id);
            }
            ASSERT_EQ(state, c.lastStep);                 // its last step handed to the worker
            ASSERT_EQ(worker->WaitForPark(INFINITE), 1);  // and done there
            Render()->ReleaseAllEntities();
            int answer = 0;
            if (runToEnd) {
                answer = Render()->RunTaskSync(id, 0);
            } else {
                for (int round = 0; round < 1000 && (answer = Render()->GetTaskState(id)) != 9 &&
                                    answer >= 1 && answer <= 6;
                     ++round) {
                }
            }
            EXPECT_EQ(answer, c.failed);
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(Render()->GetTaskState(id), 9) << "answered once";
            Drain();
        }
}

// ---- Calls that wait for their own task --------------------------------------------------------

// The host's thread is inside the worker's pump while an effect completes: a queued-mode call made
// there cannot wait for a task of its own, and does its work at once.
TEST_F(QueuedModeHostTest, CallsInsideThePumpDoTheirWorkAndLeaveNothingQueued) {
    WriteActorRecipe();
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    std::ofstream("pump_lib.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("pump_mat", "../resources/textures/checker.png", false)});
    const std::string cube = Cube();
    ZelI::IActor* actor = MakeActor();
    ASSERT_NE(actor, nullptr);
    // Each answers whether it did its work; what it made is released by the test.
    struct Case {
        const char* call;
        std::function<bool()> run;
    };
    ZelI::IObject* made = nullptr;
    const Case cases[] = {
        {"CreateModel",
         [&] {
             ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
             made = model;
             return model && model->IsValid();
         }},
        {"CreateActor",
         [&] {
             ZelI::IActor* other = MakeActor();
             made = other;
             return other && other->IsValid();
         }},
        {"IActor::SetBodyPart", [&] { return actor->SetBodyPart(0, "part0.bp3"); }},
        {"IActor::RebuildMaterials",
         [&] {
             actor->RebuildMaterials();
             return true;
         }},
        {"LoadMaterialLib", [&] { return Render()->LoadMaterialLib("pump_lib.xml", 0); }},
        {"LoadAction", [&] { return Render()->LoadAction("walk", actor); }},
    };
    for (const Case& c : cases) {
        made = nullptr;
        const std::uint32_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        CompletingEffectManager manager;
        bool answer = false;
        int queuedByCall = -1;
        bool ran = false;
        manager.onComplete = [&] {
            Zel::SetQueueMode(1);
            const int before = Pending();
            answer = c.run();
            queuedByCall = Pending() - before;
            Zel::SetQueueMode(0);
            ran = true;
        };
        void* effect = nullptr;
        ASSERT_NE(Render()->CreateEffectAsyn("flame", &effect, &manager, 0), 0u) << c.call;
        Drain();
        ASSERT_TRUE(ran) << c.call;
        EXPECT_TRUE(answer) << c.call;
        EXPECT_EQ(queuedByCall, 0) << c.call;
        // What the call made is the host's, and nothing else was made behind its back.
        const int madeModel = std::string(c.call) == "CreateModel" ? 1 : 0;
        const int madeActor = std::string(c.call) == "CreateActor" ? 1 : 0;
        EXPECT_EQ(Entities(), entities + madeModel) << c.call;
        EXPECT_EQ(LiveActors(), actors + madeActor) << c.call;
        if (made)
            made->Release();
        Drain();
    }
    actor->Release();
}

// A stop asked for inside the worker's pump cannot run the worker's work to its end: its answer
// says whether the worker stopped, and the calls that queue afterwards answer accordingly.
TEST_F(QueuedModeHostTest, AStopInsideThePumpAnswersWhatItDid) {
    CompletingEffectManager manager;
    int stopped = 1;
    bool ran = false;
    manager.onComplete = [&] {
        stopped = Render()->StopWorker(0);
        ran = true;
    };
    void* effect = nullptr;
    ASSERT_NE(Render()->CreateEffectAsyn("flame", &effect, &manager, 0), 0u);
    Drain();
    ASSERT_TRUE(ran);
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(Cube().c_str(), &slot, 0);
    if (stopped == 0) {
        EXPECT_EQ(id, 0u) << "StopWorker answered 0, yet the worker takes tasks";
    } else {
        EXPECT_NE(id, 0u) << "the worker runs on";
    }
    Drain();
    if (slot)
        slot->Release();
}

// ---- The later of two queued changes -----------------------------------------------------------

TEST_F(QueuedModeHostTest, TheLaterOfTwoQueuedChangesHoldsWhateverTheHostPumps) {
    WriteActorRecipe();
    struct Case {
        std::int32_t priority;
        bool head;  // a normal task queued first, at the head when the two come in
    };
    const Case cases[] = {{2, false}, {2, true}, {1, false}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr);
        actor->SetLod(0.0f);
        if (c.head) {
            ASSERT_NE(actor->SetLodAsyn(0.1f, 0), 0u);
        }
        ASSERT_NE(actor->SetLodAsyn(0.3f, c.priority), 0u);
        Render()->GetTaskState(0);  // one pump: the first change is in the worker's list
        ASSERT_NE(actor->SetLodAsyn(0.7f, c.priority), 0u);
        Drain();
        // The later holds; urgent ones overtake the normal head, which then runs last but was
        // asked for first.
        EXPECT_FLOAT_EQ(actor->GetLod(), 0.7f)
            << "priority " << c.priority << (c.head ? " behind a head" : "");
        actor->Release();
        Drain();
    }
}

// ---- Queued mode with the worker stopped -------------------------------------------------------

TEST_F(QueuedModeHostTest, WithTheWorkerStoppedEachCallDoesItsWorkOrRefuses) {
    WriteActorRecipe();
    const std::string cube = Cube();
    ZelI::IModel* kept = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(kept, nullptr);
    const std::uint32_t entities = Entities();
    const std::uint32_t actors = LiveActors();
    ASSERT_EQ(Render()->StopWorker(0), 0);
    Zel::SetQueueMode(1);

    // A release is carried out at once.
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_EQ(Entities(), entities - 1) << "Release";

    // A creation that waits for its object makes it at once, as direct mode does.
    ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(model, nullptr) << "CreateModel";
    EXPECT_TRUE(model->IsValid());
    EXPECT_EQ(Entities(), entities);
    ZelI::IActor* actor = MakeActor();
    ASSERT_NE(actor, nullptr) << "CreateActor";
    EXPECT_EQ(LiveActors(), actors + 1);
    EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp3")) << "SetBodyPart";

    // One that hands out a task id refuses: nothing would ever run the task.
    const std::string log = Log();
    ZelI::IModel* slot = nullptr;
    EXPECT_EQ(Render()->CreateModelAsyn(cube.c_str(), &slot, 0), 0u) << "CreateModelAsyn";
    EXPECT_EQ(actor->SetLodAsyn(0.5f, 0), 0u) << "SetLodAsyn";
    EXPECT_EQ(Render()->ReleaseObjectAsyn(model), 0u) << "ReleaseObjectAsyn";
    HostEffectManager manager;
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    ZelI::IActor* actorSlot = nullptr;
    void* effect = nullptr;
    const struct {
        const char* call;
        std::int64_t answer;
    } refusals[] = {
        {"CreateActorAsyn", Render()->CreateActorAsyn("actor.act", &actorSlot, 0, 0)},
        {"CreateNewActorAsyn", Render()->CreateNewActorAsyn("actor.act", &actorSlot, 0, 0)},
        {"LoadActionAsyn", Render()->LoadActionAsyn("walk", actor, 0)},
        {"CreateEffectAsyn", Render()->CreateEffectAsyn("flame", &effect, &manager, 0)},
        {"UnloadEffectAsyn", Render()->UnloadEffectAsyn(&manager, &manager, 0)},
        {"UnloadEffectDeeplyAsyn", Render()->UnloadEffectDeeplyAsyn(&manager, &manager, 0)},
        {"IActor::RebuildMaterialsAsyn", actor->RebuildMaterialsAsyn(0)},
        {"IAnimationChannel::PlayActionAsyn", channel->PlayActionAsyn("walk", true, 0)},
        {"IAnimationChannel::SetNextActionAsyn", channel->SetNextActionAsyn("walk", true, 0)},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(r.answer, 0) << r.call;
    EXPECT_EQ(actorSlot, nullptr);
    // The body-part load answers -1, its answer for a part that cannot be queued.
    EXPECT_EQ(actor->SetBodyPartEx(1, "part0.bp3", 0), -1) << "SetBodyPartEx";
    EXPECT_EQ(Pending(), 0);
    EXPECT_GT(Log().size(), log.size()) << "the refusals are logged";
    EXPECT_TRUE(model->IsValid()) << "a refused queued release leaves the object the host's";

    EXPECT_EQ(model->Release(), 0);
    EXPECT_EQ(actor->Release(), 0);
    EXPECT_EQ(Entities(), entities - 1);
    EXPECT_EQ(LiveActors(), actors);
}

// A cancel that reaches a finished task once the worker has stopped: no later pump hands the task
// a cancelling step that would never come.
TEST_F(QueuedModeHostTest, ACancelAfterTheWorkerStoppedLeavesNoTaskBehind) {
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(Cube().c_str(), &slot, 0);
    ASSERT_NE(id, 0u);
    for (int round = 0; round < 100000 && !slot; ++round) {
        Render()->GetTaskState(0);  // collects nothing
        Render()->WaitForIOTasks(0);
    }
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(Render()->StopWorker(0), 0);
    EXPECT_EQ(Render()->CancelTask(id, nullptr), 3);
    EXPECT_EQ(Render()->GetTaskState(id), 9);
    EXPECT_EQ(Pending(), 0);
    EXPECT_TRUE(slot->IsValid()) << "a finished load's model stays the host's";
    EXPECT_EQ(slot->Release(), 0);
}

// ---- Task answers ------------------------------------------------------------------------------

TEST_F(QueuedModeHostTest, ACancelAnswersFourWhileTheFirstCancelIsUnderWay) {
    const std::string cube = Cube();
    enum class When { Queued, AtTheHead, Begun, Finished };
    struct Case {
        const char* what;
        When when;
        int first;
        int second;
    };
    const Case cases[] = {
        {"still queued", When::Queued, -1, -1},
        {"at the head, not begun", When::AtTheHead, 1, 4},
        {"begun", When::Begun, 2, 4},
        {"finished", When::Finished, 3, 4},
    };
    for (const Case& c : cases) {
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u) << c.what;
        if (c.when != When::Queued)
            Render()->GetTaskState(0);  // into the worker's list
        if (c.when == When::Begun) {
            int state = 1;
            for (int round = 0; round < 1000000 && state == 1; ++round)
                state = Render()->GetTaskState(id);
            ASSERT_GE(state, 3) << c.what;
        }
        if (c.when == When::Finished) {
            for (int round = 0; round < 100000 && !slot; ++round) {
                Render()->GetTaskState(0);
                Render()->WaitForIOTasks(0);
            }
            ASSERT_NE(slot, nullptr) << c.what;
        }
        EXPECT_EQ(Render()->CancelTask(id, nullptr), c.first) << c.what;
        EXPECT_EQ(Render()->CancelTask(id, nullptr), c.second) << c.what;
        Drain();
        EXPECT_EQ(Render()->CancelTask(id, nullptr), -1) << c.what << ": once gone";
        if (slot)
            slot->Release();
    }
}

// A queued release of no object releases nothing: it is refused at once, with the release's own
// log line, and no task id that would later answer success.
TEST_F(QueuedModeHostTest, AQueuedReleaseOfNoObjectQueuesNothing) {
    const std::string log = Log();
    EXPECT_EQ(Render()->ReleaseObjectAsyn(nullptr), 0u);
    EXPECT_EQ(Pending(), 0);
    EXPECT_NE(Log().find("释放的IOBJECT无法转为下型", log.size()), std::string::npos);
}

// A long-running host's task ids pass the largest signed 32-bit value and later wrap. A queued
// part change run to its end answers as direct mode does, and leaves nothing queued, whatever id
// its task got.
TEST_F(QueuedModeHostTest, APartChangeRunToItsEndAnswersWhateverIdItsTaskGot) {
    WriteActorRecipe();
    ZelI::IActor* actor = MakeActor();
    ASSERT_NE(actor, nullptr);
    Zel::SetQueueMode(1);
    const struct {
        const char* what;
        std::uint32_t lastId;  // the id given last before the change
    } cases[] = {
        {"ids below the largest signed value", 1000u},
        {"the largest signed value given last", 0x7FFFFFFFu},
        {"ids past it", 0xC0000000u},
        {"the last id before the wrap", 0xFFFFFFFDu},
    };
    int part = 0;
    for (const auto& c : cases) {
        Zel::threadmng::GetInstance()->SetLastTaskId(c.lastId);
        const std::string name = "part" + std::to_string(part++ % 2) + ".bp3";
        EXPECT_TRUE(actor->SetBodyPart(1, name.c_str())) << c.what;
        EXPECT_EQ(Pending(), 0) << c.what << ": nothing is left queued";
    }
    Zel::SetQueueMode(0);
    EXPECT_EQ(actor->Release(), 0);
}

// The host's vertex block is no wrapper the queued release can give back: a queued release of it
// is refused at once as one of no object is, instead of answering a task that ends without
// releasing anything. The block stays the host's, and its own release frees it.
TEST_F(QueuedModeHostTest, AQueuedReleaseOfTheVertexBlockQueuesNothing) {
    ZelI::IVB* block = Render()->GetVB();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->Allocate(240, 30, 0, 0, 0, 0));
    const std::string log = Log();
    const std::uint32_t id = Render()->ReleaseObjectAsyn(block);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(Pending(), 0);
    EXPECT_NE(Log().find("释放的IOBJECT无法转为下型", log.size()), std::string::npos);
    Drain();
    EXPECT_TRUE(block->IsValid()) << "nothing released it";
    EXPECT_EQ(block->Release(), 0);
    EXPECT_FALSE(block->IsValid());
}

// A creation with no slot to put its object in would make an object nobody holds: it is refused
// at once, with a line in the log, and nothing is made.
TEST_F(QueuedModeHostTest, ACreationWithoutAResultSlotMakesNothing) {
    WriteActorRecipe();
    const std::string actor = (std::filesystem::current_path() / "actor.act").string();
    const struct {
        const char* call;
        std::function<std::uint32_t()> queue;
    } cases[] = {
        {"CreateModelAsyn", [&] { return Render()->CreateModelAsyn(Cube().c_str(), nullptr, 0); }},
        {"CreateActorAsyn", [&] { return Render()->CreateActorAsyn(actor.c_str(), nullptr, 0, 0); }},
        {"CreateNewActorAsyn",
         [&] { return Render()->CreateNewActorAsyn(actor.c_str(), nullptr, 0, 0); }},
    };
    for (const auto& c : cases) {
        const std::uint32_t entities = Entities();
        const std::uint32_t actors = LiveActors();
        const std::string log = Log();
        EXPECT_EQ(c.queue(), 0u) << c.call;
        Drain();
        EXPECT_EQ(Entities(), entities) << c.call;
        EXPECT_EQ(LiveActors(), actors) << c.call;
        EXPECT_GT(Log().size(), log.size()) << c.call;
    }
}

// A queued release or effect unload hands nothing back: once it has ended its state is 9, never
// 0, and nothing of it waits to be asked for.
TEST_F(QueuedModeHostTest, AnEndedReleaseOrUnloadAnswersNine) {
    ZelI::IModel* model = Render()->CreateModel(Cube().c_str(), 0);
    ASSERT_NE(model, nullptr);
    HostEffectManager manager;
    const struct {
        const char* call;
        std::uint32_t id;
    } cases[] = {
        {"ReleaseObjectAsyn", Render()->ReleaseObjectAsyn(model)},
        {"UnloadEffectAsyn", Render()->UnloadEffectAsyn(&manager, &manager, 0)},
        {"UnloadEffectDeeplyAsyn", Render()->UnloadEffectDeeplyAsyn(&manager, &manager, 0)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.id, 0u) << c.call;
        EXPECT_EQ(Render()->GetTaskState(c.id), 1) << c.call;
    }
    Drain();
    for (const auto& c : cases)
        EXPECT_EQ(Render()->GetTaskState(c.id), 9) << c.call;
    EXPECT_FALSE(model->IsValid());
    EXPECT_EQ(Zel::threadmng::GetInstance()->GetThread(0)->GetQueueSizes().finished, 0u);
}

// A level's queued load hands the host no task id to ask for, so nothing is left waiting to be
// asked for once the load has ended, whether the level loaded or not.
TEST_F(QueuedModeHostTest, ALevelLoadLeavesNoFinishedTaskBehind) {
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    const std::size_t finished = worker->GetQueueSizes().finished;
    const std::size_t idle = worker->GetQueueSizes().recycled;
    for (const char* name : {"../resources/level/grid.xml", "../resources/level/none.xml"}) {
        for (int round = 0; round < 3; ++round) {
            Render()->FrameBegin();
            ZelI::ILevel* slot = nullptr;
            ZelI::ILevel* level =
                Render()->CreateAndLoadLevelEx(name, reinterpret_cast<std::intptr_t>(&slot), 0);
            ASSERT_NE(level, nullptr) << name;
            Drain();
            Render()->FrameEnd();
            EXPECT_EQ(worker->GetQueueSizes().finished, finished) << name << ", round " << round;
            level->Release();
        }
    }
    // One task object served every load.
    EXPECT_LE(worker->GetQueueSizes().recycled, idle + 1);
}

// A level whose load cannot be queued is not handed out, and the wrapper made for it goes back
// to its pool: nobody else could ever release it.
TEST_F(QueuedModeHostTest, ALevelWhoseLoadCannotBeQueuedKeepsNoWrapper) {
    struct Case {
        const char* what;
        bool stopWorker;
        std::string name;
    };
    const Case cases[] = {
        {"a name over 255 characters", false,
         "../resources/level/" + std::string(300, 'n') + ".xml"},
        {"the worker stopped", true, "../resources/level/grid.xml"},
    };
    auto levelWrappers = [] {
        auto& pool = Zel::WrapperPool<Zel::ILevelImplRC>::Get();
        pool.Lock().Enter();
        const std::int32_t inUse = pool.Objects().GetInUseCount();
        pool.Lock().Leave();
        return inUse;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stopWorker) {
            ASSERT_EQ(Render()->StopWorker(0), 0);
        }
        const std::int32_t before = levelWrappers();
        Render()->FrameBegin();
        ZelI::ILevel* slot = reinterpret_cast<ZelI::ILevel*>(std::intptr_t{1});
        EXPECT_EQ(Render()->CreateAndLoadLevelEx(c.name.c_str(),
                                                 reinterpret_cast<std::intptr_t>(&slot), 0),
                  nullptr);
        EXPECT_EQ(slot, nullptr);
        Render()->FrameEnd();
        Render()->FrameBegin();
        Render()->FrameEnd();
        EXPECT_EQ(levelWrappers(), before);
    }
}

// Before the render window there is no loading thread to queue on.
TEST_F(RenderWindowTest, AQueuedReleaseBeforeTheWindowAnswersThatNothingWasQueued) {
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("early", 0);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(Render()->ReleaseObjectAsyn(board), 0u);
    EXPECT_TRUE(board->IsValid()) << "the object stays the host's";
    EXPECT_EQ(board->Release(), 0);
}

}  // namespace
}  // namespace ZelTest
