// The proxy factory a host tool gets from CreateIProxyFactory: the environment's cached manager
// proxies, the pool proxies under their lock, the window proxies and the service proxies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/HostHeldRegistry.h"
#include "Device/RenderWindow.h"
#include "Entity/Character/Actor.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Host/ProxyFactory.h"
#include "Interface/DeviceInfoRecord.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModelProxy.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IResVisitor.h"
#include "Interface/ZelEngine.h"
#include "Pipeline/RenderSystem.h"
#include "Pipeline/WidgetRenderImpl.h"
#include "modelgen/Recipes.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using FactoryPtr = ProxyFactoryPtr;

class ProxyFactoryTest : public CoreRootTest {
protected:
    FactoryPtr factory_{CreateIProxyFactory()};
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }
};

TEST_F(ProxyFactoryTest, EachCallMakesANewFactoryAndEnvironmentProxiesAreCached) {
    FactoryPtr other(CreateIProxyFactory());
    ASSERT_TRUE(factory_ && other);
    EXPECT_NE(factory_.get(), other.get());
    EXPECT_EQ(factory_->GetGlobalEnvironment(), factory_->GetGlobalEnvironment());
    EXPECT_NE(factory_->GetGlobalEnvironment(), other->GetGlobalEnvironment());
    EXPECT_EQ(factory_->GetRenderProxy(), factory_->GetRenderProxy());

    ZelI::IResMngProxy* materials = Env()->GetMaterialManager();
    ASSERT_NE(materials, nullptr);
    // The host's Release on a cached proxy leaves it to the environment (freed once, at the end).
    materials->Release();
    EXPECT_EQ(Env()->GetMaterialManager(), materials);
    EXPECT_FALSE(materials->Exists("nothing.mtl"));

    ZelI::IModelProxy* a = factory_->CreateModelProxy(nullptr);
    ZelI::IModelProxy* b = factory_->CreateModelProxy(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetMeshCount(), 0u);
    EXPECT_EQ(a->GetMaterialCount(), 0);
    EXPECT_FALSE(a->IsTextureGenerated(0));
    a->Release();
    b->Release();
}

TEST_F(ProxyFactoryTest, EveryEnvironmentPositionAnswers) {
    using Getter = void* (*)(ZelI::IGlobalEnvironment*);
    const std::vector<std::pair<const char*, Getter>> positions = {
        {"materials", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetMaterialManager(); }},
        {"textures", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetTextureManager(); }},
        {"targets",
         [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetRenderTargetManager(); }},
        {"actions", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetActionManager(); }},
        {"geometry", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetGeometryManager(); }},
        {"effects", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetEffectManager(); }},
        {"index", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetIndexBufferManager(); }},
        {"vertex",
         [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetVertexBufferManager(); }},
        {"skeletons", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetSkeletonManager(); }},
        {"nodes", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetSceneNodeFactory(); }},
        {"scene", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetSceneManager(); }},
        {"actors", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetActorFactory(); }},
        {"lights", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetLightFactory(); }},
        {"effect factory",
         [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetEffectFactory(); }},
        {"io", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetIOTaskInfo(); }},
        {"config", [](ZelI::IGlobalEnvironment* e) -> void* { return e->GetGlobalConfig(); }},
    };
    for (const auto& [name, get] : positions) {
        void* first = get(Env());
        EXPECT_NE(first, nullptr) << name;
        EXPECT_EQ(get(Env()), first) << name;
    }
}

TEST_F(ProxyFactoryTest, EffectProxiesAnswerNothingWithoutAHostManager) {
    ZelI::IResMngProxy* effects = Env()->GetEffectManager();
    EXPECT_FALSE(effects->Exists("fire"));
    EXPECT_EQ(effects->GetResList(), nullptr);
    EXPECT_FALSE(effects->Unload("fire"));
    ZelI::IEffFactoryProxy* instances = Env()->GetEffectFactory();
    EXPECT_EQ(instances->GetInUseList(), nullptr);
    EXPECT_EQ(instances->CollectUnused(), 0u);
}

