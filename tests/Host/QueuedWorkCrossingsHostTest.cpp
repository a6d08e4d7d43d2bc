// Queued work that meets other host calls before it ends: a renderer deleted with loads still
// queued or under way (the next renderer starts with none of them), a load cancelled by the host's
// effect manager from its completion (the cancel's answer says what the host got), a model whose
// queued load is interrupted by ReleaseAllEntities (the models made afterwards stay whole),
// an actor's requests whose actor the host released before they ran (answered as failed), and a
// release made on the loading thread that the renderer's deletion finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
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
#include "Interface/IModel.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

constexpr const char* kCrossingSkinned = "../resources/skinned/skinned.chr";

// The objects a renderer's pools hold in use: entities, skeleton models and actors.
struct PoolsInUse {
    std::uint32_t entities = 0;
    std::uint32_t skeletonModels = 0;
    std::uint32_t actors = 0;
    bool operator==(const PoolsInUse&) const = default;
};

PoolsInUse CountPoolsInUse() {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    PoolsInUse counts;
    if (!factory)
        return counts;
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    const auto count = [](ZelI::IInsFactoryProxy* pool) {
        ZelI::IInsList* list = pool ? pool->GetInUseList() : nullptr;
        return list ? list->GetCount() : 0u;
    };
    counts.entities = count(env->GetEntityFactory());
    counts.skeletonModels = count(env->GetSkeletonModelFactory());
    counts.actors = count(env->GetActorFactory());
    return counts;
}

class QueuedWorkCrossingsHostTest : public OpenWindowTest {
protected:
    std::string ActorFile() const {
        return (std::filesystem::current_path() / "actor.act").string();
    }
};

// The renderer is deleted while loads are queued or under way; the next renderer holds none of
// them: no task counted, the old ids unknown, no object of theirs in its pools. What the old
// loads handed out answers as unbound and is given back before the next renderer is made.
TEST_F(QueuedWorkCrossingsHostTest, ARendererDeletedWithQueuedLoadsLeavesTheNextOneNothing) {
    for (const int pumps : {0, 1, 2, 3, 5, 8}) {
        SCOPED_TRACE(pumps);
        ZelI::IRender* render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        WriteActorRecipe();
        ZelI::IModel* cube = nullptr;
        ZelI::IModel* skinned = nullptr;
        ZelI::IActor* actor = nullptr;
        const std::string actorFile = ActorFile();
        const std::uint32_t ids[] = {
            render->CreateModelAsyn(kCube, &cube, 0),
            render->CreateModelAsyn(kCrossingSkinned, &skinned, 0),
            render->CreateActorAsyn(actorFile.c_str(), &actor, 0, 0),
        };
        for (const std::uint32_t id : ids) ASSERT_NE(id, 0u);
        for (int i = 0; i < pumps; ++i) render->GetTaskState(0);
        DeleteRenderer();
        for (ZelI::IObject* old : std::vector<ZelI::IObject*>{cube, skinned, actor}) {
            if (old) {
                EXPECT_FALSE(old->IsValid());
                old->Release();
            }
        }

        render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->GetWorkerTaskCount(0), 0);
        for (const std::uint32_t id : ids) EXPECT_EQ(render->GetTaskState(id), 9) << id;
        EXPECT_EQ(CountPoolsInUse(), PoolsInUse{}) << "the old renderer's loads landed";
        ZelI::IModel* fresh = render->CreateModel(kCube, 0);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->IsValid());
        EXPECT_EQ(CountPoolsInUse().entities, 1u);
        fresh->Release();
        DeleteRenderer();
    }
}

