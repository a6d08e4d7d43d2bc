// A host tool that keeps its proxy factory past DeleteRenderer, as a tool deleted after the
// renderer does: the proxies it took before, and the ones it asks for after, reach none of the
// managers and factories that went with the renderer; they answer empty. What the tool made
// through the factory (a model's proxy, a text box) and the model it holds are the host's to use
// and give back after it, and deleting the factory afterwards is safe.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Interface/IAuxRender.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IDebugConsole.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IFrameProfiler.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IRenderStateManager.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/IModelProxy.h"
#include "Interface/IRenderWndProxy.h"
#include "Interface/IWidgetRender.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr std::uint32_t kPhysicsSwitch = 79;

void Told(void*, std::uint32_t) {}
void ToldName(const char*, std::uint32_t) {}

using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();
using ResGetter = ZelI::IResMngProxy* (ZelI::IGlobalEnvironment::*)();
using BufGetter = ZelI::IHardWareResMngProxy* (ZelI::IGlobalEnvironment::*)();

constexpr InsGetter kFactories[] = {
    &ZelI::IGlobalEnvironment::GetSceneNodeFactory,
    &ZelI::IGlobalEnvironment::GetEntityFactory,
    &ZelI::IGlobalEnvironment::GetSubEntityFactory,
    &ZelI::IGlobalEnvironment::GetBoneFactory,
    &ZelI::IGlobalEnvironment::GetSimpLevelFactory,
    &ZelI::IGlobalEnvironment::GetActionFactory,
    &ZelI::IGlobalEnvironment::GetParticleFactory,
    &ZelI::IGlobalEnvironment::GetParticleInstanceFactory,
    &ZelI::IGlobalEnvironment::GetSceneManager,
    &ZelI::IGlobalEnvironment::GetLevelFactory,
    &ZelI::IGlobalEnvironment::GetSkeletonModelFactory,
    &ZelI::IGlobalEnvironment::GetActorFactory,
    &ZelI::IGlobalEnvironment::GetNewActorFactory,
    &ZelI::IGlobalEnvironment::GetDeformedModelFactory,
    &ZelI::IGlobalEnvironment::GetBillBoardFactory,
    &ZelI::IGlobalEnvironment::GetLightFactory,
};
constexpr ResGetter kManagers[] = {
    &ZelI::IGlobalEnvironment::GetMaterialManager,   &ZelI::IGlobalEnvironment::GetTextureManager,
    &ZelI::IGlobalEnvironment::GetRenderTargetManager, &ZelI::IGlobalEnvironment::GetActionManager,
    &ZelI::IGlobalEnvironment::GetAnimationManager,  &ZelI::IGlobalEnvironment::GetGpuProgramManager,
    &ZelI::IGlobalEnvironment::GetGeometryManager,   &ZelI::IGlobalEnvironment::GetImageManager,
    &ZelI::IGlobalEnvironment::GetXmlManager,        &ZelI::IGlobalEnvironment::GetSkeletonManager,
};
constexpr BufGetter kBuffers[] = {&ZelI::IGlobalEnvironment::GetIndexBufferManager,
                                  &ZelI::IGlobalEnvironment::GetVertexBufferManager};