// The host's effect manager as a tool's listener lists reach it: what it was asked to remove.
class RecordingEffectManager final : public HostEffectManager {
public:
    void RemoveCreateListener(std::uint32_t index) override { removed.push_back(index); }
    void RemoveReleaseListener(std::uint32_t index) override { removed.push_back(index); }
    void RemoveInstanceListener(std::int32_t, std::uint32_t index) override {
        removed.push_back(index);
    }
    void RemoveDestroyListener(std::uint32_t index) override { removed.push_back(index); }
    std::vector<std::uint32_t> removed;
};

void ToldOfEffect(void*, std::uint32_t) {}
void ToldOfEffectName(const char*, std::uint32_t) {}

// Each list a tool's effect listener sits on: adding one listener (answering its index) and
// removing an index, through the environment's effect proxies.
struct EffectListRow {
    const char* list;
    std::function<std::uint32_t()> add;
    std::function<void(std::uint32_t)> remove;
};
std::vector<EffectListRow> EffectListRows(ZelI::IGlobalEnvironment& env) {
    ZelI::IResMngProxy* effects = env.GetEffectManager();
    ZelI::IEffFactoryProxy* instances = env.GetEffectFactory();
    return {
        {"effects made", [=] { return effects->AddCreateListener(ToldOfEffectName); },
         [=](std::uint32_t i) { effects->RemoveCreateListener(i); }},
        {"effects gone", [=] { return effects->AddRemoveListener(ToldOfEffectName); },
         [=](std::uint32_t i) { effects->RemoveRemoveListener(i); }},
        {"instances handed out", [=] { return instances->AddListener(0, ToldOfEffect); },
         [=](std::uint32_t i) { instances->RemoveListener(0, i); }},
        {"instances destroyed", [=] { return instances->AddDestroyListener(ToldOfEffect); },
         [=](std::uint32_t i) { instances->RemoveDestroyListener(i); }},
    };
}

// A listener added while the host has no effect manager is stored nowhere: its index is nobody's,
// so its removal, once the host has set a manager, takes none of the manager's listeners.
TEST_F(ProxyFactoryTest, AnEffectListenerAddedWithoutAManagerIsNoRegistration) {
    const std::vector<EffectListRow> rows = EffectListRows(*Env());
    RecordingEffectManager manager;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        G()->GetRenderInterface()->SetSpecialEffectManager(nullptr);
        const std::uint32_t index = row.add();
        EXPECT_EQ(index, 0xFFFFFFFFu);
        G()->GetRenderInterface()->SetSpecialEffectManager(&manager);
        manager.removed.clear();
        row.remove(index);
        EXPECT_TRUE(manager.removed.empty());
    }
    G()->GetRenderInterface()->SetSpecialEffectManager(nullptr);
}

// A listener added through the proxy while the host had one effect manager names a slot of that
// manager: once the host has set another, its removal takes none of the new manager's listeners
// (the proxy no longer reaches the first); with the first set again, it removes it there.
TEST_F(ProxyFactoryTest, AnEffectListenersIndexNamesTheManagerItWasAddedTo) {
    const std::vector<EffectListRow> rows = EffectListRows(*Env());
    ZelI::IRender* render = G()->GetRenderInterface();
    RecordingEffectManager first;
    RecordingEffectManager second;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        render->SetSpecialEffectManager(&first);
        const std::uint32_t index = row.add();
        EXPECT_EQ(index, 0u);
        render->SetSpecialEffectManager(&second);
        first.removed.clear();
        second.removed.clear();
        row.remove(index);
        EXPECT_TRUE(second.removed.empty());
        EXPECT_TRUE(first.removed.empty());
        render->SetSpecialEffectManager(&first);
        row.remove(index);
        EXPECT_EQ(first.removed, std::vector<std::uint32_t>{0u});
    }
    render->SetSpecialEffectManager(nullptr);
}