// The host's effect manager cancels a model load from the effect's completion, on the host's
// thread inside a pump. What the cancel answers is what the host holds once the queue is
// drained: the model in its slot when the load had finished (3), nothing made otherwise.
TEST_F(QueuedWorkCrossingsHostTest, ALoadCancelledFromAnEffectsCompletionEndsAsItsAnswerSays) {
    struct Case {
        const char* what;
        bool modelFirst;  // the model queued before the effect
        const char* file;
    };
    const Case cases[] = {
        {"a cube queued before the effect", true, kCube},
        {"a cube queued behind the effect", false, kCube},
        {"a skinned model queued before the effect", true, kCrossingSkinned},
        {"a skinned model queued behind the effect", false, kCrossingSkinned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PoolsInUse before = CountPoolsInUse();
        CompletingEffectManager manager;
        ZelI::IModel* model = nullptr;
        void* effect = nullptr;
        std::uint32_t modelId = 0;
        std::int32_t answer = 0;
        manager.onComplete = [&] { answer = Render()->CancelTask(modelId, nullptr); };
        if (c.modelFirst)
            modelId = Render()->CreateModelAsyn(c.file, &model, 0);
        const std::uint32_t effectId = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        if (!c.modelFirst)
            modelId = Render()->CreateModelAsyn(c.file, &model, 0);
        ASSERT_NE(modelId, 0u);
        ASSERT_NE(effectId, 0u);
        DrainWorker(*Render());
        ASSERT_NE(answer, 0) << "the completion did not run";
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        PoolsInUse expected = before;
        if (answer == 3) {
            ASSERT_NE(model, nullptr) << "answered finished, no model handed over";
            EXPECT_TRUE(model->IsValid());
            if (c.file == kCube)
                ++expected.entities;
            else
                ++expected.skeletonModels;
        } else {
            EXPECT_EQ(model, nullptr) << "cancel answered " << answer;
        }
        EXPECT_EQ(CountPoolsInUse(), expected) << "cancel answered " << answer;
        if (model)
            model->Release();
        DrainWorker(*Render());
        EXPECT_EQ(CountPoolsInUse(), before);
    }
}

// A model's queued load is interrupted by ReleaseAllEntities at each of its steps, and the host
// makes the same model again at once. A load whose model was made already fails and hands
// nothing over; one that had not made it yet makes it afterwards and hands it over whole. The
// models made by the host afterwards stay whole either way.
TEST_F(QueuedWorkCrossingsHostTest, AModelLoadInterruptedByReleaseAllLeavesLaterModelsWhole) {
    Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
    for (const char* file : {kCrossingSkinned, kCube}) {
        SCOPED_TRACE(file);
        const bool skinned = file == kCrossingSkinned;
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        const PoolsInUse empty = CountPoolsInUse();
        PoolsInUse loading = empty;  // the pools while the load's model is made and held
        ++(skinned ? loading.skeletonModels : loading.entities);
        // What the two later models hold in the pools, made on their own.
        PoolsInUse held;
        {
            ZelI::IModel* model = Render()->CreateModel(file, 0);
            ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
            ASSERT_NE(model, nullptr);
            ASSERT_NE(cube, nullptr);
            held = CountPoolsInUse();
            model->Release();
            cube->Release();
            DrainWorker(*Render());
        }
        for (int pumps = 0; pumps < 12; ++pumps) {
            SCOPED_TRACE(pumps);
            Render()->ReleaseAllEntities();
            DrainWorker(*Render());
            ZelI::IModel* slot = nullptr;
            const std::uint32_t id = Render()->CreateModelAsyn(file, &slot, 0);
            ASSERT_NE(id, 0u);
            std::int32_t state = 1;
            for (int i = 0; i < pumps; ++i) state = Render()->GetTaskState(id);
            ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
            if (state == kTaskFinished || state >= 9) {
                if (slot)
                    slot->Release();
                break;
            }
            const bool made = CountPoolsInUse() == loading;
            Render()->ReleaseAllEntities();
            ZelI::IModel* again = Render()->CreateModel(file, 0);
            ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
            ASSERT_NE(again, nullptr);
            ASSERT_NE(cube, nullptr);
            std::int32_t answered = 1;
            for (int i = 0; i < 10000 && answered != kTaskFinished && answered < 9; ++i) {
                answered = Render()->GetTaskState(id);
                ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
            }
            EXPECT_TRUE(again->IsValid());
            EXPECT_TRUE(cube->IsValid());
            PoolsInUse expected = held;
            if (made) {
                EXPECT_GT(answered, 10) << "a load whose model was released answered success";
                EXPECT_EQ(slot, nullptr);
            } else {
                EXPECT_EQ(answered, kTaskFinished);
                ASSERT_NE(slot, nullptr);
                EXPECT_TRUE(slot->IsValid());
                ++(skinned ? expected.skeletonModels : expected.entities);
            }
            EXPECT_EQ(CountPoolsInUse(), expected) << (made ? "made before" : "made after");
            for (ZelI::IModel* model : {again, cube, slot})
                if (model)
                    model->Release();
            DrainWorker(*Render());
        }
    }
}

// Host code the loading thread calls while a queued load makes its geometry.
std::atomic<bool> g_geometryToldOnce{false};
ZelI::IModel* g_releasedFromListener = nullptr;
void ReleaseOnFirstGeometry(const char*, std::uint32_t) {
    if (g_geometryToldOnce.exchange(true))
        return;
    if (ZelI::IModel* model = std::exchange(g_releasedFromListener, nullptr))
        model->Release();
}
std::atomic<int> g_entityAcquires{0};
std::atomic<int> g_entityReleases{0};
void CountEntityAcquire(void*, std::uint32_t) { ++g_entityAcquires; }
void CountEntityRelease(void*, std::uint32_t) { ++g_entityReleases; }
// A host listener on the host's thread that pumps once each time the test arms it.
ZelI::IRender* g_pumpingRender = nullptr;
void PumpOnRelease(void*, std::uint32_t) {
    if (ZelI::IRender* render = std::exchange(g_pumpingRender, nullptr))
        render->GetTaskState(0);
}

// A host's listener, told on the loading thread as a queued load makes its geometry, releases a
// model the host made before; the host then deletes the renderer without pumping again, or after
// pumping the load to its end only from listeners of its own (pumps that leave the host's share
// of the release for a pump made outside any listener). The teardown finishes the release: the
// model goes back to its pool, its release listeners told, as every other entity made.
TEST_F(QueuedWorkCrossingsHostTest, AReleaseOnTheLoadingThreadEndsWithTheRenderer) {
    enum class Pumps { LeftUnderWay, ToTheEnd, ToTheEndInsideListeners };
    const struct {
        const char* what;
        Pumps pumps;
    } cases[] = {
        {"the load left under way once the listener was told", Pumps::LeftUnderWay},
        {"the load pumped to its end", Pumps::ToTheEnd},
        {"the load pumped to its end from listeners on the host's thread",
         Pumps::ToTheEndInsideListeners},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IRender* render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ASSERT_NE(factory, nullptr);
        ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
        g_entityAcquires = 0;
        g_entityReleases = 0;
        env->GetEntityFactory()->AddAcquireListener(&CountEntityAcquire);
        env->GetEntityFactory()->AddReleaseListener(&CountEntityRelease);
        env->GetEntityFactory()->AddReleaseListener(&PumpOnRelease);
        ZelI::IModel* held = render->CreateModel(kCube, 0);
        ASSERT_NE(held, nullptr);
        g_releasedFromListener = held;
        g_geometryToldOnce = false;
        env->GetGeometryManager()->AddCreateListener(&ReleaseOnFirstGeometry);
        ZelI::IModel* loaded = nullptr;
        ASSERT_NE(render->CreateModelAsyn(kTexturedCube, &loaded, 0), 0u);
        switch (c.pumps) {
            case Pumps::LeftUnderWay:
                while (!g_geometryToldOnce) render->GetTaskState(0);
                break;
            case Pumps::ToTheEnd:
                DrainWorker(*render);
                break;
            case Pumps::ToTheEndInsideListeners:
                // Each pump is made by a listener told as the host gives back a model of its own.
                for (int round = 0; round < 100000 && render->GetWorkerTaskCount(0) > 0; ++round) {
                    Zel::threadmng::GetInstance()->GetThread(0)->WaitForPark(INFINITE);
                    ZelI::IModel* spare = render->CreateModel(kCube, 0);
                    ASSERT_NE(spare, nullptr);
                    g_pumpingRender = render;
                    spare->Release();
                    ASSERT_EQ(g_pumpingRender, nullptr);
                }
                EXPECT_EQ(render->GetWorkerTaskCount(0), 0);
                break;
        }
        EXPECT_TRUE(g_geometryToldOnce);
        EXPECT_EQ(g_releasedFromListener, nullptr);
        factory.reset();
        DeleteRenderer();
        // Every entity made goes back to its pool by the time the renderer has gone, the one
        // released on the loading thread with the rest.
        EXPECT_EQ(g_entityReleases, g_entityAcquires);
        if (loaded)
            loaded->Release();
    }
}

// The actor's queued requests, the actor released by the host before they ran: each is answered
// as failed, never as finished and succeeded, for none of them changed anything.
TEST_F(QueuedWorkCrossingsHostTest, AnActorsQueuedRequestsFailOnceTheActorIsReleased) {
    WriteActorRecipe();
    struct Case {
        const char* what;
        std::uint32_t (*queue)(ZelI::IActor&);
        bool doneWhenBegun;  // the work is all in the begin step
    };
    const Case cases[] = {
        {"RebuildMaterialsAsyn", [](ZelI::IActor& a) { return a.RebuildMaterialsAsyn(0); }, false},
        {"SetLodAsyn", [](ZelI::IActor& a) { return a.SetLodAsyn(0.5f, 0); }, false},
        {"SetBodyPartEx",
         [](ZelI::IActor& a) { return static_cast<std::uint32_t>(a.SetBodyPartEx(1, "part1.bp3", 0)); },
         false},
        // Makes the action resident: once begun, the action is loaded whatever became of the
        // actor.
        {"PlayActionAsyn",
         [](ZelI::IActor& a) {
             ZelI::IAnimationChannel* channel = a.GetChannel(0);
             return channel ? channel->PlayActionAsyn("walk", true, 0) : 0u;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool begun : {false, true}) {
            if (begun && c.doneWhenBegun)
                continue;
            SCOPED_TRACE(begun ? "released once begun" : "released while queued");
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr);
            DrainWorker(*Render());
            const std::uint32_t id = c.queue(*actor);
            ASSERT_NE(id, 0u);
            ASSERT_NE(id, 0xFFFFFFFFu);
            Zel::threadio& worker = *Zel::threadmng::GetInstance()->GetThread(0);
            std::int32_t state = 1;
            if (begun) {
                for (int i = 0; i < 1000 && state == 1; ++i) state = Render()->GetTaskState(id);
                ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
                if (state == kTaskFinished || state >= 9) {
                    actor->Release();
                    continue;
                }
            }
            actor->Release();
            for (int i = 0; i < 10000 && state != kTaskFinished && state < 9; ++i) {
                state = Render()->GetTaskState(id);
                ASSERT_EQ(worker.WaitForPark(INFINITE), 1);
            }
            EXPECT_GT(state, 10) << "answered " << state << " for a request on a released actor";
            DrainWorker(*Render());
        }
    }
}

}  // namespace
}  // namespace ZelTest
