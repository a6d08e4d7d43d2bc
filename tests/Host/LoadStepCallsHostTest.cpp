// Each queued load met by one host call at each step it passes through: queued, under way, and
// finished but not yet answered. The host calls are a cancel, a release of what the slot holds,
// ReleaseAllEntities, StopWorker, DeleteRenderer and the same creation made again. Whatever the
// step, the task's answer is true (finished: the object is in the slot and whole; cancelled
// before it ended: nothing of it lands), and once the host has given back what it holds, the
// pools hold nothing of the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kStepSkinned = "../resources/skinned/skinned.chr";

// The objects the renderer's pools hold in use, of every kind a queued load makes.
std::vector<std::uint32_t> LoadPoolsInUse() {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    std::vector<std::uint32_t> counts;
    if (!factory)
        return counts;
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    for (ZelI::IInsFactoryProxy* pool :
         {env->GetEntityFactory(), env->GetSkeletonModelFactory(), env->GetActorFactory(),
          env->GetNewActorFactory(), env->GetLevelFactory(), env->GetSubEntityFactory()}) {
        ZelI::IInsList* list = pool ? pool->GetInUseList() : nullptr;
        counts.push_back(list ? list->GetCount() : 0u);
    }
    return counts;
}

// The sub-entities in use: the pieces of the models and of the parts the actors wear.
std::uint32_t SubEntitiesInUse() {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IInsFactoryProxy* pool =
        factory ? factory->GetGlobalEnvironment()->GetSubEntityFactory() : nullptr;
    ZelI::IInsList* list = pool ? pool->GetInUseList() : nullptr;
    return list ? list->GetCount() : 0u;
}

enum class LoadKind { Cube, Skinned, Actor, NewActor, Level, Effect };
enum class HostCall { Cancel, Release, ReleaseAll, StopWorker, DeleteRenderer, Recreate };

const char* KindName(LoadKind kind) {
    switch (kind) {
        case LoadKind::Cube: return "static model";
        case LoadKind::Skinned: return "skinned model";
        case LoadKind::Actor: return "actor";
        case LoadKind::NewActor: return "new actor";
        case LoadKind::Level: return "level";
        case LoadKind::Effect: return "effect";
    }
    return "";
}

const char* CallName(HostCall call) {
    switch (call) {
        case HostCall::Cancel: return "CancelTask";
        case HostCall::Release: return "release";
        case HostCall::ReleaseAll: return "ReleaseAllEntities";
        case HostCall::StopWorker: return "StopWorker";
        case HostCall::DeleteRenderer: return "DeleteRenderer";
        case HostCall::Recreate: return "created again";
    }
    return "";
}

// An answer after which the task is forgotten: finished, failed or unknown (29 is a cancel whose
// step is still to run).
bool Ended(std::int32_t state) { return state == kTaskFinished || (state >= 9 && state != 29); }

class LoadStepCallsHostTest : public OpenWindowTest {
protected:
    // One queued load of the kind and what the host holds of it.
    struct Load {
        LoadKind kind = LoadKind::Cube;
        std::uint32_t id = 0;      // 0 for a level, whose load has no id
        ZelI::IObject* slot = nullptr;  // the result slot (the level's too)
        ZelI::ILevel* level = nullptr;  // the level answered at once
        void* effect = nullptr;
    };

    std::string ActorPath() const {
        return (std::filesystem::current_path() / "actor.act").string();
    }

    // Queues the load, as a host writes it from the headers.
    void Queue(ZelI::IRender& render, Load& load) {
        switch (load.kind) {
            case LoadKind::Cube:
                load.id = render.CreateModelAsyn(kCube, &load.slot, 0);
                break;
            case LoadKind::Skinned:
                load.id = render.CreateModelAsyn(kStepSkinned, &load.slot, 0);
                break;
            case LoadKind::Actor:
                load.id = render.CreateActorAsyn(ActorPath().c_str(), &load.slot, 0, 0);
                break;
            case LoadKind::NewActor:
                load.id = render.CreateNewActorAsyn(ActorPath().c_str(), &load.slot, 0, 0);
                break;
            case LoadKind::Level:
                load.level = render.CreateAndLoadLevelEx(
                    kLevel, reinterpret_cast<std::intptr_t>(&load.slot), 0);
                break;
            case LoadKind::Effect:
                load.id = render.CreateEffectAsyn("spark", &load.effect, &effects_, 0);
                break;
        }
    }

    // The same creation made at once; null for the effect.
    ZelI::IObject* CreateAgain(ZelI::IRender& render, LoadKind kind) {
        switch (kind) {
            case LoadKind::Cube: return render.CreateModel(kCube, 0);
            case LoadKind::Skinned: return render.CreateModel(kStepSkinned, 0);
            case LoadKind::Actor: return render.CreateActor(ActorPath().c_str(), 0, 0);
            case LoadKind::NewActor: return render.CreateNewActor(ActorPath().c_str(), 0);
            case LoadKind::Level: return render.CreateAndLoadLevel(kLevel);
            case LoadKind::Effect: return nullptr;
        }
        return nullptr;
    }