void CountAcquire(void*, std::uint32_t) {}

TEST_F(ProxyFactoryTest, PoolListenersReuseFreedIndexesAndListsFollowThePool) {
    ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
    EXPECT_EQ(entities->AddAcquireListener(&CountAcquire), 0u);
    EXPECT_EQ(entities->AddAcquireListener(&CountAcquire), 1u);
    EXPECT_EQ(entities->AddAcquireListener(&CountAcquire), 2u);
    entities->RemoveAcquireListener(5);  // past the end: nothing
    EXPECT_EQ(entities->AddAcquireListener(&CountAcquire), 3u);
    entities->RemoveAcquireListener(1);
    EXPECT_EQ(entities->AddAcquireListener(&CountAcquire), 1u);

    Zel::Factory<Zel::Entity>* factory = G()->GetEntityFactory();
    const std::uint32_t before = entities->GetInUseList()->GetCount();
    Zel::Entity* entity = factory->Acquire();
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entities->IsInUse(entity));
    ZelI::IInsList* inUse = entities->GetInUseList();
    EXPECT_EQ(inUse->GetCount(), before + 1);
    EXPECT_EQ(inUse->GetAt(inUse->GetCount()), nullptr);
    factory->Release(entity);
    EXPECT_FALSE(entities->IsInUse(entity));
    EXPECT_NE(entities->GetFreeList(), nullptr);
    for (std::uint32_t i = 0; i < 4; ++i) entities->RemoveAcquireListener(i);
}

TEST_F(ProxyFactoryTest, TheActorFactoryListsTheActorsInUse) {
    ZelI::IInsFactoryProxy* actors = Env()->GetActorFactory();
    ASSERT_NE(actors, nullptr);
    Zel::Factory<Zel::Actor>* factory = G()->GetActorFactory();
    const std::uint32_t before = actors->GetInUseList()->GetCount();
    Zel::Actor* actor = factory->Acquire();
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actors->IsInUse(actor));
    ZelI::IInsList* inUse = actors->GetInUseList();
    ASSERT_EQ(inUse->GetCount(), before + 1);
    bool listed = false;
    for (std::uint32_t i = 0; i < inUse->GetCount(); ++i) listed = listed || inUse->GetAt(i) == actor;
    EXPECT_TRUE(listed);
    factory->Release(actor);
    EXPECT_FALSE(actors->IsInUse(actor));
    EXPECT_EQ(actors->GetInUseList()->GetCount(), before);
}

TEST_F(ProxyFactoryTest, ManagerProxiesUnloadOnlyWhatExists) {
    EXPECT_FALSE(Env()->GetMaterialManager()->Unload("no such material"));
    EXPECT_FALSE(Env()->GetTextureManager()->Unload("no such texture.dds"));
    EXPECT_FALSE(Env()->GetRenderTargetManager()->Unload("anything"));
    EXPECT_EQ(Env()->GetRenderTargetManager()->GetGarbageList(), nullptr);
    EXPECT_EQ(Env()->GetLightFactory()->GetFreeList(), nullptr);
    EXPECT_EQ(Env()->GetSceneManager()->GetFreeList(), nullptr);
    // Clean-up and the action-tree release on an idle system change nothing a tool can see.
    Env()->CollectResources();
    Env()->ReleaseActionTrees();
    EXPECT_EQ(Env()->GetMaterialManager()->GetGarbageList()->GetCount(), 0u);
}