// Every call of the proxies a tool holds; none may reach what went with the renderer.
void AskEverything(ZelI::IGlobalEnvironment& env, bool expectEmpty) {
    for (InsGetter getter : kFactories) {
        ZelI::IInsFactoryProxy* proxy = (env.*getter)();
        if (!proxy)
            continue;
        EXPECT_FALSE(proxy->IsInUse(&env));
        ZelI::IInsList* inUse = proxy->GetInUseList();
        proxy->GetFreeList();
        if (expectEmpty) {
            EXPECT_EQ(inUse ? inUse->GetCount() : 0u, 0u);
        }
        proxy->RemoveAcquireListener(proxy->AddAcquireListener(Told));
        proxy->RemoveReleaseListener(proxy->AddReleaseListener(Told));
        proxy->RemoveDestroyListener(proxy->AddDestroyListener(Told));
    }
    for (ResGetter getter : kManagers) {
        ZelI::IResMngProxy* proxy = (env.*getter)();
        if (!proxy)
            continue;
        EXPECT_FALSE(proxy->Contains(&env));
        const bool exists = proxy->Exists("lit_cube.dm3");
        ZelI::IResList* list = proxy->GetResList();
        ZelI::IResList* garbage = proxy->GetGarbageList();
        if (expectEmpty) {
            EXPECT_FALSE(exists);
            EXPECT_EQ(list ? list->GetCount() : 0u, 0u);
            EXPECT_EQ(garbage ? garbage->GetCount() : 0u, 0u);
        }
        proxy->RemoveCreateListener(proxy->AddCreateListener(ToldName));
        proxy->RemoveRemoveListener(proxy->AddRemoveListener(ToldName));
        EXPECT_FALSE(proxy->Unload("no such resource"));
    }
    for (BufGetter getter : kBuffers) {
        ZelI::IHardWareResMngProxy* proxy = (env.*getter)();
        if (!proxy)
            continue;
        EXPECT_FALSE(proxy->Contains(&env));
        ZelI::IResList* list = proxy->GetResList();
        if (expectEmpty) {
            EXPECT_EQ(list ? list->GetCount() : 0u, 0u);
        }
        proxy->RemoveCreateListener(proxy->AddCreateListener(Told));
        proxy->RemoveReleaseListener(proxy->AddReleaseListener(Told));
    }
    if (ZelI::IGlobalConfigProxy* config = env.GetGlobalConfig()) {
        config->SetValue("draw actor", 1);
        config->GetValue("draw actor");
        EXPECT_FALSE(config->LoadPinchConfig(true, "no_such_pinch.xml"));
        EXPECT_FALSE(config->LoadMakeupConfig(false, "no_such_makeup.xml"));
    }
    if (ZelI::IIOTaskInfo* tasks = env.GetIOTaskInfo()) {
        EXPECT_EQ(tasks->GetActiveCount(), 0u);
        tasks->GetFinishedCount();
    }
    if (ZelI::IResMngProxy* effects = env.GetEffectManager()) {
        EXPECT_EQ(effects->GetResList(), nullptr);
        EXPECT_FALSE(effects->Exists("effect"));
    }
    if (ZelI::IEffFactoryProxy* effects = env.GetEffectFactory()) {
        EXPECT_FALSE(effects->IsInUse(&env));
        effects->GetInUseList();
        effects->CollectUnused();
    }
    env.CollectResources();
    env.OnLostDevice();
    env.OnResetDevice();
    env.ReleaseActionTrees();
}

// What the tool made through its factory and holds: a model's proxy, the main window's proxy, a
// text box, the widget renderer with a box in it, the debug drawing.
void UseToolObjects(ZelI::IProxyFactory& factory, ZelI::IModelProxy* model,
                    ZelI::IZelTextBox* text) {
    if (model) {
        model->GetVertexCount();
        model->GetIndexCount();
        model->GetMeshCount();
        model->GetSubEntityCount();
        model->GetMaterialCount();
    }
    if (text) {
        text->SetText("tool", false);
        text->Draw();
    }
    if (ZelI::IRenderProxy* render = factory.GetRenderProxy())
        if (std::unique_ptr<ZelI::IRenderWndProxy> window{render->GetMainWindow()}) {
            window->BeginDraw();
            window->EndDraw();
        }
    if (ZelI::IWidgetRender* widgets = factory.GetWidgetRender()) {
        widgets->Prepare();
        widgets->Render();
        widgets->Clear();
    }
    if (ZelI::ILogMng* log = factory.GetLogManager())
        log->GetSettings();
}

TEST_F(OpenWindowTest, ToolProxiesKeptPastDeleteRendererReachNothingOfIt) {
    Render()->SetPhysicsEnabled(1);
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    ASSERT_NE(env, nullptr);
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    // Every proxy taken while the renderer lives, so the environment keeps them.
    AskEverything(*env, false);
    ZelI::IModelProxy* model = factory->CreateModelProxy(cube);
    ZelI::IZelTextBox* text = factory->CreateTextBox(0, 0, 32, 16);
    UseToolObjects(*factory, model, text);
    std::unique_ptr<ZelI::IRenderWndProxy> window{factory->GetRenderProxy()->GetMainWindow()};
    ASSERT_NE(window, nullptr);

    DeleteRenderer();
    AskEverything(*env, true);
    UseToolObjects(*factory, model, text);
    window->BeginDraw();
    window->EndDraw();
    window->Resize(32, 24);
    window->MakeCurrent(true);
    window.reset();
    cube->Release();
    if (model)
        model->Release();
    if (text)
        text->Release();
    factory.reset();
}

