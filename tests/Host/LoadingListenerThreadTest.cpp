// Host listeners told on loading thread 0 that call the library back while the host draws: the
// geometry manager's create listener and the model pool's acquire listener, told while a queued
// model creation's step runs, make and release a model, unload and collect resources, ask the
// managers and hide a shown model, while the host's thread draws that model. For ThreadSanitizer:
// what such a call changes of what the frame reads would race with it, and a manager that held
// its own lock while its listener made a model would take its lock and the scene's in the order
// opposite to a listener told while the scene hands out an entity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/ICamera.h"
#include "Interface/IEffFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::function<void()> g_onCall;
int g_calls = 0;
int g_loadingThreadCalls = 0;  // calls told on another thread than the host's
std::thread::id g_hostThread;

void RunOnce() {
    ++g_calls;
    if (std::this_thread::get_id() != g_hostThread)
        ++g_loadingThreadCalls;
    if (!g_onCall)
        return;
    const std::function<void()> once = std::move(g_onCall);
    g_onCall = nullptr;
    once();
}
void OnResource(const char*, std::uint32_t) {
    RunOnce();
}
void OnInstance(void*, std::uint32_t) {
    RunOnce();
}
void Ignores(void*, std::uint32_t) {}

class LoadingListenerThreadTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(LoadingListenerThreadTest, ListenersCallingBackFromAQueuedCreationLeaveTheFrameAlone) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    const std::string glass = ZelDemo::HostModelName("models/glass_cube.dm3");
    const float eye[3] = {0.0f, -4.0f, 1.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::IModel* shown = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(shown, nullptr);
    shown->Show();
    const struct {
        const char* call;
        std::function<void()> run;
    } calls[] = {
        {"makes and releases a model",
         [&] {
             if (ZelI::IModel* made = Render()->CreateModel(glass.c_str(), 0))
                 made->Release();
         }},
        {"unloads a geometry", [&] { Env()->GetGeometryManager()->Unload(glass.c_str()); }},
        {"collects resources", [&] { Render()->CollectResources(); }},
        {"asks for a geometry", [&] { Env()->GetGeometryManager()->Exists(glass.c_str()); }},
        {"hides the shown model", [&] { shown->Hide(); }},
    };
    enum class List { GeometryMade, EntityTaken };
    for (const List list : {List::GeometryMade, List::EntityTaken})
        for (const auto& c : calls) {
            SCOPED_TRACE(
                std::string(list == List::GeometryMade ? "geometry made, " : "entity taken, ") +
                c.call);
            // Nothing of the glass cube stays loaded: the step loads it afresh.
            Render()->CollectResources();
            std::uint32_t index = 0;
            if (list == List::GeometryMade)
                index = Env()->GetGeometryManager()->AddCreateListener(&OnResource);
            else
                index = Env()->GetEntityFactory()->AddAcquireListener(&OnInstance);
            g_calls = 0;
            g_loadingThreadCalls = 0;
            g_hostThread = std::this_thread::get_id();
            g_onCall = c.run;
            ZelI::IModel* slot = nullptr;
            const std::uint32_t id = Render()->CreateModelAsyn(glass.c_str(), &slot, 0);
            ASSERT_NE(id, 0u);
            PumpToBeforeFirstStep(*Render(), *Worker(), id);
            {
                MainLockHolder holder;
                Render()->GetTaskState(id);
                holder.LetGoOnceAsleep();
                for (int frame = 0; frame < 2; ++frame)
                    PipeFrame([&] { Render()->PushToPipe(shown); });
                ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
            }
            DrainWorker(*Render());
            if (list == List::GeometryMade)
                Env()->GetGeometryManager()->RemoveCreateListener(index);
            else
                Env()->GetEntityFactory()->RemoveAcquireListener(index);
            EXPECT_GT(g_loadingThreadCalls, 0)
                << "the listener was told on the loading thread (" << g_calls << " calls in all)";
            g_onCall = nullptr;
            if (slot)
                slot->Release();
            shown->Show();
            DrainWorker(*Render());
        }
    shown->Release();
}

