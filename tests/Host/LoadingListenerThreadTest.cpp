// Host listeners told on loading thread 0 that call the library back while the host draws: the
// geometry manager's create listener and the model pool's acquire listener, told while a queued
// model creation's step runs, make and release a model, unload and collect resources, ask the
// managers and hide a shown model, while the host's thread draws that model. For ThreadSanitizer:
// what such a call changes of what the frame reads would race with it, and a manager that held
// its own lock while its listener made a model would take its lock and the scene's in the order
// opposite to a listener told while the scene hands out an entity.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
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

}  // namespace
}  // namespace ZelTest