    // A renderer of its own for one case: queued mode on, the actor recipe written.
    ZelI::IRender* OpenCaseRenderer() {
        ZelI::IRender* render = OpenFreshRenderer();
        if (!render)
            return nullptr;
        char on[] = "true";
        render->DoCommand(17, on, 0, nullptr, 0);
        WriteActorRecipe();
        return render;
    }
    // Pumps count times, each time until the worker has parked again, running each() after each
    // pump; answers whether the worker then holds nothing (what it ran waits to be answered).
    static bool PumpSteps(ZelI::IRender& render, int count,
                          const std::function<void()>& each = {}) {
        Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
        for (int i = 0; i < count; ++i) {
            render.GetTaskState(0);
            EXPECT_EQ(worker.WaitForPark(INFINITE), 1);
            if (each)
                each();
        }
        return render.GetWorkerTaskCount(0) == 0;
    }
    // Asks for the task's state until it is answered as ended (9 for no id), then drains the
    // worker, which holds nothing afterwards.
    static std::int32_t AnswerAndDrain(ZelI::IRender& render, std::uint32_t id) {
        Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
        std::int32_t answered = id ? 1 : 9;
        for (int i = 0; i < 10000 && !Ended(answered); ++i) {
            answered = render.GetTaskState(id);
            EXPECT_EQ(worker.WaitForPark(INFINITE), 1);
        }
        DrainWorker(render);
        EXPECT_EQ(render.GetWorkerTaskCount(0), 0);
        return answered;
    }

    // StopWorker as the host calls it: everything held runs to its end, and nothing is left.
    static void StopLoading(ZelI::IRender& render) {
        EXPECT_EQ(render.StopWorker(0), 0);
        EXPECT_EQ(render.GetWorkerTaskCount(0), 0);
    }
    // What the host's call left: CancelTask's answer, and whether the renderer went with it.
    struct CallMade {
        std::int32_t cancel = 0;
        bool renderGone = false;
    };
    // The host's call as every case makes it: CancelTask of the task id, ReleaseAllEntities,
    // StopWorker or DeleteRenderer. A release and a creation made again are each case's own:
    // own makes them.
    static CallMade MakeCall(ZelI::IRender& render, HostCall call, std::uint32_t id,
                             const std::function<void()>& own = {}) {
        CallMade made;
        switch (call) {
            case HostCall::Cancel:
                made.cancel = render.CancelTask(id, nullptr);
                break;
            case HostCall::ReleaseAll:
                render.ReleaseAllEntities();
                break;
            case HostCall::StopWorker:
                StopLoading(render);
                break;
            case HostCall::DeleteRenderer:
                DeleteRenderer();
                made.renderGone = true;
                break;
            case HostCall::Release:
            case HostCall::Recreate:
                if (own)
                    own();
                break;
        }
        return made;
    }
    // The end of one case, the host having given back what it holds: the pools hold what they
    // held before it (render null: the renderer is gone already), and the renderer is deleted.
    static void EndCase(ZelI::IRender* render, const std::vector<std::uint32_t>& before,
                        const char* what) {
        if (render) {
            DrainWorker(*render);
            EXPECT_EQ(LoadPoolsInUse(), before) << what;
        }
        DeleteRenderer();
    }

    // One frame of the model alone in the renderer's 32 x 32 window, as 0xAARRGGBB pixels.
    std::vector<std::uint32_t> ModelFrame(ZelI::IModel* model) {
        const float eye[3] = {1.5f, 1.5f, 3.0f}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 1.0f, 0.5f, 50.0f);
        SetBackdrop(0.0f, 0.0f, 0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }

    CountedEffectManager effects_;
};