// A geometry create listener told on the loading thread registers with the proxies or makes a
// camera and a light (whose making tells the scene's listeners there), while the host's thread,
// beside that step, registers with or asks the same proxies. Each row is a pair of calls that
// meet in one list (the scene's listeners, its cameras and lights, the listener indices an effect
// proxy handed out, the proxies a factory makes on first use) or in the host's choice of effect
// manager: for ThreadSanitizer, a list changed on one thread while the other reads or
// changes it without the lock the other takes is a race, and a vector that grows under a reader
// is freed memory read.
TEST_F(LoadingListenerThreadTest, ProxyListsMetFromTheLoadingThreadAndTheHostsThreadHoldTogether) {
    const std::string glass = ZelDemo::HostModelName("models/glass_cube.dm3");
    HostEffectManager effects;
    HostEffectManager otherEffects;
    std::vector<ProxyFactoryPtr> freshFactories;
    for (int n = 0; n < 100; ++n) freshFactories.emplace_back(CreateIProxyFactory());
    std::size_t askedFactories = 0;
    std::atomic<ZelI::IProxyFactory*> askedFactory{nullptr};
    Render()->SetSpecialEffectManager(&effects);
    ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
    ZelI::IResMngProxy* effectManager = Env()->GetEffectManager();
    ZelI::IEffFactoryProxy* effectFactory = Env()->GetEffectFactory();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(effectManager, nullptr);
    ASSERT_NE(effectFactory, nullptr);
    std::vector<ZelI::ILight*> lights;
    std::vector<ZelI::ICamera*> cameras;
    const std::function<void()> makeLightAndCamera = [&] {
        lights.push_back(Render()->CreateLight(0));
        cameras.push_back(Render()->CreateCamera());
    };
    std::vector<std::uint32_t> sceneSlots;
    const struct {
        const char* what;
        std::function<void()> onLoadingThread;
        std::function<void()> onHostThread;
    } rows[] = {
        {"the host adds a scene listener while a light is made", makeLightAndCamera,
         [&] { sceneSlots.push_back(scene->AddAcquireListener(&Ignores)); }},
        {"the host removes a scene listener while a light is made", makeLightAndCamera,
         [&] {
             if (!sceneSlots.empty())
                 scene->RemoveAcquireListener(sceneSlots.front());
         }},
        {"the host lists the cameras and lights while a light is made", makeLightAndCamera,
         [&] { scene->GetInUseList(); }},
        {"the host asks for a light while one is made", makeLightAndCamera,
         [&] { scene->IsInUse(&effects); }},
        {"both add effect listeners",
         [&] { effectManager->AddCreateListener(&OnResource); },
         [&] { effectManager->AddRemoveListener(&OnResource); }},
        {"both add and remove effect instance listeners",
         [&] { effectFactory->AddListener(1, &Ignores); },
         [&] { effectFactory->RemoveListener(1, effectFactory->AddListener(1, &Ignores)); }},
        // Beside each step the host asks a factory of its own for the first time; the
        // listener asks the one the host asked beside its step (found without a lock, so that
        // nothing but the factory itself orders the two first requests).
        {"both ask a fresh proxy factory for its first proxies",
         [&] {
             if (ZelI::IProxyFactory* factory = askedFactory.load(std::memory_order_relaxed))
                 factory->GetGlobalEnvironment()->GetSkeletonManager()->Exists("bones");
         },
         [&] {
             if (askedFactories == freshFactories.size())
                 return;
             ZelI::IProxyFactory* factory = freshFactories[askedFactories++].get();
             askedFactory.store(factory, std::memory_order_relaxed);
             factory->GetGlobalEnvironment()->GetSkeletonManager()->Exists("bones");
         }},
        {"the host asks its effect manager while a listener sets another",
         [&] { Render()->SetSpecialEffectManager(&otherEffects); },
         [&] { effectManager->Exists("spark"); }},
    };
    g_hostThread = std::this_thread::get_id();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Nothing of the glass cube stays loaded: the step loads it afresh.
        Render()->CollectResources();
        sceneSlots.push_back(scene->AddAcquireListener(&Ignores));
        const std::uint32_t index = Env()->GetGeometryManager()->AddCreateListener(&OnResource);
        g_calls = 0;
        g_loadingThreadCalls = 0;
        g_onCall = row.onLoadingThread;
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(glass.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        PumpToBeforeFirstStep(*Render(), *Worker(), id);
        // Step by step, the host's call beside each, until the step that loads the geometry.
        for (int step = 0; step < 100 && g_calls == 0; ++step) {
            MainLockHolder holder;
            const int state = Render()->GetTaskState(id);
            holder.LetGoOnceAsleep();
            row.onHostThread();
            ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
            if (state < 1 || state > 6)
                break;
        }
        DrainWorker(*Render());
        Env()->GetGeometryManager()->RemoveCreateListener(index);
        EXPECT_GT(g_loadingThreadCalls, 0)
            << "the listener was told on the loading thread (" << g_calls << " calls in all)";
        g_onCall = nullptr;
        if (slot)
            slot->Release();
        DrainWorker(*Render());
    }
    for (std::uint32_t slot : sceneSlots) scene->RemoveAcquireListener(slot);
    EXPECT_EQ(lights.size(), 4u);
    for (ZelI::ILight* light : lights)
        if (light)
            light->Release();
    for (ZelI::ICamera* camera : cameras)
        if (camera)
            camera->Release();
    Render()->SetSpecialEffectManager(nullptr);
}

// A light or camera the host made, released by a listener told on the loading thread: it is
// unbound and found no more at once (the scene's list of cameras and lights, as the listener
// reads it right after the release), and leaves the frame at the host's next pump.
TEST_F(LoadingListenerThreadTest, ALightOrCameraReleasedOnTheLoadingThreadIsFoundNoMoreAtOnce) {
    const std::string glass = ZelDemo::HostModelName("models/glass_cube.dm3");
    ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
    ASSERT_NE(scene, nullptr);
    const auto listed = [&] {
        ZelI::IInsList* list = scene->GetInUseList();
        return list ? list->GetCount() : 0u;
    };
    const struct {
        const char* what;
        std::function<ZelI::IObject*()> make;
    } rows[] = {
        {"a light", [&]() -> ZelI::IObject* { return Render()->CreateLight(0); }},
        {"a camera", [&]() -> ZelI::IObject* { return Render()->CreateCamera(); }},
    };
    g_hostThread = std::this_thread::get_id();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Render()->CollectResources();
        const std::uint32_t before = listed();
        ZelI::IObject* made = row.make();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(listed(), before + 1);
        std::uint32_t afterRelease = 0;
        const std::uint32_t index = Env()->GetGeometryManager()->AddCreateListener(&OnResource);
        g_calls = 0;
        g_loadingThreadCalls = 0;
        g_onCall = [&] {
            made->Release();
            afterRelease = listed();
        };
        ZelI::IModel* slot = nullptr;
        ASSERT_NE(Render()->CreateModelAsyn(glass.c_str(), &slot, 0), 0u);
        DrainWorker(*Render());
        Env()->GetGeometryManager()->RemoveCreateListener(index);
        EXPECT_GT(g_loadingThreadCalls, 0) << "the listener was told on the loading thread";
        EXPECT_EQ(afterRelease, before) << "listed after its release";
        EXPECT_EQ(listed(), before) << "listed after the pump";
        g_onCall = nullptr;
        if (slot)
            slot->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
