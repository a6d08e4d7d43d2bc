// A queued load calls the host while it runs (the geometry manager's create listener and the
// entity and actor factories' acquire listeners, told as the loading thread makes what the load
// asked for, and the effect manager asked to load). From there the host runs one of the task
// queue's operations: a cancel or a synchronous run of the load itself, a stop of the worker,
// queued mode switched off, a queued release, sync and queued creations. Nothing crashes or
// waits for ever, the queue empties, every task id the host was given ends with an answer, a
// task answered as succeeded has put its object into the slot, and what the operation made is
// the host's, alive.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/FreshCopies.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Where the queued load calls the host.
// PartTaken: the sub-entity factory's acquire listener while a queued body part is put on the
// actor the host holds (then the held object the host releases).
enum class Site { GeometryMade, EntityAcquired, ActorAcquired, EffectLoading, PartTaken };
// What the host does there.
enum class Op {
    CancelLoad,
    RunLoadSync,
    StopWorker,
    QueueModeOff,
    ReleaseHeldAsyn,
    ReleaseHeld,
    CreateModel,
    CreateActor,
    CreateModelAsyn,
    RemovePart,  // the slot being dressed emptied (PartTaken only)
};

const char* NameOf(Site site) {
    static const char* const kNames[] = {"GeometryMade", "EntityAcquired", "ActorAcquired",
                                         "EffectLoading", "PartTaken"};
    return kNames[static_cast<int>(site)];
}
const char* NameOf(Op op) {
    static const char* const kNames[] = {
        "CancelLoad",  "RunLoadSync", "StopWorker",  "QueueModeOff",    "ReleaseHeldAsyn",
        "ReleaseHeld", "CreateModel", "CreateActor", "CreateModelAsyn", "RemovePart"};
    return kNames[static_cast<int>(op)];
}

std::function<void()>* g_call = nullptr;
void Call() {
    if (g_call && *g_call) {
        std::function<void()> once = std::move(*g_call);
        *g_call = nullptr;
        once();
    }
}
void OnResource(const char*, std::uint32_t) {
    Call();
}
void OnInstance(void*, std::uint32_t) {
    Call();
}

class LoadingEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        Call();
        return HostEffectManager::LoadEffect(request);
    }
};