// Each load, each host call, at each step of the load: the answers hold and nothing lands.
TEST_F(LoadStepCallsHostTest, EveryCallAtEveryStepOfEveryLoadLeavesTrueAnswers) {
    const LoadKind kinds[] = {LoadKind::Cube,     LoadKind::Skinned, LoadKind::Actor,
                              LoadKind::NewActor, LoadKind::Level,   LoadKind::Effect};
    const HostCall calls[] = {HostCall::Cancel,     HostCall::Release,
                              HostCall::ReleaseAll, HostCall::StopWorker,
                              HostCall::DeleteRenderer, HostCall::Recreate};
    for (const LoadKind kind : kinds) {
        for (const HostCall call : calls) {
            if (call == HostCall::Cancel && kind == LoadKind::Level)
                continue;  // a level's load has no task id to cancel
            for (int pumps = 0; pumps < 40; ++pumps) {
                SCOPED_TRACE(std::string(KindName(kind)) + ", " + CallName(call) + " after " +
                             std::to_string(pumps) + " pumps");
                ZelI::IRender* render = OpenCaseRenderer();
                ASSERT_NE(render, nullptr);
                render->SetSpecialEffectManager(&effects_);
                effects_.loads = effects_.unloads = 0;
                const std::vector<std::uint32_t> empty = LoadPoolsInUse();

                Load load;
                load.kind = kind;
                Queue(*render, load);
                if (kind == LoadKind::Level) {
                    ASSERT_NE(load.level, nullptr);
                } else {
                    ASSERT_NE(load.id, 0u);
                }
                // The load has ended (its result not yet answered) when the worker holds nothing.
                const bool endedBefore = PumpSteps(*render, pumps, [&] {
                    // The slot is written as the load ends, on the host's thread in a pump.
                    if (render->GetWorkerTaskCount(0) > 0) {
                        EXPECT_EQ(load.slot, nullptr) << "the slot was written mid-load";
                    }
                });

                ZelI::IObject* again = nullptr;
                const auto [cancel, renderGone] = MakeCall(*render, call, load.id, [&] {
                    if (call == HostCall::Recreate) {
                        again = CreateAgain(*render, kind);
                        if (kind != LoadKind::Effect) {
                            EXPECT_NE(again, nullptr);
                        }
                    } else if (kind == LoadKind::Level) {
                        load.level->Release();
                        load.level = nullptr;
                    } else if (load.slot) {
                        load.slot->Release();
                        load.slot = nullptr;
                    }
                });
                if (call == HostCall::StopWorker && kind != LoadKind::Level &&
                    kind != LoadKind::Effect) {
                    // Everything held ran to its end: the load's object is in its slot.
                    ASSERT_NE(load.slot, nullptr) << "StopWorker left the load unmade";
                    EXPECT_TRUE(load.slot->IsValid());
                }

                const std::int32_t answered = renderGone ? 9 : AnswerAndDrain(*render, load.id);

                const bool dropped = call == HostCall::Cancel && cancel != 3;
                SCOPED_TRACE(std::string(endedBefore ? "ended" : "not ended") + " before the call");
                if (renderGone) {
                    // The renderer's objects went with it; what the host holds is unbound.
                    for (ZelI::IObject* held : {load.slot, static_cast<ZelI::IObject*>(load.level)}) {
                        if (held) {
                            EXPECT_FALSE(held->IsValid());
                        }
                    }
                } else if (dropped) {
                    EXPECT_NE(answered, kTaskFinished) << "a dropped load answered success";
                    EXPECT_EQ(load.slot, nullptr) << "a cancelled load (" << cancel << ") landed";
                    EXPECT_EQ(load.effect, nullptr) << "a cancelled effect (" << cancel << ") landed";
                    EXPECT_EQ(effects_.loads, effects_.unloads)
                        << "a cancelled effect (" << cancel << ") was kept";
                } else if (call == HostCall::Cancel) {
                    // Finished before the cancel: what it handed over stays the host's.
                    EXPECT_TRUE(answered == kTaskFinished || answered == 9) << answered;
                    if (kind == LoadKind::Effect) {
                        EXPECT_EQ(load.effect, &effects_);
                    } else {
                        ASSERT_NE(load.slot, nullptr);
                        EXPECT_TRUE(load.slot->IsValid());
                    }
                } else if (kind == LoadKind::Effect) {
                    EXPECT_EQ(answered, kTaskFinished);
                    EXPECT_EQ(load.effect, &effects_);
                    EXPECT_EQ(effects_.loads, 1);
                } else if (kind == LoadKind::Level) {
                    if (call == HostCall::Release && !endedBefore) {
                        EXPECT_EQ(load.slot, nullptr) << "a released level's slot was filled";
                    } else if (call == HostCall::Release) {
                        EXPECT_NE(load.slot, nullptr);
                    } else if (call == HostCall::ReleaseAll) {
                        // Taken away: unbound, and its slot filled only by a load that ended.
                        ASSERT_NE(load.level, nullptr);
                        EXPECT_FALSE(load.level->IsValid());
                        if (!endedBefore) {
                            EXPECT_EQ(load.slot, nullptr);
                        }
                    } else {
                        EXPECT_EQ(load.slot, load.level);
                        ASSERT_NE(load.level, nullptr);
                        EXPECT_TRUE(load.level->IsValid());
                    }
                } else if (call == HostCall::Release && endedBefore) {
                    EXPECT_EQ(answered, kTaskFinished);
                } else if (call == HostCall::ReleaseAll && endedBefore) {
                    EXPECT_EQ(answered, kTaskFinished);
                    ASSERT_NE(load.slot, nullptr);
                    EXPECT_FALSE(load.slot->IsValid());
                } else if (call == HostCall::ReleaseAll) {
                    // Taken away while under way: either it failed and handed nothing, or it
                    // ended afterwards and its object is whole.
                    if (answered == kTaskFinished) {
                        ASSERT_NE(load.slot, nullptr);
                        EXPECT_TRUE(load.slot->IsValid());
                    } else {
                        EXPECT_EQ(load.slot, nullptr);
                    }
                } else {
                    EXPECT_EQ(answered, kTaskFinished);
                    ASSERT_NE(load.slot, nullptr);
                    EXPECT_TRUE(load.slot->IsValid());
                }
                if (again) {
                    EXPECT_TRUE(again->IsValid()) << "the object made again was taken";
                }

                // The host gives back what it holds; then the pools hold nothing of the load.
                if (load.slot && kind != LoadKind::Level)
                    load.slot->Release();
                if (load.level)
                    load.level->Release();
                if (again)
                    again->Release();
                EndCase(renderGone ? nullptr : render, empty, "something of the load stayed");
                if (endedBefore)
                    break;
            }
        }
    }
}