TEST_F(ProxyFactoryTest, PreferExSwitchIsMatchedByExactName) {
    ZelI::IGlobalConfigProxy* config = Env()->GetGlobalConfig();
    const struct {
        const char* name;
        std::int32_t read;
    } cases[] = {{"EnableD3D9Ex", 1}, {"enabled3d9ex", 0}, {"EnableD3D9Ex ", 0}, {nullptr, 0}};
    config->SetValue("EnableD3D9Ex", 1);
    EXPECT_EQ(G()->GetConfigManager()->GetValue(Zel::IGlobalConfigProxyImpl::kPreferExSwitch), 1);
    for (const auto& c : cases)
        EXPECT_EQ(config->GetValue(c.name), c.read) << (c.name ? c.name : "null");
    config->SetValue("enabled3d9ex", 0);  // unknown: nothing set
    EXPECT_EQ(config->GetValue("EnableD3D9Ex"), 1);
    config->SetValue("EnableD3D9Ex", 0);
}

TEST_F(ProxyFactoryTest, ServiceProxiesComeFromGlobals) {
    EXPECT_EQ(factory_->GetLogManager(), factory_->GetLogManager());
    EXPECT_NE(factory_->GetLogManager()->GetSettings(), 0u);
    EXPECT_NE(factory_->GetCommandSystem(), nullptr);
    EXPECT_NE(factory_->GetDebugConsole(), nullptr);
    EXPECT_EQ(Env()->SetActorFlag(1), 1);
    EXPECT_EQ(Zel::GetActorEnvironmentFlag(), 1);
    Env()->SetActorFlag(0);
    ZelI::IIOTaskInfo* io = Env()->GetIOTaskInfo();
    EXPECT_EQ(io->GetActiveCount(), 0u);
    EXPECT_EQ(io->GetFinishedCount(), 0u);
}

// The names a proxy's visitor is shown.
class NameCollector final : public ZelI::IResVisitor {
public:
    void VisitActive(const char* name, std::int32_t) override { names.push_back(name); }
    void VisitGarbage(const char* name, std::int32_t) override { names.push_back(name); }
    std::vector<std::string> names;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The texture proxy shows the texture list (render targets among it) and the render-target
// proxy the render targets only (named in lower case, as the manager keeps names), each name once, its visitor and its list alike; each answers
// its own look-ups, and a texture only the manager holds unloads through the proxy.
TEST_F(OpenWindowTest, TextureAndRenderTargetProxiesShowTheirOwnLists) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    ZelI::IResMngProxy* textures = env->GetTextureManager();
    ZelI::IResMngProxy* targets = env->GetRenderTargetManager();
    ASSERT_TRUE(textures && targets);
    // A texture only the manager holds.
    Zel::TextureBase* checker = G()->GetTextureManager()->CreateTexture(0, 0);
    ASSERT_NE(checker, nullptr);
    checker->SetName("proxy_unload.dds");
    const std::string checkerName = checker->GetName();
    int width = 16, height = 16;
    Render()->FrameBegin();
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    Render()->FrameEnd();
    ASSERT_NE(target, nullptr);

    auto listed = [](ZelI::IResMngProxy* proxy) {
        std::vector<std::string> names;
        ZelI::IResList* list = proxy->GetResList();
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            names.push_back(list->GetAt(i)->GetName());
        return names;
    };
    auto visited = [](ZelI::IResMngProxy* proxy) {
        NameCollector collector;
        proxy->Enumerate(&collector);
        return collector.names;
    };
    const std::vector<std::string> targetNames = visited(targets);
    EXPECT_EQ(Sorted(targetNames), Sorted(listed(targets)));
    EXPECT_EQ(Sorted(visited(textures)), Sorted(listed(textures)));
    EXPECT_EQ(std::count(targetNames.begin(), targetNames.end(), "client created"), 1);
    EXPECT_EQ(std::count(targetNames.begin(), targetNames.end(), checkerName), 0);
    const std::vector<std::string> textureNames = visited(textures);
    EXPECT_EQ(std::count(textureNames.begin(), textureNames.end(), checkerName), 1);
    EXPECT_EQ(std::count(textureNames.begin(), textureNames.end(), "client created"), 1);