class QueuedLoadCallbackTest : public OpenWindowTest {
protected:
    QueuedLoadCallbackTest() { g_call = &call_; }
    ~QueuedLoadCallbackTest() override { g_call = nullptr; }
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }
    // A cube model and the recipe's actor description of files of their own, so that what they
    // hold is made anew (and the listeners are told).
    std::string FreshModel() { return FreshCubeCopy("qlc_", files_++); }
    std::string FreshActor() { return FreshActorCopy("qlc_", files_++); }

    std::function<void()> call_;
    int files_ = 0;
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(QueuedLoadCallbackTest, TaskQueueOperationsFromInsideAQueuedLoad) {
    const Site sites[] = {Site::GeometryMade, Site::EntityAcquired, Site::ActorAcquired,
                          Site::EffectLoading, Site::PartTaken};
    const Op ops[] = {Op::CancelLoad,      Op::RunLoadSync, Op::StopWorker,  Op::QueueModeOff,
                      Op::ReleaseHeldAsyn, Op::ReleaseHeld, Op::CreateModel, Op::CreateActor,
                      Op::CreateModelAsyn, Op::RemovePart};
    for (Site site : sites) {
        for (Op op : ops) {
            if (op == Op::RemovePart && site != Site::PartTaken)
                continue;
            SCOPED_TRACE(std::string(NameOf(site)) + " / " + NameOf(op));
            Render()->DoCommand(17, "true", 0, nullptr, 0);
            ZelI::IActor* actor = site == Site::PartTaken ? CreateRecipeActor() : nullptr;
            ZelI::IObject* held = actor ? actor : Render()->CreateModel(FreshModel().c_str(), 0);
            ASSERT_NE(held, nullptr);
            bool heldGone = false;

            std::uint32_t load = 0;
            ZelI::IObject* made = nullptr;       // what the op made at once
            ZelI::IModel* queuedSlot = nullptr;  // the op's queued model
            std::uint32_t queued = 0;
            bool called = false;
            int answer = 12345;
            bool onHost = false;
            const std::thread::id host = std::this_thread::get_id();
            call_ = [&] {
                called = true;
                onHost = std::this_thread::get_id() == host;
                switch (op) {
                    case Op::CancelLoad:
                        answer = Render()->CancelTask(load, nullptr);
                        break;
                    case Op::RunLoadSync:
                        answer = Render()->RunTaskSync(load, 0);
                        break;
                    case Op::StopWorker:
                        answer = Render()->StopWorker(0);
                        break;
                    case Op::QueueModeOff:
                        Render()->DoCommand(17, "false", 0, nullptr, 0);
                        break;
                    case Op::ReleaseHeldAsyn:
                        // Nothing is queued from the loading thread: the model stays the host's.
                        heldGone = Render()->ReleaseObjectAsyn(held) != 0;
                        break;
                    case Op::ReleaseHeld:
                        held->Release();
                        heldGone = true;
                        break;
                    case Op::CreateModel:
                        made = Render()->CreateModel(FreshModel().c_str(), 0);
                        break;
                    case Op::CreateActor:
                        made = Render()->CreateActor(FreshActor().c_str(), 0, 0);
                        break;
                    case Op::RemovePart:
                        actor->RemoveBodyPart(1);
                        break;
                    case Op::CreateModelAsyn:
                        queued = Render()->CreateModelAsyn(FreshModel().c_str(), &queuedSlot, 0);
                        break;
                }
            };

            ZelI::IObject* loaded = nullptr;
            LoadingEffectManager effects;
            void* effect = nullptr;
            ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
            ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
            ZelI::IInsFactoryProxy* actors = Env()->GetActorFactory();
            std::uint32_t listener = 0;
            switch (site) {
                case Site::GeometryMade:
                    listener = geometry->AddCreateListener(&OnResource);
                    load = Render()->CreateModelAsyn(FreshModel().c_str(), &loaded, 0);
                    break;
                case Site::EntityAcquired:
                    listener = entities->AddAcquireListener(&OnInstance);
                    load = Render()->CreateModelAsyn(FreshModel().c_str(), &loaded, 0);
                    break;
                case Site::ActorAcquired:
                    listener = actors->AddAcquireListener(&OnInstance);
                    load = Render()->CreateActorAsyn(FreshActor().c_str(), &loaded, 0, 0);
                    break;
                case Site::EffectLoading:
                    load = Render()->CreateEffectAsyn("flame", &effect, &effects, 0);
                    break;
                case Site::PartTaken:
                    listener = Env()->GetSubEntityFactory()->AddAcquireListener(&OnInstance);
                    load = static_cast<std::uint32_t>(actor->SetBodyPartEx(1, "part1.bp3", 0));
                    break;
            }
            ASSERT_NE(load, 0u);
            // Pumped until the load has ended and been answered.
            int state = 1;
            for (int round = 0; round < 100000 && state >= 1 && state <= 29 && state != 9; ++round)
                state = Render()->GetTaskState(load);
            DrainWorker(*Render());
            switch (site) {
                case Site::GeometryMade:
                    geometry->RemoveCreateListener(listener);
                    break;
                case Site::EntityAcquired:
                    entities->RemoveAcquireListener(listener);
                    break;
                case Site::ActorAcquired:
                    actors->RemoveAcquireListener(listener);
                    break;
                case Site::EffectLoading:
                    break;
                case Site::PartTaken:
                    Env()->GetSubEntityFactory()->RemoveAcquireListener(listener);
                    break;
            }
            EXPECT_TRUE(called);
            // The loading thread and the host's pump both refuse what would wait for the load
            // itself; a cancel there is refused (the task lists are the host's), in the pump it
            // finds the load under way.
            switch (op) {
                case Op::CancelLoad:
                    if (onHost) {
                        EXPECT_TRUE(answer == 2 || answer == 3) << answer;
                    } else {
                        EXPECT_EQ(answer, -1);
                    }
                    break;
                case Op::RunLoadSync:
                case Op::StopWorker:
                    EXPECT_EQ(answer, -1);
                    break;
                default:
                    break;
            }
            // A cancel answered 2 and a slot emptied from inside the part's taking are the host's
            // last word: the slot wears nothing.
            if (site == Site::PartTaken && (op == Op::RemovePart || answer == 2)) {
                EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(1), "");
            }
            EXPECT_TRUE(state == 0 || state == 9 || (state >= 11 && state != 29))
                << "load state " << state;
            if (state == 0 && site != Site::EffectLoading && site != Site::PartTaken) {
                EXPECT_NE(loaded, nullptr);
            }
            if (loaded) {
                EXPECT_TRUE(loaded->IsValid());
                loaded->Release();
            }
            if (made) {
                EXPECT_TRUE(made->IsValid());
                made->Release();
            }
            if (queued != 0) {
                const int answer = Render()->RunTaskSync(queued, 0);
                EXPECT_TRUE(answer == 0 || answer == -2) << "queued answer " << answer;
                EXPECT_NE(queuedSlot, nullptr) << "a queued creation never handed its model";
            }
            if (queuedSlot) {
                EXPECT_TRUE(queuedSlot->IsValid());
                queuedSlot->Release();
            }
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
            if (!heldGone) {
                EXPECT_TRUE(held->IsValid());
                held->Release();
            }
            if (op == Op::StopWorker) {
                ASSERT_TRUE(OpenHostWindow());
            }
            Render()->ReleaseAllEntities();
            DrainWorker(*Render());
        }
    }
}