// A body part queued on an actor the host holds, met by each host call at each step of its load:
// a cancel before it ended and the host's later calls (the actor released and another made, the
// slot emptied) hold, and the part is worn once it is answered finished.
TEST_F(LoadStepCallsHostTest, EveryCallAtEveryStepOfAPartLoadLeavesTheActorAsTheHostLeftIt) {
    const HostCall calls[] = {HostCall::Cancel,     HostCall::Release,
                              HostCall::ReleaseAll, HostCall::StopWorker,
                              HostCall::DeleteRenderer, HostCall::Recreate};
    for (const HostCall call : calls) {
        for (int pumps = 0; pumps < 40; ++pumps) {
            SCOPED_TRACE(std::string("body part, ") + CallName(call) + " after " +
                         std::to_string(pumps) + " pumps");
            ZelI::IRender* render = OpenCaseRenderer();
            ASSERT_NE(render, nullptr);
            const std::vector<std::uint32_t> empty = LoadPoolsInUse();
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr);
            DrainWorker(*render);
            const std::uint32_t bare = SubEntitiesInUse();

            const std::int32_t id = actor->SetBodyPartEx(1, "part1.bp3", 0);
            ASSERT_GT(id, 0);
            const bool endedBefore = PumpSteps(*render, pumps);
            SCOPED_TRACE(std::string(endedBefore ? "ended" : "not ended") + " before the call");

            bool endedInRelease = false;
            const auto [cancel, renderGone] =
                MakeCall(*render, call, static_cast<std::uint32_t>(id), [&] {
                    if (call == HostCall::Recreate) {
                        actor->RemoveBodyPart(1);
                        return;
                    }
                    // Released, and the next actor made at once: it may take the same object.
                    actor->Release();
                    // A queued release pumps: the load may end inside it, before the actor goes.
                    endedInRelease = render->GetWorkerTaskCount(0) == 0;
                    actor = CreateRecipeActor();
                });
            ASSERT_NE(actor, nullptr);
            const std::int32_t answered =
                renderGone ? 9 : AnswerAndDrain(*render, static_cast<std::uint32_t>(id));
            const std::uint32_t worn = renderGone ? 0u : SubEntitiesInUse();
            switch (call) {
                case HostCall::Cancel:
                    if (cancel == 3) {
                        EXPECT_GT(worn, bare) << "a finished part was taken off by its cancel";
                    } else {
                        EXPECT_NE(answered, kTaskFinished);
                        EXPECT_EQ(worn, bare) << "a part cancelled (" << cancel << ") was put on";
                    }
                    break;
                case HostCall::Release:
                    EXPECT_TRUE(actor->IsValid());
                    EXPECT_EQ(worn, bare) << "the part reached the actor made next";
                    if (!endedInRelease) {
                        EXPECT_GT(answered, 10) << "a part of a released actor answered " << answered;
                    }
                    break;
                case HostCall::ReleaseAll:
                    EXPECT_FALSE(actor->IsValid());
                    break;
                case HostCall::StopWorker:
                    EXPECT_EQ(answered, kTaskFinished);
                    EXPECT_GT(worn, bare);
                    break;
                case HostCall::DeleteRenderer:
                    EXPECT_FALSE(actor->IsValid());
                    break;
                case HostCall::Recreate:
                    EXPECT_EQ(worn, bare) << "the slot the host emptied wears the part";
                    break;
            }
            actor->Release();
            EndCase(renderGone ? nullptr : render, empty, "something of the actor stayed");
            if (endedBefore)
                break;
        }
    }
}