    // Look-ups: the render targets by plain name, each proxy holding what its list holds.
    EXPECT_TRUE(targets->Exists("client created"));
    EXPECT_FALSE(targets->Exists(checkerName.c_str()));
    EXPECT_TRUE(textures->Exists(checkerName.c_str()));
    EXPECT_TRUE(textures->Contains(checker));
    EXPECT_FALSE(targets->Contains(checker));
    // Each list entry is its resource, which its own proxy holds.
    for (ZelI::IResMngProxy* proxy : {textures, targets}) {
        ZelI::IResList* list = proxy->GetResList();
        ASSERT_NE(list, nullptr);
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
            void* resource = list->GetAt(i)->GetResource();
            ASSERT_NE(resource, nullptr) << list->GetAt(i)->GetName();
            EXPECT_TRUE(proxy->Contains(resource)) << list->GetAt(i)->GetName();
        }
    }

    // Only the manager holds the texture: the proxy unloads it; the render-target proxy unloads
    // nothing.
    EXPECT_FALSE(targets->Unload("client created"));
    EXPECT_TRUE(textures->Unload(checkerName.c_str()));
    EXPECT_FALSE(textures->Exists(checkerName.c_str()));
    target->Release();
}

// The window's post-effect targets are found by the names a host asks for, in any case.
TEST_F(OpenWindowTest, PostEffectTargetsAreFoundByTheirNames) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* targets = factory->GetGlobalEnvironment()->GetRenderTargetManager();
    ASSERT_NE(targets, nullptr);
    for (const char* name :
         {"MotionBlurRT0", "MotionBlurRT1", "MotionBlurDepthRT", "PostProcessRT", "motionblurrt0"})
        EXPECT_TRUE(targets->Exists(name)) << name;
    EXPECT_FALSE(targets->Exists("MotionBlurRT2"));
}

TEST_F(OpenWindowTest, CurrentWindowProxyDrawsIntoTheMainWindowAndOutlivesTheFactory) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IRenderProxy* render = factory->GetRenderProxy();
    ZelI::IRenderWndProxy* main = render->GetMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetWindowHandle(), Render()->GetWindowHandle());
    main->MakeCurrent(true);
    EXPECT_EQ(static_cast<Zel::IRenderProxy_Impl*>(render)->GetCurrentWindow(),
              Render()->GetWindowHandle());
    System()->SetActiveRenderWindow(nullptr);
    main->BeginDraw();
    EXPECT_EQ(System()->GetActiveRenderWindow(), System()->GetMainWindow());
    // The device report says whether the main window is the active one.
    ZelI::DeviceInfoRecord info;
    System()->SetActiveRenderWindow(nullptr);
    ASSERT_TRUE(Render()->GetDeviceInfo(&info));
    EXPECT_EQ(info.active, 0);
    main->BeginDraw();
    ASSERT_TRUE(Render()->GetDeviceInfo(&info));
    EXPECT_EQ(info.active, 1);
    factory.reset();
    // The window proxy keeps the current-window state it shares.
    main->MakeCurrent(false);
    main->BeginDraw();
    EXPECT_EQ(System()->GetActiveRenderWindow(), System()->GetMainWindow());
    delete main;
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// The debug-drawing services: the render system's auxiliary renderer, one widget renderer per
// factory (freed with it) and widget boxes that leave it when released.
TEST_F(OpenWindowTest, TheFactoryHandsOutTheDrawingServicesAndFreesItsWidgetRenderer) {
    FactoryPtr factory(CreateIProxyFactory());
    EXPECT_EQ(factory->GetAuxRender(), System()->GetAuxRenderer());
    ASSERT_NE(factory->GetAuxRender(), nullptr);
    ZelI::IWidgetRender* widgets = factory->GetWidgetRender();
    ASSERT_NE(widgets, nullptr);
    EXPECT_EQ(factory->GetWidgetRender(), widgets);
    FactoryPtr other(CreateIProxyFactory());
    EXPECT_NE(other->GetWidgetRender(), widgets);

    struct Case {
        bool minimum;
        bool maximum;
        std::vector<float> corners;  // minimum then maximum, as read back
    };
    const float low[3] = {-1.0f, -2.0f, -3.0f};
    const float high[3] = {1.0f, 2.0f, 3.0f};
    const Case cases[] = {
        {true, true, {-1, -2, -3, 1, 2, 3}},
        {false, true, {0, 0, 0, 1, 2, 3}},  // a missing corner is the origin
        {true, false, {-1, -2, -3, 0, 0, 0}},
    };
    std::vector<ZelI::IWidgetAABB*> boxes;
    for (const Case& c : cases) {
        ZelI::IWidgetAABB* box =
            factory->CreateWidgetAABB(c.minimum ? low : nullptr, c.maximum ? high : nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), box), 0) << "a new box per call";
        float corners[6] = {};
        box->GetMinMax(corners, corners + 3);
        EXPECT_EQ(std::vector<float>(corners, corners + 6), c.corners);
        box->SetDrawModes(true, false);
        widgets->AddWidget(box);
        boxes.push_back(box);
    }
    auto* renderer = static_cast<Zel::WidgetRenderImpl*>(widgets);
    renderer->Render();
    ASSERT_EQ(renderer->GetBoxRenderer().GetLastDraws().size(), 1u);
    EXPECT_EQ(renderer->GetBoxRenderer().GetLastDraws()[0].boxes, 3u);
    boxes[0]->Release();
    EXPECT_EQ(renderer->GetList(0).size(), 2u);
    // The factory frees its renderer; boxes still held by the host forget it.
    factory.reset();
    for (std::size_t i = 1; i < boxes.size(); ++i) boxes[i]->Release();
}

