// A host that calls DeleteRenderer from code the library calls in the middle of its own work: a
// tool's listener told of a resource or an object being made or given back, or the host's effect
// manager finishing an effect inside a pump of the loading thread. The library's work would go on
// in managers, pools and an interface that no longer exist: the call is refused with a line in
// the log, the work ends whole, and the renderer stays until the host deletes it from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Scene/RenderCorePipeline.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kRefused = "DeleteRenderer called from inside";

int g_told = 0;
void DeleteOnce() {
    if (g_told++ == 0)
        DeleteRenderer();
}
void OnName(const char*, std::uint32_t) {
    DeleteOnce();
}
void OnObject(void*, std::uint32_t) {
    DeleteOnce();
}

class TeardownFromCallbacksHostTest : public OpenWindowTest {
protected:
    ~TeardownFromCallbacksHostTest() override { g_told = 0; }

    // What a host does after its call came back: the model it asked for is whole and draws,
    // goes back, and the unused resources are collected.
    void ModelRoundTrip() {
        ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->IsValid());
        const std::uint64_t before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(model); });
        EXPECT_GT(DrawCalls(), before);
        model->Release();
        Render()->CollectResources();
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// Each list a tool listens on while the host makes, draws and gives back a textured model, in
// either queue mode: the listener's DeleteRenderer is refused, and the renderer goes only when
// the host deletes it afterwards.
TEST_F(TeardownFromCallbacksHostTest, DeleteRendererFromAListenerIsRefusedAndTheWorkEndsWhole) {
    using ResGetter = ZelI::IResMngProxy* (ZelI::IGlobalEnvironment::*)();
    using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();
    enum Slot { kCreate, kRemove, kAcquire, kRelease };
    struct List {
        const char* what;
        ResGetter manager;
        InsGetter factory;
        Slot slot;
    };
    const std::vector<List> lists = {
        {"geometry made", &ZelI::IGlobalEnvironment::GetGeometryManager, nullptr, kCreate},
        {"material made", &ZelI::IGlobalEnvironment::GetMaterialManager, nullptr, kCreate},
        {"texture made", &ZelI::IGlobalEnvironment::GetTextureManager, nullptr, kCreate},
        {"material collected", &ZelI::IGlobalEnvironment::GetMaterialManager, nullptr, kRemove},
        {"entity handed out", nullptr, &ZelI::IGlobalEnvironment::GetEntityFactory, kAcquire},
        {"piece handed out", nullptr, &ZelI::IGlobalEnvironment::GetSubEntityFactory, kAcquire},
        {"entity given back", nullptr, &ZelI::IGlobalEnvironment::GetEntityFactory, kRelease},
    };
    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    for (const bool queued : {false, true}) {
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        for (const List& list : lists) {
            SCOPED_TRACE(std::string(list.what) + (queued ? ", queued" : ", direct"));
            ZelI::IResMngProxy* manager = list.manager ? (env->*list.manager)() : nullptr;
            ZelI::IInsFactoryProxy* pool = list.factory ? (env->*list.factory)() : nullptr;
            ASSERT_TRUE(manager || pool);
            std::uint32_t index = 0;
            switch (list.slot) {
                case kCreate:
                    index = manager->AddCreateListener(OnName);
                    break;
                case kRemove:
                    index = manager->AddRemoveListener(OnName);
                    break;
                case kAcquire:
                    index = pool->AddAcquireListener(OnObject);
                    break;
                case kRelease:
                    index = pool->AddReleaseListener(OnObject);
                    break;
            }
            g_told = 0;
            ModelRoundTrip();
            DrainWorker(*Render());
            switch (list.slot) {
                case kCreate:
                    manager->RemoveCreateListener(index);
                    break;
                case kRemove:
                    manager->RemoveRemoveListener(index);
                    break;
                case kAcquire:
                    pool->RemoveAcquireListener(index);
                    break;
                case kRelease:
                    pool->RemoveReleaseListener(index);
                    break;
            }
            EXPECT_GE(g_told, 1) << "the listener was not told";
            ASSERT_FALSE(G()->IsShutDown());
            ASSERT_EQ(G()->GetRenderInterface(), Render());
            ModelRoundTrip();  // the renderer goes on as before
        }
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
    EXPECT_NE(Log().find(kRefused), std::string::npos);
    DeleteRenderer();
    EXPECT_TRUE(G()->IsShutDown());
}

// The host's effect manager, finishing a queued effect inside a pump, deletes the renderer: the
// pump's task would go on in what went. The call is refused; the effect reaches its slot.
TEST_F(TeardownFromCallbacksHostTest, DeleteRendererFromInsideAPumpIsRefused) {
    struct DeletingManager : HostEffectManager {
        void CompleteEffect(void*) override { DeleteOnce(); }
    } manager;
    void* slot = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &slot, &manager, 0);
    ASSERT_NE(id, 0u);
    DrainWorker(*Render());
    EXPECT_EQ(g_told, 1);
    EXPECT_EQ(slot, &manager);
    ASSERT_FALSE(G()->IsShutDown());
    ASSERT_EQ(G()->GetRenderInterface(), Render());
    EXPECT_NE(Log().find(kRefused), std::string::npos);
    ModelRoundTrip();
    DeleteRenderer();
    EXPECT_TRUE(G()->IsShutDown());
}