// Work queued on an object the host holds (its release, a level of detail, a material rebuild,
// an action), met by each host call at each step: a cancel before it ran changes nothing, a task
// whose object the host released never reaches the object made next, and the answers hold.
TEST_F(LoadStepCallsHostTest, EveryCallAtEveryStepOfWorkOnAHeldObjectLeavesTrueAnswers) {
    enum class Work { ReleaseModel, ReleaseSkinned, ReleaseActor, ReleaseLevel, Lod, Rebuild, Play };
    struct Case {
        const char* what;
        Work work;
    };
    const Case cases[] = {
        {"ReleaseObjectAsyn of a model", Work::ReleaseModel},
        {"ReleaseObjectAsyn of a skinned model", Work::ReleaseSkinned},
        {"ReleaseObjectAsyn of an actor", Work::ReleaseActor},
        {"ReleaseObjectAsyn of a level", Work::ReleaseLevel},
        {"SetLodAsyn", Work::Lod},
        {"RebuildMaterialsAsyn", Work::Rebuild},
        {"PlayActionAsyn", Work::Play},
    };
    // Recreate: the host's own change of the same thing, made at once (the level of detail).
    const HostCall calls[] = {HostCall::Cancel,     HostCall::Release,
                              HostCall::ReleaseAll, HostCall::StopWorker,
                              HostCall::DeleteRenderer, HostCall::Recreate};
    for (const Case& c : cases) {
        const bool release = c.work == Work::ReleaseModel || c.work == Work::ReleaseSkinned ||
                             c.work == Work::ReleaseActor || c.work == Work::ReleaseLevel;
        for (const HostCall call : calls) {
            // Whether the queued release or the host's own gives the wrapper back after the
            // library took its object is not the host's to tell: it keeps its hands off.
            if (release && call == HostCall::ReleaseAll)
                continue;
            if (call == HostCall::Recreate && c.work != Work::Lod)
                continue;
            for (int pumps = 0; pumps < 40; ++pumps) {
                SCOPED_TRACE(std::string(c.what) + ", " + CallName(call) + " after " +
                             std::to_string(pumps) + " pumps");
                ZelI::IRender* render = OpenCaseRenderer();
                ASSERT_NE(render, nullptr);
                const std::vector<std::uint32_t> empty = LoadPoolsInUse();
                const auto make = [&]() -> ZelI::IObject* {
                    switch (c.work) {
                        case Work::ReleaseModel: return render->CreateModel(kCube, 0);
                        case Work::ReleaseSkinned: return render->CreateModel(kStepSkinned, 0);
                        case Work::ReleaseLevel: return render->CreateAndLoadLevel(kLevel);
                        default: return CreateRecipeActor();
                    }
                };
                ZelI::IObject* object = make();
                ASSERT_NE(object, nullptr);
                DrainWorker(*render);
                auto* actor = dynamic_cast<ZelI::IActor*>(object);
                const float lodBefore = actor ? actor->GetLod() : 0.0f;
                std::uint32_t id = 0;
                switch (c.work) {
                    case Work::Lod: id = actor->SetLodAsyn(0.3f, 0); break;
                    case Work::Rebuild: id = actor->RebuildMaterialsAsyn(0); break;
                    case Work::Play:
                        id = actor->GetChannel(0)->PlayActionAsyn("walk", true, 0);
                        break;
                    default: id = render->ReleaseObjectAsyn(object); break;
                }
                ASSERT_NE(id, 0u);
                const bool endedBefore = PumpSteps(*render, pumps);
                SCOPED_TRACE(std::string(endedBefore ? "ended" : "not ended") + " before the call");

                bool endedInRelease = endedBefore;
                ZelI::IObject* next = nullptr;  // made after the host's release
                const auto [cancel, renderGone] = MakeCall(*render, call, id, [&] {
                    if (call == HostCall::Recreate) {
                        actor->SetLod(0.7f);
                        return;
                    }
                    if (!(release && endedBefore)) {
                        object->Release();
                        endedInRelease = render->GetWorkerTaskCount(0) == 0;
                    }
                    object = nullptr;
                    next = make();
                });
                if (call == HostCall::Release) {
                    ASSERT_NE(next, nullptr);
                }
                const std::int32_t answered = renderGone ? 9 : AnswerAndDrain(*render, id);
                if (release) {
                    EXPECT_NE(answered, kTaskFinished) << "a release answered 0";
                }
                const bool dropped =
                    call == HostCall::Cancel && (cancel == 1 || (cancel == -1 && !endedBefore));
                if (next) {
                    EXPECT_TRUE(next->IsValid()) << "the work reached the object made next";
                    if (auto* nextActor = dynamic_cast<ZelI::IActor*>(next)) {
                        EXPECT_FLOAT_EQ(nextActor->GetLod(), lodBefore)
                            << "the level of detail reached the actor made next";
                    }
                    if (!endedInRelease && !release && c.work != Work::Play) {
                        EXPECT_GT(answered, 10) << "work on a released object answered " << answered;
                    }
                }
                if (dropped) {
                    EXPECT_NE(answered, kTaskFinished);
                    EXPECT_TRUE(object->IsValid()) << "a cancelled release (" << cancel << ") ran";
                    if (actor) {
                        EXPECT_FLOAT_EQ(actor->GetLod(), lodBefore) << "a cancelled change ran";
                    }
                }
                if (call == HostCall::Recreate) {
                    EXPECT_FLOAT_EQ(actor->GetLod(), 0.7f) << "the host's later level did not hold";
                }
                if (call == HostCall::StopWorker) {
                    if (release) {
                        EXPECT_EQ(answered, 9);
                        object = nullptr;  // the queued release gave it back
                    } else {
                        EXPECT_EQ(answered, kTaskFinished);
                    }
                    if (c.work == Work::Lod) {
                        EXPECT_FLOAT_EQ(actor->GetLod(), 0.3f);
                    }
                }
                // What the host still holds it gives back; a wrapper the queued release gave back
                // answers as unbound and is the pool's.
                if (object && (!release || object->IsValid() || (renderGone && !endedBefore)))
                    object->Release();
                if (next)
                    next->Release();
                EndCase(renderGone ? nullptr : render, empty, "something of the object stayed");
                if (endedBefore)
                    break;
            }
        }
    }
}

// The host changes the managers between the steps of a model's load (its material libraries
// parsed, their textures asked for, the materials finished): the materials removed or read again,
// the unused resources collected. The load ends whole or fails cleanly, and the model it hands
// over draws.
TEST_F(LoadStepCallsHostTest, ManagerChangesBetweenTheStepsOfAModelLoadLeaveItWhole) {
    struct Change {
        const char* what;
        void (*run)(ZelI::IRender&);
    };
    const Change changes[] = {
        {"RemoveAllMaterials", [](ZelI::IRender& r) { r.RemoveAllMaterials(); }},
        {"ReloadAllMaterials", [](ZelI::IRender& r) { r.ReloadAllMaterials(); }},
        {"CollectResources",
         [](ZelI::IRender&) {
             ProxyFactoryPtr factory(CreateIProxyFactory());
             factory->GetGlobalEnvironment()->CollectResources();
         }},
    };
    for (const char* file : {kTexturedCube, kCube, kStepSkinned}) {
        for (const Change& change : changes) {
            for (int pumps = 0; pumps < 40; ++pumps) {
                SCOPED_TRACE(std::string(file) + ", " + change.what + " after " +
                             std::to_string(pumps) + " pumps");
                ZelI::IRender* render = OpenFreshRenderer();
                ASSERT_NE(render, nullptr);
                ZelI::IModel* slot = nullptr;
                const std::uint32_t id = render->CreateModelAsyn(file, &slot, 0);
                ASSERT_NE(id, 0u);
                const bool endedBefore = PumpSteps(*render, pumps);
                change.run(*render);
                const std::int32_t answered = AnswerAndDrain(*render, id);
                if (answered == kTaskFinished) {
                    ASSERT_NE(slot, nullptr);
                    EXPECT_TRUE(slot->IsValid());
                    // It draws as the same model made at once after the change does.
                    ZelI::IModel* made = render->CreateModel(file, 0);
                    ASSERT_NE(made, nullptr);
                    const std::vector<std::uint32_t> loaded = ModelFrame(slot);
                    EXPECT_NE(std::count(loaded.begin(), loaded.end(), 0xFF000000u),
                              static_cast<std::ptrdiff_t>(loaded.size()))
                        << "the loaded model draws nothing";
                    EXPECT_EQ(loaded, ModelFrame(made)) << "the loaded model draws otherwise";
                    made->Release();
                } else {
                    EXPECT_EQ(slot, nullptr);
                }
                if (slot)
                    slot->Release();
                DrainWorker(*render);
                DeleteRenderer();
                if (endedBefore)
                    break;
            }
        }
    }
}

