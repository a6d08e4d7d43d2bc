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
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IResList.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LevelFrameFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::thread::id g_framesThread;

// The listener's call on the loading thread and the host's frames meet by two flags read and
// written relaxed, which order nothing for ThreadSanitizer: the listener waits inside the step
// until the host has drawn, making its change before the frames or after them, so the two meet
// with nothing but the library's own locks between them.
std::function<void()> g_stepCall;
bool g_callAfterFrames = false;
int g_stepCalls = 0;  // calls told on the loading thread
std::atomic<bool> g_reached{false};
std::atomic<bool> g_drawn{false};
std::atomic<int> g_buffersTold{0};

void OnGeometryMade(const char*, std::uint32_t) {
    if (std::this_thread::get_id() == g_framesThread || !g_stepCall)
        return;
    ++g_stepCalls;
    const std::function<void()> once = std::move(g_stepCall);
    g_stepCall = nullptr;
    if (!g_callAfterFrames)
        once();
    g_reached.store(true, std::memory_order_relaxed);
    while (!g_drawn.load(std::memory_order_relaxed)) std::this_thread::yield();
    if (g_callAfterFrames)
        once();
}

class SceneListsThreadTest : public LevelFrameTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    // Queues the creation of a model whose geometry the step loads afresh; the geometry manager's
    // create listener, told on the loading thread, runs call there before the host's frames or
    // after them, while the step waits for the frames to end.
    void MeetInStep(const std::function<void()>& call, bool afterFrames,
                    const std::function<void()>& frames) {
        const std::string glass = ZelDemo::HostModelName("models/glass_cube.dm3");
        g_framesThread = std::this_thread::get_id();
        Render()->CollectResources();
        const std::uint32_t index = Env()->GetGeometryManager()->AddCreateListener(&OnGeometryMade);
        g_stepCalls = 0;
        g_reached.store(false, std::memory_order_relaxed);
        g_drawn.store(false, std::memory_order_relaxed);
        g_stepCall = call;
        g_callAfterFrames = afterFrames;
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(glass.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        // Pumps (each refused while the worker is inside a step) until the listener is reached;
        // the task cannot end before, the listener holding its step.
        int state = 1;
        while (!g_reached.load(std::memory_order_relaxed) && state >= 1 && state <= 6)
            state = Render()->GetTaskState(id);
        EXPECT_TRUE(g_reached.load(std::memory_order_relaxed)) << "state " << state;
        frames();
        g_drawn.store(true, std::memory_order_relaxed);
        DrainWorker(*Render());
        Env()->GetGeometryManager()->RemoveCreateListener(index);
        EXPECT_EQ(g_stepCalls, 1) << "the listener was told on the loading thread";
        g_stepCall = nullptr;
        if (slot)
            slot->Release();
        DrainWorker(*Render());
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(SceneListsThreadTest, LightsAndCamerasMadeOnTheLoadingThreadLeaveTheFramesWalkWhole) {
    ASSERT_NE(level_, nullptr);
    const float at[3] = {0.0f, 1.0f, 0.0f};
    ZelI::ILight* hostLight = LightAt(at, 5.0f);
    ASSERT_NE(hostLight, nullptr);
    std::vector<ZelI::IObject*> made;  // the lights and cameras the listener made
    const struct {
        const char* what;
        std::function<void()> onLoadingThread;
        std::function<void()> frame;
    } rows[] = {
        {"a light made while the level is pushed with the camera",
         [&] { made.push_back(Render()->CreateLight(1)); }, [&] { DrawFrame(); }},
        {"a light made while the level is pushed into a light's pipe",
         [&] { made.push_back(Render()->CreateLight(0)); }, [&] { DrawFrame(hostLight); }},
        {"a camera made while the level is pushed with the camera",
         [&] { made.push_back(Render()->CreateCamera()); }, [&] { DrawFrame(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MeetInStep(row.onLoadingThread, false, [&] {
            for (int frame = 0; frame < 2; ++frame) row.frame();
        });
        // The frames after the step see what it made.
        DrawFrame();
    }
    ASSERT_EQ(made.size(), std::size(rows));
    for (ZelI::IObject* object : made) {
        EXPECT_NE(object, nullptr);
        if (object)
            object->Release();
    }
    hostLight->Release();
}

void CountBuffer(void*, std::uint32_t) {
    g_buffersTold.fetch_add(1, std::memory_order_relaxed);
}

// The hardware buffer manager's lists met by a listener on the loading thread and by the host's
// frame, which builds the device buffers of a model it draws for the first time (listing them and
// telling the buffer listeners there): the listener makes a model, whose buffers the step builds,
// or registers or removes a buffer listener, before the host's frames or after them.
TEST_F(SceneListsThreadTest, BufferListsMetByTheLoadingThreadAndTheHostsFirstDrawHoldTogether) {
    ZelI::IHardWareResMngProxy* vertexBuffers = Env()->GetVertexBufferManager();
    ASSERT_NE(vertexBuffers, nullptr);
    std::vector<ZelI::IModel*> made;
    std::vector<std::uint32_t> slots;
    const struct {
        const char* what;
        std::function<void()> onLoadingThread;
    } rows[] = {
        {"a model made",
         [&] {
             if (ZelI::IModel* model = CreateFreshCube("step_cube" + std::to_string(made.size())))
                 made.push_back(model);
         }},
        {"a buffer listener added",
         [&] { slots.push_back(vertexBuffers->AddCreateListener(&CountBuffer)); }},
        {"a buffer listener removed",
         [&] {
             if (!slots.empty())
                 vertexBuffers->RemoveCreateListener(slots.front());
         }},
    };
    int cubes = 0;
    for (const auto& row : rows)
        for (const bool afterFrames : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (afterFrames ? " after the frames" : " before them"));
            ZelI::IModel* drawn = CreateFreshCube("frame_cube" + std::to_string(cubes++));
            ASSERT_NE(drawn, nullptr);
            drawn->Show();
            MeetInStep(row.onLoadingThread, afterFrames,
                       [&] { PipeFrame([&] { Render()->PushToPipe(drawn); }); });
            drawn->Release();
        }
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(slots.size(), 2u);
    for (ZelI::IModel* model : made) model->Release();
    for (std::uint32_t slot : slots) vertexBuffers->RemoveCreateListener(slot);
    // The listener registered on the loading thread hears of the buffers made from then on.
    EXPECT_GT(g_buffersTold.load(std::memory_order_relaxed), 0);
}

// The text boxes' register of the fonts they rebuild on a device reset, met by a listener on the
// loading thread that makes a text box or releases one the host made, and by the host's frame,
// which makes, draws and releases a box of its own, before the listener's call or after it.
TEST_F(SceneListsThreadTest, TextBoxesMadeAndReleasedOnBothThreadsLeaveTheRegisterWhole) {
    std::vector<ZelI::IZelTextBox*> made;
    std::vector<ZelI::IZelTextBox*> hostBoxes;
    const struct {
        const char* what;
        std::function<void()> onLoadingThread;
    } rows[] = {
        {"a text box made",
         [&] {
             if (ZelI::IZelTextBox* box = factory_->CreateTextBox(0, 0, 32, 16))
                 made.push_back(box);
         }},
        {"a text box of the host's released",
         [&] {
             if (!hostBoxes.empty()) {
                 hostBoxes.back()->Release();
                 hostBoxes.pop_back();
             }
         }},
    };
    for (const auto& row : rows)
        for (const bool afterFrames : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (afterFrames ? " after the frames" : " before them"));
            hostBoxes.push_back(factory_->CreateTextBox(0, 16, 32, 16));
            MeetInStep(row.onLoadingThread, afterFrames, [&] {
                PipeFrame([] {}, nullptr, [&] {
                    ZelI::IZelTextBox* own = factory_->CreateTextBox(0, 32, 32, 16);
                    ASSERT_NE(own, nullptr);
                    own->SetText("frame", false);
                    own->Draw();
                    own->Release();
                });
            });
        }
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(hostBoxes.size(), 2u);
    for (ZelI::IZelTextBox* box : made) box->Release();
    for (ZelI::IZelTextBox* box : hostBoxes)
        if (box)
            box->Release();
}

// The lists the proxies hand out (the scene's cameras and lights, the models the entity factory
// holds, the geometries the geometry manager holds), asked for by a listener on the loading
// thread, which reads its list after the host's thread has asked for its own meanwhile: each
// thread's list stays whole until that thread asks again.
TEST_F(SceneListsThreadTest, ListsAskedOnTheLoadingThreadOutliveTheHostsAsking) {
    ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
    ZelI::IInsFactoryProxy* models = Env()->GetEntityFactory();
    ZelI::IResMngProxy* geometries = Env()->GetGeometryManager();
    ZelI::IResMngProxy* textures = Env()->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(models, nullptr);
    ASSERT_NE(geometries, nullptr);
    ZelI::ILight* light = Render()->CreateLight(1);
    ZelI::ICamera* camera = Render()->CreateCamera();
    ZelI::IModel* model = Render()->CreateModel(kCube, 0);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(model, nullptr);
    // Each row asks for a new list and answers how to count it.
    using Counter = std::function<std::uint32_t()>;
    const auto insList = [](ZelI::IInsList* list) -> Counter {
        return [list] { return list ? list->GetCount() : 0u; };
    };
    const auto resList = [](ZelI::IResList* list) -> Counter {
        return [list] { return list ? list->GetCount() : 0u; };
    };
    const struct {
        const char* what;
        std::function<Counter()> ask;
    } rows[] = {
        {"the scene's cameras and lights", [&] { return insList(scene->GetInUseList()); }},
        {"the entity factory's models", [&] { return insList(models->GetInUseList()); }},
        {"the geometry manager's geometries", [&] { return resList(geometries->GetResList()); }},
        {"the texture manager's textures", [&] { return resList(textures->GetResList()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::uint32_t listedThere = 0;
        std::uint32_t askedThere = 0;
        std::uint32_t listedHere = 0;
        MeetInStep(
            [&] {
                const Counter count = row.ask();
                askedThere = count();
                // The host's thread asks for its own list while this one is held.
                g_reached.store(true, std::memory_order_relaxed);
                while (!g_drawn.load(std::memory_order_relaxed)) std::this_thread::yield();
                listedThere = count();
            },
            false, [&] { listedHere = row.ask()(); });
        EXPECT_EQ(listedThere, askedThere);
        EXPECT_GT(listedHere, 0u);
    }
    light->Release();
    camera->Release();
    model->Release();
}

}  // namespace
}  // namespace ZelTest