// The scene's list of cameras and lights: a listener there that adds listeners to the list while
// another waits after it, or that deletes the renderer, leaves the scene and the light whole.
TEST_F(TeardownFromCallbacksHostTest,
       AListenerOnTheScenesLightsMayAddListenersOrDeleteTheRenderer) {
    struct Case {
        const char* what;
        void (*first)(void*, std::uint32_t);
    };
    static ZelI::IInsFactoryProxy* scene = nullptr;
    const Case cases[] = {
        {"adds listeners",
         [](void*, std::uint32_t) {
             if (g_told++ == 0)
                 for (int i = 0; i < 16; ++i)
                     scene->AddAcquireListener(+[](void*, std::uint32_t) {});
         }},
        {"deletes the renderer", [](void*, std::uint32_t) { DeleteOnce(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = factory_->GetGlobalEnvironment()->GetSceneManager();
        ASSERT_NE(scene, nullptr);
        g_told = 0;
        const std::uint32_t first = scene->AddAcquireListener(c.first);
        const std::uint32_t second =
            scene->AddAcquireListener(+[](void*, std::uint32_t) {});  // waits its turn after it
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(g_told, 1);
        scene->RemoveAcquireListener(first);
        scene->RemoveAcquireListener(second);
        ASSERT_FALSE(G()->IsShutDown());
        light->Release();
    }
}

// An object the host passed to the open pipe deletes the renderer from its run, while the frame
// processes the pipe and has still to draw it: the call is refused, the frame ends whole and the
// renderer stays until the host deletes it from outside.
TEST_F(TeardownFromCallbacksHostTest, DeleteRendererFromAPassedObjectsRunIsRefused) {
    struct DeletingPassedObject final : Zel::RenderCallback {
        void Run() override {
            ++runs;
            DeleteRenderer();
        }
        int runs = 0;
    } passed;
    ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
    ASSERT_NE(model, nullptr);
    const std::uint64_t before = DrawCalls();
    PipeFrame([&] {
        Render()->PushToPipe(model);
        Render()->PassToOpenPipe(reinterpret_cast<std::intptr_t>(&passed));
    });
    EXPECT_EQ(passed.runs, 1);
    ASSERT_FALSE(G()->IsShutDown());
    ASSERT_EQ(G()->GetRenderInterface(), Render());
    EXPECT_GT(DrawCalls(), before) << "the model was not drawn";
    EXPECT_NE(Log().find(kRefused), std::string::npos);
    model->Release();
    ModelRoundTrip();
    DeleteRenderer();
    EXPECT_TRUE(G()->IsShutDown());
}


// The host deletes the renderer while an effect load is still queued: DeleteRenderer runs it to
// its end first, and the host's effect manager, told that the effect completed, calls the
// renderer as it may from any completion. Each call finds the renderer whole and does its work;
// the renderer goes after it.
struct CompletionCall {
    const char* what;  // the case's name
    // Answers whether the call did its work.
    bool (*call)(ZelI::IRender& render, ZelI::IModel** slot);
    bool fillsSlot;  // the call queues a model into the slot, made before the renderer goes
};
const CompletionCall kCompletionCalls[] = {
    {"MakesAModel",
     [](ZelI::IRender& render, ZelI::IModel**) {
         ZelI::IModel* model = render.CreateModel(kTexturedCube, 0);
         if (model)
             model->Release();
         return model != nullptr;
     },
     false},
    {"QueuesAModel",
     [](ZelI::IRender& render, ZelI::IModel** slot) {
         return render.CreateModelAsyn(kTexturedCube, slot, 0) != 0;
     },
     true},
    {"AsksTheLoadingThreadsState",
     [](ZelI::IRender& render, ZelI::IModel**) {
         return render.GetTaskState(0) == 9;
     },
     false},
};

class DeleteRendererWithQueuedEffectTest
    : public TeardownFromCallbacksHostTest,
      public ::testing::WithParamInterface<CompletionCall> {};

TEST_P(DeleteRendererWithQueuedEffectTest, TheEffectCompletesWhileTheRendererIsWhole) {
    struct CallingManager : HostEffectManager {
        void CompleteEffect(void*) override {
            ++told;
            done = call(*render, &queued);
        }
        bool (*call)(ZelI::IRender&, ZelI::IModel**) = nullptr;
        ZelI::IRender* render = nullptr;
        ZelI::IModel* queued = nullptr;
        int told = 0;
        bool done = false;
    } manager;
    manager.call = GetParam().call;
    manager.render = Render();
    void* slot = nullptr;
    ASSERT_NE(Render()->CreateEffectAsyn("flame", &slot, &manager, 0), 0u);
    DeleteRenderer();
    EXPECT_TRUE(G()->IsShutDown());
    EXPECT_EQ(manager.told, 1);
    EXPECT_TRUE(manager.done);
    EXPECT_EQ(slot, &manager);
    if (GetParam().fillsSlot) {
        EXPECT_NE(manager.queued, nullptr) << "the model queued from the completion was not made";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, DeleteRendererWithQueuedEffectTest,
                         ::testing::ValuesIn(kCompletionCalls),
                         [](const ::testing::TestParamInfo<CompletionCall>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
}  // namespace ZelTest