// An effect manager whose effect holds a model and a material library: the model it was given is
// handed back for release when the effect is unloaded.
class ModelEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        ++loads;
        request->models[0].fileName = kCube;
        request->models[0].out = &model;
        request->materialLibraries[0] = "../data/Materials/demo.xml";
        return HostEffectManager::LoadEffect(request);
    }
    void UnloadEffect(ZelI::EffectTaskBatch* batch) override {
        ++unloads;
        batch->firstRelease[0] = model;
        model = nullptr;
    }
    void UnloadEffectDeeply(ZelI::EffectTaskBatch* batch) override { UnloadEffect(batch); }
    ZelI::IModel* model = nullptr;
    int loads = 0;
    int unloads = 0;
};

// An effect whose load brings a model and a material library, met by each host call at each
// step: a cancelled load gives back what it brought, a finished one hands the manager a whole
// model, and once the effect is unloaded nothing of it stays.
TEST_F(LoadStepCallsHostTest, EveryCallAtEveryStepOfAnEffectWithAModelLeavesNothingBehind) {
    const HostCall calls[] = {HostCall::Cancel, HostCall::ReleaseAll, HostCall::StopWorker,
                              HostCall::DeleteRenderer};
    for (const HostCall call : calls) {
        for (int pumps = 0; pumps < 60; ++pumps) {
            SCOPED_TRACE(std::string("effect with a model, ") + CallName(call) + " after " +
                         std::to_string(pumps) + " pumps");
            ZelI::IRender* render = OpenFreshRenderer();
            ASSERT_NE(render, nullptr);
            ModelEffectManager manager;
            render->SetSpecialEffectManager(&manager);
            const std::vector<std::uint32_t> empty = LoadPoolsInUse();
            void* effect = nullptr;
            const std::uint32_t id = render->CreateEffectAsyn("smoke", &effect, &manager, 0);
            ASSERT_NE(id, 0u);
            const bool endedBefore = PumpSteps(*render, pumps);
            SCOPED_TRACE(std::string(endedBefore ? "ended" : "not ended") + " before the call");
            const auto [cancel, renderGone] = MakeCall(*render, call, id);
            const std::int32_t answered = renderGone ? 9 : AnswerAndDrain(*render, id);
            const bool dropped = call == HostCall::Cancel && cancel != 3;
            if (dropped) {
                EXPECT_NE(answered, kTaskFinished);
                EXPECT_EQ(effect, nullptr);
                EXPECT_EQ(manager.loads, manager.unloads) << "a cancelled effect was kept";
                EXPECT_EQ(LoadPoolsInUse(), empty) << "a cancelled effect's model stayed";
            } else if (call == HostCall::StopWorker || call == HostCall::Cancel) {
                EXPECT_EQ(effect, &manager);
                ASSERT_NE(manager.model, nullptr) << "the effect's model was not handed over";
                EXPECT_TRUE(manager.model->IsValid());
            }
            if (!renderGone && effect) {
                // The host unloads the effect; its model goes with it.
                if (call == HostCall::StopWorker) {
                    EXPECT_EQ(render->UnloadEffectAsyn(effect, &manager, 0), 0u);
                } else {
                    ASSERT_NE(render->UnloadEffectAsyn(effect, &manager, 0), 0u);
                    DrainWorker(*render);
                    EXPECT_EQ(LoadPoolsInUse(), empty) << "the unloaded effect's model stayed";
                }
            }
            if (manager.model)
                manager.model->Release();
            DeleteRenderer();
            if (endedBefore)
                break;
        }
    }
}

// Loads queued with mixed priorities end in the order the priorities give: 2 first in line, 1
// right behind the first task, others at the end, each behind the tasks of its priority or a
// higher one queued before it; the same when some were pumped before the others were queued.
TEST_F(LoadStepCallsHostTest, LoadsEndInTheOrderTheirPrioritiesGive) {
    struct Case {
        const char* what;
        std::vector<int> priorities;
        std::vector<int> pumpsAfter;  // pumps after queuing each
        std::vector<int> order;       // the loads by index, in the order they end
    };
    const Case cases[] = {
        {"queued at once", {0, 0, 2, 1, 2, 1}, {0, 0, 0, 0, 0, 0}, {2, 4, 3, 5, 0, 1}},
        {"ones behind the first", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 2, 3, 1}},
        {"firsts in line", {0, 0, 2, 2}, {0, 0, 0, 0}, {2, 3, 0, 1}},
        {"a first queued once the first began", {0, 0, 2}, {1, 0, 0}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZelI::IModel*> slots(c.priorities.size(), nullptr);
        std::vector<std::uint32_t> ids;
        for (std::size_t n = 0; n < c.priorities.size(); ++n) {
            ids.push_back(Render()->CreateModelAsyn(kCube, &slots[n], c.priorities[n]));
            ASSERT_NE(ids.back(), 0u);
            PumpSteps(*Render(), c.pumpsAfter[n]);
        }
        std::vector<int> order;
        for (int round = 0; round < 10000 && order.size() < slots.size(); ++round) {
            PumpSteps(*Render(), 1);
            for (std::size_t n = 0; n < slots.size(); ++n) {
                if (slots[n] && std::find(order.begin(), order.end(), int(n)) == order.end())
                    order.push_back(int(n));
            }
        }
        EXPECT_EQ(order, c.order);
        for (const std::uint32_t id : ids) Render()->GetTaskState(id);
        for (ZelI::IModel* model : slots)
            if (model)
                model->Release();
        DrainWorker(*Render());
    }
}