// A queued part cancelled from inside its own taking puts nothing on; the part's cloth slot the
// host dressed or emptied at once from the same call stays as the host left it.
TEST_F(QueuedLoadCallbackTest, ClothSlotSpokenOfWhileItsPartIsTakenThenCancelled) {
    struct Row {
        const char* name;
        const char* cloth;  // what the host puts on cloth slot 10 at once; null: nothing said
        const char* wears;  // what slot 10 wears at the end
    };
    const Row rows[] = {
        {"cloth set", "part0.bp3", "part0.bp3"},
        {"cloth not spoken of", nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        ZelI::IActor* actor = CreateRecipeActor();
        ASSERT_NE(actor, nullptr);
        std::uint32_t load = 0;
        int answer = 12345;
        call_ = [&] {
            if (row.cloth) {
                Render()->DoCommand(17, "false", 0, nullptr, 0);
                EXPECT_TRUE(actor->SetBodyPart(10, row.cloth));
            }
            answer = Render()->CancelTask(load, nullptr);
        };
        const std::uint32_t listener =
            Env()->GetSubEntityFactory()->AddAcquireListener(&OnInstance);
        load = static_cast<std::uint32_t>(actor->SetBodyPartEx(1, "part1.bp3", 0));
        ASSERT_NE(load, 0u);
        DrainWorker(*Render());
        Env()->GetSubEntityFactory()->RemoveAcquireListener(listener);
        if (answer == 2) {
            const Zel::Actor& node = *Zel::UnwrapInterface<Zel::Actor>(actor);
            EXPECT_EQ(node.GetBodyPartName(1), "");
            EXPECT_EQ(node.GetBodyPartName(10), row.wears);
        } else {
            ADD_FAILURE() << "the cancel was answered " << answer;
        }
        actor->Release();
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
    }
}

// The object a queued task works on, released by the host from inside a call the task makes into
// the host while it runs: the task ends, hands nothing over, and the queue empties.
TEST_F(QueuedLoadCallbackTest, TheObjectBeingLoadedReleasedFromInsideItsLoad) {
    // A level's models made on the loading thread; an actor's action read there.
    enum class Load { LevelGeometry, ActorAction };
    const Load loads[] = {Load::LevelGeometry, Load::ActorAction};
    const char* const kNames[] = {"LevelGeometry", "ActorAction"};
    for (Load load : loads) {
        SCOPED_TRACE(kNames[static_cast<int>(load)]);
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        ZelI::IObject* object = nullptr;
        bool called = false;
        call_ = [&] {
            called = true;
            if (object)
                object->Release();
        };
        ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
        ZelI::IInsFactoryProxy* actions = Env()->GetActionFactory();
        ZelI::ILevel* levelSlot = nullptr;
        std::uint32_t listener = 0;
        std::uint32_t task = 0;
        switch (load) {
            case Load::LevelGeometry:
                Render()->CollectResources();
                listener = geometry->AddCreateListener(&OnResource);
                object = Render()->CreateAndLoadLevelEx(
                    kLevel, reinterpret_cast<std::intptr_t>(&levelSlot), 0);
                ASSERT_NE(object, nullptr);
                break;
            case Load::ActorAction: {
                ZelI::IActor* actor = CreateRecipeActor();
                ASSERT_NE(actor, nullptr);
                object = actor;
                listener = actions->AddAcquireListener(&OnInstance);
                task = Render()->LoadActionAsyn("walk", actor, 0);
                EXPECT_NE(task, 0u);
                break;
            }
        }
        DrainWorker(*Render());
        const int state = task ? Render()->GetTaskState(task) : 9;
        switch (load) {
            case Load::LevelGeometry:
                geometry->RemoveCreateListener(listener);
                break;
            case Load::ActorAction:
                actions->RemoveAcquireListener(listener);
                break;
        }
        EXPECT_TRUE(called);
        EXPECT_TRUE(state == 0 || state == 9 || state >= 11) << state;
        EXPECT_EQ(levelSlot, nullptr);
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        if (!called && object)
            object->Release();
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