// In the fixed-function path the widget boxes' own vertex layout does not outlast them: the model
// drawn after the boxes is read with its FVF again, as it was before them.
TEST_F(OpenWindowTest, WidgetBoxesLeaveTheFixedFunctionDrawsTheirVertexFormat) {
    Render()->DoCommand(1, "7", 0, nullptr, 0);
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IWidgetRender* widgets = factory->GetWidgetRender();
    ASSERT_NE(widgets, nullptr);
    const float corner[3] = {1.0f, 1.0f, 1.0f};
    ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(nullptr, corner);
    box->SetDrawModes(true, true);
    widgets->AddWidget(box);
    ZelI::IModel* cube = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
    ASSERT_NE(cube, nullptr);
    const float eye[3] = {0.0f, -4.0f, 2.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    // The FVF the device reads the model's draws with.
    const auto drawCube = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        EXPECT_GT(DrawCalls(), before);
        DWORD fvf = 0;
        Soft()->GetFVF(&fvf);
        return fvf;
    };
    Render()->FrameBegin();
    const DWORD first = drawCube();
    EXPECT_NE(first, 0u);
    widgets->Render();
    EXPECT_EQ(drawCube(), first);
    Render()->FrameEnd();
    Render()->SwapBuffer();
    EXPECT_EQ(Log().find("D3DERR_INVALIDCALL"), std::string::npos);
    box->Release();
    cube->Release();
}

// A host may delete its factory after the renderer: the widget renderer's device objects and
// effect program went with the renderer (AddressSanitizer sees a late release).
TEST_F(OpenWindowTest, AFactoryDeletedAfterTheRendererFreesNothingTwice) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IWidgetRender* widgets = factory->GetWidgetRender();
    ASSERT_NE(widgets, nullptr);
    const float corner[3] = {1.0f, 1.0f, 1.0f};
    ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(nullptr, corner);
    widgets->AddWidget(box);
    DeleteRenderer();
    box->Release();
    factory.reset();
}