// The services a host takes once and keeps (the switches, the frame counters, the resource
// statistics, the device's states, the shared actions; a tool's command system and console):
// held over DeleteRenderer, each answers as over nothing and reaches nothing that went.
TEST_F(OpenWindowTest, ServicesKeptPastDeleteRendererReachNothingOfIt) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ZelI::IFrameProfiler* profiler = Render()->GetFrameProfiler();
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ZelI::ISharedActionManager* actions = Render()->GetSharedActionManager();
    ZelI::ICommandSystem* commands = factory->GetCommandSystem();
    ZelI::IDebugConsole* console = factory->GetDebugConsole();
    ZelI::IAuxRender* aux = factory->GetAuxRender();
    ASSERT_TRUE(config && profiler && monitor && states && actions && commands && console && aux);
    config->SetValue(kPhysicsSwitch, 0);
    EXPECT_TRUE(commands->ExecuteCommand("set globalphyx on"));

    DeleteRenderer();
    const struct {
        const char* service;
        std::function<void()> use;
    } rows[] = {
        {"switches",
         [config] {
             config->SetValue(kPhysicsSwitch, 1);
             config->SetFloatValue(0, 2.0f);
             config->SetBlockedDirs(0, "fx");
             EXPECT_EQ(config->GetValue(kPhysicsSwitch), 0);
             EXPECT_EQ(config->GetFloatValue(0), 0.0f);
             EXPECT_FALSE(config->HasBlockedDirs(0));
             EXPECT_FALSE(config->IsPathBlocked(0, "fx\\a.fx"));
         }},
        {"frame counters",
         [profiler] {
             profiler->GetFrameStatistics();
             profiler->AddCounter0();
         }},
        {"resource statistics",
         [monitor] {
             EXPECT_EQ(monitor->GetResourceCount(5), 0u);
             monitor->GetTextureMemoryCounter();
         }},
        {"device states", [states] { states->SetState(0, 1); }},
        {"shared actions", [actions] { EXPECT_EQ(actions->GetActionCount(nullptr), 0u); }},
        {"command system",
         [commands] {
             EXPECT_FALSE(commands->ExecuteCommand("set globalphyx off"));
             EXPECT_FALSE(commands->ExecuteCommandFile("EngineConfig.txt"));
         }},
        {"console",
         [console] {
             console->Create();
             console->Show();
         }},
        {"debug drawing",
         [aux] {
             const float line[6] = {0, 0, 0, 1, 1, 1}, colour[4] = {1, 0, 0, 1};
             aux->DrawLine(line, colour);
             aux->DrawWireSphere(line, 1.0f, colour);
             aux->Flush();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.service);
        row.use();
    }
    factory.reset();
}

// What the listeners below were told of, by list.
int g_toldAcquire = 0, g_toldRelease = 0, g_toldDestroy = 0;
void ToldAcquire(void*, std::uint32_t) { ++g_toldAcquire; }
void ToldRelease(void*, std::uint32_t) { ++g_toldRelease; }
void ToldDestroy(void*, std::uint32_t) { ++g_toldDestroy; }

// A tool's listeners on the factories go with the renderer they were put on through: the next
// renderer never tells them, whichever factory, and whether the tool deleted its factory before
// the renderer or kept it past DeleteRenderer. (The tool may be gone with its code by then.)
TEST_F(OpenWindowTest, ToolListenersAreNotToldByTheNextRenderer) {
    struct Row {
        const char* factory;
        InsGetter getter;
        std::function<ZelI::IObject*(ZelI::IRender&)> make;
    };
    const Row rows[] = {
        {"lights", &ZelI::IGlobalEnvironment::GetLightFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateLight(0); }},
        {"models", &ZelI::IGlobalEnvironment::GetEntityFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateModel(kCube, 0); }},
    };
    for (const Row& row : rows)
        for (const bool keepFactory : {false, true}) {
            SCOPED_TRACE(std::string(row.factory) + (keepFactory ? ", factory kept" : ""));
            ProxyFactoryPtr factory(CreateIProxyFactory());
            ASSERT_NE(factory, nullptr);
            ZelI::IInsFactoryProxy* proxy = (factory->GetGlobalEnvironment()->*row.getter)();
            ASSERT_NE(proxy, nullptr);
            proxy->AddAcquireListener(ToldAcquire);
            proxy->AddReleaseListener(ToldRelease);
            proxy->AddDestroyListener(ToldDestroy);
            ZelI::IObject* first = row.make(*Render());
            ASSERT_NE(first, nullptr);
            first->Release();
            EXPECT_GT(g_toldAcquire, 0);
            EXPECT_GT(g_toldRelease, 0);
            // A factory kept past DeleteRenderer goes before the library is unloaded.
            if (keepFactory)
                DeleteRenderer();
            factory.reset();

            ZelI::IRender* next = NextRenderer();
            ASSERT_NE(next, nullptr);
            g_toldAcquire = g_toldRelease = g_toldDestroy = 0;
            for (int i = 0; i < 6; ++i) {
                ZelI::IObject* object = row.make(*next);
                ASSERT_NE(object, nullptr);
                object->Release();
            }
            EXPECT_EQ(g_toldAcquire, 0);
            EXPECT_EQ(g_toldRelease, 0);
            NextRenderer();
            EXPECT_EQ(g_toldDestroy, 0);
        }
}

}  // namespace
}  // namespace ZelTest