// After StopWorker the host opens its render window again: the loading thread runs again, and
// queued loads and the queued mode's calls work as before the stop.
TEST_F(LoadStepCallsHostTest, ARenderWindowOpenedAfterStopWorkerStartsTheLoadingAgain) {
    char on[] = "true";
    Render()->DoCommand(17, on, 0, nullptr, 0);
    ZelI::IModel* before = nullptr;
    ASSERT_NE(Render()->CreateModelAsyn(kCube, &before, 0), 0u);
    EXPECT_EQ(Render()->StopWorker(0), 0);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(Render()->GetTaskState(0), 9);
    ZelI::IModel* stopped = nullptr;
    EXPECT_EQ(Render()->CreateModelAsyn(kCube, &stopped, 0), 0u);

    ASSERT_TRUE(OpenHostWindow());
    ZelI::IModel* after = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(kCube, &after, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(AnswerAndDrain(*Render(), id), kTaskFinished);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->IsValid());
    ZelI::IModel* made = Render()->CreateModel(kCube, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Release(), 0);
    EXPECT_FALSE(made->IsValid());
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    for (ZelI::IModel* model : {before, after}) model->Release();
    DrainWorker(*Render());
    Render()->DoCommand(17, nullptr, 0, nullptr, 0);
}

// An effect manager whose load, on the loading thread, runs the host's call once.
class LoadingThreadCallsManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        if (onLoad)
            std::exchange(onLoad, nullptr)();
        return HostEffectManager::LoadEffect(request);
    }
    std::function<void()> onLoad;
};