// A box cleared from the widget renderer is no longer its: released after the renderer went
// (factory deleted, or the renderer torn down), it reaches nothing freed.
TEST_F(OpenWindowTest, ABoxClearedFromTheWidgetRendererOutlivesIt) {
    for (const bool rendererFirst : {false, true}) {
        FactoryPtr factory(CreateIProxyFactory());
        ZelI::IWidgetRender* widgets = factory->GetWidgetRender();
        ASSERT_NE(widgets, nullptr);
        const float corner[3] = {1.0f, 1.0f, 1.0f};
        ZelI::IWidgetAABB* cleared = factory->CreateWidgetAABB(nullptr, corner);
        ZelI::IWidgetAABB* kept = factory->CreateWidgetAABB(nullptr, corner);
        widgets->AddWidget(cleared);
        widgets->Clear();
        widgets->AddWidget(kept);
        EXPECT_EQ(static_cast<Zel::WidgetRenderImpl*>(widgets)->GetList(0).size(), 1u);
        if (rendererFirst)
            G()->GetHostHeldRegistry()->LetGoOfRenderer();  // as the renderer's teardown does
        factory.reset();
        cleared->Release();
        kept->Release();
    }
}

// A textured cube of the data tree seen through a model proxy: its meshes, sub-entities and
// textures.
TEST_F(OpenWindowTest, ModelProxyCountsTheModelsMeshesAndTextures) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IModel* model =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(model, nullptr);
    ZelI::IModelProxy* proxy = factory->CreateModelProxy(model);
    EXPECT_GE(proxy->GetMeshCount(), 1u);
    EXPECT_GE(proxy->GetVertexCount(), 24u);  // a cube with its own normals per face
    EXPECT_GE(proxy->GetIndexCount(), 36u);
    EXPECT_GE(proxy->GetSubEntityCount(), 1u);
    EXPECT_GE(proxy->GetTextureCount(), 1u);
    EXPECT_FALSE(proxy->IsTextureGenerated(proxy->GetTextureCount()));
    // The model's material table: the cube's one material, nothing past the end.
    ASSERT_EQ(proxy->GetMaterialCount(), 1);
    EXPECT_EQ(proxy->GetMaterial(0)->GetName(), ZelDemo::DemoNames().texturedMaterial);
    EXPECT_EQ(proxy->GetMaterial(proxy->GetMaterialCount()), nullptr);
    proxy->Release();
    model->Release();
}

// An actor's pieces live in its body-part slots: its proxy (and a NewActor's) counts them, and the
// textures they draw with once the body texture is built.
TEST_F(OpenWindowTest, ActorProxiesCountThePiecesAndTexturesOfTheSlots) {
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    G()->GetConfigManager()->SetValue(Zel::Actor::kBodyTextureSwitch, 1);
    FactoryPtr factory(CreateIProxyFactory());
    const std::string description = (std::filesystem::current_path() / "actor.act").string();
    struct Case {
        const char* what;
        bool newer;
        const char* extension;
    };
    for (const Case& c : {Case{"actor", false, ".bp3"}, Case{"new actor", true, ".bp4"}}) {
        ZelI::IActor* actor = c.newer ? Render()->CreateNewActor(description.c_str(), 0)
                                      : Render()->CreateActor(description.c_str(), 0, 0);
        ASSERT_NE(actor, nullptr) << c.what;
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + c.extension).c_str()))
                << c.what << " " << n;
        actor->RebuildMaterials();
        ZelI::IActorProxy* proxy =
            c.newer ? factory->CreateNewActorProxy(actor) : factory->CreateActorProxy(actor);
        ASSERT_NE(proxy, nullptr) << c.what;
        EXPECT_EQ(proxy->GetSubEntityCount(), 9u) << c.what << ": one piece per part";
        EXPECT_EQ(proxy->GetSubEntityCount(), actor->GetMaterialCount()) << c.what;
        EXPECT_GE(proxy->GetTextureCount(), 1u) << c.what << ": the body texture";
        EXPECT_FALSE(proxy->IsTextureGenerated(proxy->GetTextureCount())) << c.what;
        proxy->Release();
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest
