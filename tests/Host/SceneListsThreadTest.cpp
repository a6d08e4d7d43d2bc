// The scene's shared lists met by the host's frames and by a listener told on loading thread 0,
// for ThreadSanitizer: a geometry create listener, told while a queued model creation's step
// runs, makes or releases lights and cameras while the host's thread draws a level pushed with
// the camera (whose camera step decides which lights the camera sees). The frame walks the
// scene's lights; a list that grows under the walk without the lock its writer takes is a race,
// and a node linked in meanwhile may be read half made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/ICamera.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LevelFrameFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::thread::id g_framesThread;

// The listener's call on the loading thread and the host's frames meet by two flags read and
// written relaxed, which order nothing for ThreadSanitizer: the listener makes its change and
// waits inside the step until the host has drawn, so the frame reads the lists after the change
// with nothing but the scene's own locks between the two.
std::function<void()> g_stepCall;
int g_stepCalls = 0;  // calls told on the loading thread
std::atomic<bool> g_changed{false};
std::atomic<bool> g_drawn{false};

void OnGeometryMade(const char*, std::uint32_t) {
    if (std::this_thread::get_id() == g_framesThread || !g_stepCall)
        return;
    ++g_stepCalls;
    const std::function<void()> once = std::move(g_stepCall);
    g_stepCall = nullptr;
    once();
    g_changed.store(true, std::memory_order_relaxed);
    while (!g_drawn.load(std::memory_order_relaxed)) std::this_thread::yield();
}

class SceneListsThreadTest : public LevelFrameTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(SceneListsThreadTest, LightsAndCamerasMadeOnTheLoadingThreadLeaveTheFramesWalkWhole) {
    ASSERT_NE(level_, nullptr);
    const std::string glass = ZelDemo::HostModelName("models/glass_cube.dm3");
    const float at[3] = {0.0f, 1.0f, 0.0f};
    ZelI::ILight* hostLight = LightAt(at, 5.0f);
    ASSERT_NE(hostLight, nullptr);
    std::vector<ZelI::ILight*> lights;
    std::vector<ZelI::ICamera*> cameras;
    const struct {
        const char* what;
        std::function<void()> onLoadingThread;
        std::function<void()> frame;
    } rows[] = {
        {"a light made while the level is pushed with the camera",
         [&] { lights.push_back(Render()->CreateLight(1)); }, [&] { DrawFrame(); }},
        {"a light made while the level is pushed into a light's pipe",
         [&] { lights.push_back(Render()->CreateLight(0)); }, [&] { DrawFrame(hostLight); }},
        {"a camera made while the level is pushed with the camera",
         [&] { cameras.push_back(Render()->CreateCamera()); }, [&] { DrawFrame(); }},
    };
    g_framesThread = std::this_thread::get_id();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Nothing of the glass cube stays loaded: the step loads it afresh.
        Render()->CollectResources();
        const std::uint32_t index = Env()->GetGeometryManager()->AddCreateListener(&OnGeometryMade);
        g_stepCalls = 0;
        g_changed.store(false, std::memory_order_relaxed);
        g_drawn.store(false, std::memory_order_relaxed);
        g_stepCall = row.onLoadingThread;
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(glass.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        // Pumps (each refused while the worker is inside a step) until the listener has made its
        // change; the task cannot end before, the listener holding its step.
        int state = 1;
        while (!g_changed.load(std::memory_order_relaxed) && state >= 1 && state <= 6)
            state = Render()->GetTaskState(id);
        ASSERT_TRUE(g_changed.load(std::memory_order_relaxed)) << "state " << state;
        for (int frame = 0; frame < 2; ++frame) row.frame();
        g_drawn.store(true, std::memory_order_relaxed);
        DrainWorker(*Render());
        Env()->GetGeometryManager()->RemoveCreateListener(index);
        EXPECT_EQ(g_stepCalls, 1) << "the listener was told on the loading thread";
        g_stepCall = nullptr;
        if (slot)
            slot->Release();
        DrainWorker(*Render());
        // The frames after the step see what it made.
        DrawFrame();
    }
    EXPECT_EQ(lights.size(), 2u);
    EXPECT_EQ(cameras.size(), 1u);
    for (ZelI::ILight* light : lights)
        if (light)
            light->Release();
    for (ZelI::ICamera* camera : cameras)
        if (camera)
            camera->Release();
    hostLight->Release();
}

}  // namespace
}  // namespace ZelTest