// In queued mode the host's effect manager, loading on the loading thread, releases and makes
// objects: each call ends without waiting for the thread it runs on, what it answers holds (a
// release answered 0 has released, an object answered is whole), and nothing is left behind.
TEST_F(LoadStepCallsHostTest, ReleasesAndCreationsFromTheLoadingThreadHoldWhatTheyAnswer) {
    struct Case {
        const char* what;
        bool actor;  // the object is the recipe's actor, else a cube
        std::function<void(ZelI::IRender&, ZelI::IObject*&, ZelI::IObject*&)> call;
    };
    const Case cases[] = {
        {"a model released", false,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             EXPECT_EQ(held->Release(), 0);
             EXPECT_FALSE(held->IsValid()) << "a release answered 0 left the model";
             held = nullptr;
         }},
        {"an actor released", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             EXPECT_EQ(held->Release(), 0);
             EXPECT_FALSE(held->IsValid()) << "a release answered 0 left the actor";
             held = nullptr;
         }},
        {"a model made", false,
         [](ZelI::IRender& r, ZelI::IObject*&, ZelI::IObject*& made) {
             made = r.CreateModel(kCube, 0);
         }},
        {"an actor made", true,
         [this](ZelI::IRender& r, ZelI::IObject*&, ZelI::IObject*& made) {
             made = r.CreateActor(ActorPath().c_str(), 0, 0);
         }},
        {"a body part set", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->SetBodyPart(1, "part1.bp3");
         }},
        {"the entities released", false,
         [](ZelI::IRender& r, ZelI::IObject*&, ZelI::IObject*&) { r.ReleaseAllEntities(); }},
        {"a body part taken off", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->RemoveBodyPart(0);
         }},
        {"the actor's materials rebuilt", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->RebuildMaterials();
         }},
        {"the actor's cloth rebuilt", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->RebuildCloth();
         }},
        {"an actor made as a copy", true,
         [this](ZelI::IRender& r, ZelI::IObject*& held, ZelI::IObject*& made) {
             auto* copy = r.CreateActor(ActorPath().c_str(), 0, 0);
             made = copy;
             if (copy) {
                 EXPECT_EQ(copy->CloneFrom(static_cast<ZelI::IActor*>(held)), 1);
             }
         }},
        {"an action played", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->GetChannel(0)->PlayAction("walk", true);
         }},
        {"a snapshot taken", true,
         [](ZelI::IRender&, ZelI::IObject*& held, ZelI::IObject*&) {
             static_cast<ZelI::IActor*>(held)->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IRender* render = OpenCaseRenderer();
        ASSERT_NE(render, nullptr);
        LoadingThreadCallsManager manager;
        render->SetSpecialEffectManager(&manager);
        const std::vector<std::uint32_t> empty = LoadPoolsInUse();
        ZelI::IObject* held =
            c.actor ? static_cast<ZelI::IObject*>(CreateRecipeActor()) : render->CreateModel(kCube, 0);
        ASSERT_NE(held, nullptr);
        ZelI::IObject* made = nullptr;
        bool ran = false;
        manager.onLoad = [&] {
            ran = true;
            c.call(*render, held, made);
        };
        void* effect = nullptr;
        const std::uint32_t id = render->CreateEffectAsyn("flame", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(AnswerAndDrain(*render, id), kTaskFinished);
        EXPECT_TRUE(ran);
        if (made) {
            EXPECT_TRUE(made->IsValid());
            made->Release();
        }
        if (held)
            held->Release();
        EndCase(render, empty, "something made on the loading thread stayed");
    }
}

// The states a host reads of each load while it pumps through GetTaskState alone are those the
// headers list, in step order: queued (1), then the begin, main, sub-task and end steps (3 to 6,
// never back to an earlier one), then the answer once (0), then unknown (9).
TEST_F(LoadStepCallsHostTest, TheStatesReadWhilePumpingFollowTheSteps) {
    const LoadKind kinds[] = {LoadKind::Cube, LoadKind::Skinned, LoadKind::Actor,
                              LoadKind::NewActor, LoadKind::Effect};
    for (const LoadKind kind : kinds) {
        SCOPED_TRACE(KindName(kind));
        ZelI::IRender* render = OpenCaseRenderer();
        ASSERT_NE(render, nullptr);
        render->SetSpecialEffectManager(&effects_);
        Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
        Load load;
        load.kind = kind;
        Queue(*render, load);
        ASSERT_NE(load.id, 0u);
        std::vector<std::int32_t> states;
        std::int32_t state = 1;
        for (int i = 0; i < 10000 && !Ended(state); ++i) {
            state = render->GetTaskState(load.id);
            ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
            if (states.empty() || states.back() != state)
                states.push_back(state);
        }
        std::string seen;
        for (const std::int32_t s : states) seen += std::to_string(s) + " ";
        SCOPED_TRACE(seen);
        EXPECT_EQ(state, kTaskFinished);
        for (std::size_t n = 0; n + 1 < states.size(); ++n) {
            EXPECT_TRUE(states[n] == 1 || (states[n] >= 3 && states[n] <= 6)) << states[n];
            if (n > 0) {
                EXPECT_GT(states[n], states[n - 1]) << "a step went back";
            }
        }
        EXPECT_EQ(render->GetTaskState(load.id), 9);
        if (load.slot)
            load.slot->Release();
        DeleteRenderer();
    }
}

// A queued release of an object that ReleaseAllEntities takes first: the wrapper then stays the
// host's, unbound, and the host's own release of it gives it back; the objects made afterwards
// are never reached through it.
TEST_F(LoadStepCallsHostTest, AQueuedReleaseOvertakenByReleaseAllLeavesTheWrapperTheHosts) {
    const LoadKind kinds[] = {LoadKind::Cube, LoadKind::Skinned, LoadKind::Actor, LoadKind::Level};
    for (const LoadKind kind : kinds) {
        for (int pumps = 0; pumps < 4; ++pumps) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", " + std::to_string(pumps) +
                         " pumps before ReleaseAllEntities");
            ZelI::IRender* render = OpenCaseRenderer();
            ASSERT_NE(render, nullptr);
            const std::vector<std::uint32_t> empty = LoadPoolsInUse();
            ZelI::IObject* object = CreateAgain(*render, kind);
            ASSERT_NE(object, nullptr);
            const std::uint32_t id = render->ReleaseObjectAsyn(object);
            ASSERT_NE(id, 0u);
            if (PumpSteps(*render, pumps)) {
                DeleteRenderer();  // released before the call
                break;
            }
            render->ReleaseAllEntities();
            EXPECT_NE(AnswerAndDrain(*render, id), kTaskFinished);
            EXPECT_FALSE(object->IsValid());
            std::vector<ZelI::IObject*> later;
            for (int n = 0; n < 4; ++n) {
                later.push_back(CreateAgain(*render, kind));
                ASSERT_NE(later.back(), nullptr);
            }
            object->Release();
            for (ZelI::IObject* next : later) {
                EXPECT_TRUE(next->IsValid())
                    << "the host's release of the old wrapper took a new object";
            }
            for (ZelI::IObject* next : later)
                if (next->IsValid())
                    next->Release();
            EndCase(render, empty, "something of the objects stayed");
        }
    }
}

// A queued release of an actor's channel whose actor the host releases first: the channel's
// wrapper, unbound with its owner, stays the host's until its own release, which never reaches a
// channel of the actors made afterwards.
TEST_F(LoadStepCallsHostTest, AQueuedChannelReleaseOvertakenByItsActorsReleaseLeavesTheWrapperTheHosts) {
    ZelI::IRender* render = OpenCaseRenderer();
    ASSERT_NE(render, nullptr);
    render->DoCommand(17, nullptr, 0, nullptr, 0);  // the actor's release at once
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    const std::uint32_t id = render->ReleaseObjectAsyn(channel);
    ASSERT_NE(id, 0u);
    actor->Release();
    EXPECT_FALSE(channel->IsValid());
    AnswerAndDrain(*render, id);
    std::vector<ZelI::IActor*> actors;
    std::vector<ZelI::IAnimationChannel*> channels;
    for (int n = 0; n < 4; ++n) {
        actors.push_back(CreateRecipeActor());
        ASSERT_NE(actors.back(), nullptr);
        channels.push_back(actors.back()->GetChannel(0));
        ASSERT_NE(channels.back(), nullptr);
    }
    channel->Release();
    for (ZelI::IAnimationChannel* next : channels) {
        EXPECT_TRUE(next->IsValid()) << "the host's release of the old channel took a new one";
    }
    for (ZelI::IAnimationChannel* next : channels)
        if (next->IsValid())
            next->Release();
    for (ZelI::IActor* next : actors) next->Release();
    DrainWorker(*render);
    DeleteRenderer();
}

}  // namespace
}  // namespace ZelTest
