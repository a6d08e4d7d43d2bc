/*
 * Implements the factory a host tool works through and the objects it hands out. The factory makes
 * its global environment and render proxy once, under its lock, and keeps them. Model, actor,
 * action-info, bounding-box and text-box objects are made fresh on each call, while the aux
 * renderer, command system, debug console and log manager are shared objects the factory only
 * passes along. The environment answers each manager request from a fixed slot, fills it on the
 * first call that can, and destroys what it holds when it goes; it also forwards resource
 * collection, device loss and reset, and the actor flag to the engine. Window proxies share one
 * current-window cell with the render proxy that made them, and that cell decides where BeginDraw
 * and EndDraw send drawing.
 */
#include "Host/ProxyFactory.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "Core/CollectionDeferral.h"
#include "Core/CommandSystem.h"
#include "Core/DebugConsole.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/ScopedLock.h"
#include "Core/Globals.h"
#include "Host/CreationRecords.h"
#include "Core/XMLManager.h"
#include "Core/ZelLogMng.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/HardwareBufferManager.h"
#include "Device/RenderWindow.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Character/MakeupState.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/PinchState.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/Animation.h"
#include "Entity/Geometry/AnimationManager.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/ParticleVB.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SceneNode.h"
#include "Entity/Scene/SimpLevel.h"
#include "Entity/Scene/SubEntity.h"
#include "Host/AnimationWrappers.h"
#include "Host/IHardwareIndexBufferMngProxy_Impl.h"
#include "Host/IHardwareVertexBufferMngProxy_Impl.h"
#include "Host/IRenderImpl.h"
#include "Host/ManagerProxies.h"
#include "Host/ObjectProxies.h"
#include "Host/SceneNodeWrappers.h"
#include "Host/ZelTextBox.h"
#include "Pipeline/RenderSystem.h"
#include "Pipeline/WidgetRenderImpl.h"

namespace Zel {
namespace {

// The last value the host passed to SetActorFlag, read by GetActorEnvironmentFlag and zeroed by
// ForgetActorEnvironmentFlag; being atomic, a reader on another thread sees a whole store.
std::atomic<std::uint8_t> g_actorEnvironmentFlag{0};

// Null while Globals has no scene manager, and every caller below treats null as having no render
// system.
RenderSystem* CurrentSystem() {
    SceneManager* scene = Globals::GetSingleton()->GetSceneManager();
    return scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
}

// True, logging the refusal under the call's name, inside the host's frame (its draw
// included), whose drawing so far a reset of the device would lose.
bool RefusedInsideTheHostsFrame(const char* call) {
    // With no render interface there is no host frame to protect, so the call goes ahead. The
    // drawing check runs first, and the frame check runs only when the drawing check passes,
    // because || stops at the first true.
    IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface);
    return render && (render->RefusedWhileDrawing(call) || render->RefusedInsideFrame(call));
}

// A proxy the environment keeps: the host's Release leaves it alone, so nothing is freed twice.
template <class Proxy>
class EnvironmentOwned final : public Proxy {
public:
    using Proxy::Proxy;
    // Stays public so the slot's destroy function can delete through this exact type, since
    // Release no longer does.
    ~EnvironmentOwned() override = default;
    void Release() override {}
};

// The light wrappers handed to the host; the wrapper pool keeps no list of free lights worth
// showing.
class ILightFactoryProxy_Impl : public PoolProxyBase<ILightImplRC> {
public:
    // Binds the base to the shared wrapper pool's object list and its lock, so this proxy reads
    // the same lights under the same lock as the pool.
    ILightFactoryProxy_Impl()
        : PoolProxyBase<ILightImplRC>(WrapperPool<ILightImplRC>::Get().Objects(),
                                      WrapperPool<ILightImplRC>::Get().Lock()) {}
    ZelI::IInsList* GetFreeList() override { return nullptr; }

protected:
    // Protected, so only a derived type such as EnvironmentOwned can be deleted, which keeps the
    // deletion with the environment.
    ~ILightFactoryProxy_Impl() override = default;
};

}  // namespace

// ---- Helpers of the manager proxies ----

ZelI::ISpecialEffectManager* CurrentSpecialEffectManager() {
    // A null at either step, no Globals or no render interface, gives a null manager.
    Globals* globals = Globals::GetExisting();
    IRenderImpl* render = globals ? globals->GetRenderInterface() : nullptr;
    return render ? render->GetSpecialEffectManager() : nullptr;
}

namespace {

class CopiedResInfo final : public IResInfo_Impl {
public:
    // A null name from the source becomes an empty string, so the copy never holds null. The
    // refcount and size are those at copy time.
    explicit CopiedResInfo(const ZelI::IResInfo& info)
        : IResInfo_Impl(info.GetName() ? info.GetName() : "", info.GetRefCount(), info.GetSize()) {}
};

}  // namespace

// Makes an independent snapshot. A null list yields an empty list rather than null, and null
// entries are skipped, so the copy can be shorter than GetCount. Example: three entries with the
// middle one null copy to a list of two.
std::unique_ptr<IResList_Impl> CopyResList(const ZelI::IResList* list) {
    auto copy = std::make_unique<IResList_Impl>();
    if (!list)
        return copy;
    for (std::uint32_t i = 0; i < list->GetCount(); ++i)
        if (const ZelI::IResInfo* info = list->GetAt(i))
            copy->Add(std::make_unique<CopiedResInfo>(*info));
    return copy;
}

// Unlike CopyResList, nothing is filtered: each index's result goes to Add exactly as GetAt
// returns it.
std::unique_ptr<IInsList_Impl> CopyInsList(const ZelI::IInsList* list) {
    auto copy = std::make_unique<IInsList_Impl>();
    if (!list)
        return copy;
    for (std::uint32_t i = 0; i < list->GetCount(); ++i) copy->Add(list->GetAt(i));
    return copy;
}

std::uint8_t GetActorEnvironmentFlag() {
    return g_actorEnvironmentFlag.load();
}

// Clears both halves that SetActorFlag sets, the stored flag and the snapshot-shader request, so a
// later reader sees the starting state.
void ForgetActorEnvironmentFlag() {
    g_actorEnvironmentFlag.store(0);
    ActorTemplates::SetKeepSnapshotShaders(false);
}

void CollectAllResources() {
    // When CollectionLeftToLater answers true, this function is passed as its own callback and
    // nothing is collected now.
    if (CollectionLeftToLater("IGlobalEnvironment::CollectResources", &CollectAllResources))
        return;
    // A worker step may be loading from these managers: a resource it has just made sits at
    // count 1 until its caller takes it, and a collection now would take it away.
    ScopedLock lock(threadmng::kMainLock);
    Globals* globals = Globals::GetSingleton();
    CollectThenPurge(globals->GetGeometryManager());
    // Buffers and textures are only purged, with no collect step, and each is purged only when
    // Globals has that manager.
    if (HardwareBufferManager* buffers = globals->GetHardwareBufferManager())
        buffers->PurgeUnused();
    CollectThenPurge(globals->GetMaterialManager());
    CollectThenPurge(globals->GetGpuProgramManager());
    if (TextureManager* textures = globals->GetTextureManager())
        textures->PurgeUnused();
    CollectThenPurge(globals->GetImageManager());
    CollectThenPurge(globals->GetXMLManager());
    // Between the XML and skeleton steps, actions are reloaded through the render interface, not
    // collected.
    if (IRenderImpl* render = globals->GetRenderInterface())
        render->ReloadActions();
    CollectThenPurge(globals->GetSkeletonManager());
}

// ---- Window proxies ----

IRenderWndProxy_Impl::IRenderWndProxy_Impl(RenderWindow* window, RenderSystem* system,
                                           std::shared_ptr<void*> currentWindow)
    : window_(window), system_(system), currentWindow_(std::move(currentWindow)) {}

// The main window reports the render interface's handle when it has one. Any other window, or the
// main window without that handle, falls back to the D3D9 window's own value, and a window of
// another type has no handle.
void* IRenderWndProxy_Impl::GetWindowHandle() {
    RenderWindow* window = GetWindow();
    if (!window)
        return nullptr;
    RenderSystem* system = GetSystem();
    if (system && window == system->GetMainWindow()) {
        IRenderImpl* render = Globals::GetSingleton()->GetRenderInterface();
        if (render && render->GetWindowHandle())
            return render->GetWindowHandle();
    }
    auto* d3d9 = dynamic_cast<RenderWindowD3D9*>(window);
    return d3d9 ? d3d9->GetHostValue() : nullptr;
}

// Example: with window A current and this proxy over A, current equals handle, so drawing goes to
// the main window. Over a window B with its own handle, it goes to B. Over a window with no handle
// while A is current, it goes nowhere. When no window is current, it goes to this proxy's window.
RenderWindow* IRenderWndProxy_Impl::DrawTarget() {
    void* current = *currentWindow_;
    void* handle = GetWindowHandle();
    RenderSystem* system = GetSystem();
    if (current && current == handle)
        return system ? system->GetMainWindow() : nullptr;
    if (current && !handle)
        return nullptr;
    return GetWindow();
}

// Activates whatever DrawTarget picks; when it picks none, nothing happens.
void IRenderWndProxy_Impl::BeginDraw() {
    if (RenderWindow* target = DrawTarget())
        target->Activate();
}

// After SetEndDrawing(false) this call presents nothing and leaves the frame for other code to
// show.
void IRenderWndProxy_Impl::EndDraw() {
    if (!endDrawing_)
        return;
    if (RenderWindow* target = DrawTarget())
        target->Present();
}

// Sets the viewport first, then resizes the window, skipping each once the renderer is gone. The
// viewport always starts at 0,0.
void IRenderWndProxy_Impl::Resize(std::uint32_t width, std::uint32_t height) {
    if (RenderSystem* system = GetSystem())
        system->SetViewport(0, 0, width, height);
    if (RenderWindow* window = GetWindow())
        window->Resize(width, height);
}

// Writes into the cell shared with the render proxy and all its window proxies, so the last
// MakeCurrent(true) wins. MakeCurrent(false) clears the cell whichever proxy made it current.
void IRenderWndProxy_Impl::MakeCurrent(bool on) {
    *currentWindow_ = on ? GetWindowHandle() : nullptr;
}

// After this, GetWindow and GetSystem answer null even while life_ still reports live.
void IRenderWndProxy_Impl::LetGoOfRenderer() {
    window_ = nullptr;
    system_ = nullptr;
}

// Makes a new proxy on every call, sharing this proxy's current-window cell. With no render system
// it is made over no window and no system, and it is null only when allocation fails.
ZelI::IRenderWndProxy* IRenderProxy_Impl::GetMainWindow() {
    RenderSystem* system = CurrentSystem();
    return new (std::nothrow)
        IRenderWndProxy_Impl(system ? system->GetMainWindow() : nullptr, system, currentWindow_);
}

// Unlike GetMainWindow, a failed window creation yields null instead of a proxy over no window.
ZelI::IRenderWndProxy* IRenderProxy_Impl::CreateWindow(void* window, std::uint32_t width,
                                                       std::uint32_t height) {
    RenderSystem* system = CurrentSystem();
    RenderWindow* made = system ? system->CreateRenderWindow(window, width, height) : nullptr;
    if (!made)
        return nullptr;
    return new (std::nothrow) IRenderWndProxy_Impl(made, system, currentWindow_);
}

// ---- Loading-thread figures ----

std::uint32_t IIOTaskInfo_Impl::GetActiveCount() {
    threadio* thread = threadmng::GetInstance()->GetThread(0);
    return thread ? thread->GetActiveCount() : 0;
}

std::uint32_t IIOTaskInfo_Impl::GetFinishedCount() {
    threadio* thread = threadmng::GetInstance()->GetThread(0);
    return thread ? thread->GetFinishedCount() : 0;
}

// ---- Configuration and log proxies ----

namespace {

// Only this exact name is recognized. Any other name, or null, makes SetValue do nothing and
// GetValue answer 0.
bool IsPreferExName(const char* name) {
    return name && std::strcmp(name, "EnableD3D9Ex") == 0;
}

}  // namespace

void IGlobalConfigProxyImpl::SetValue(const char* name, std::int32_t value) {
    GlobalConfigManager* config = Globals::GetSingleton()->GetConfigManager();
    if (config && IsPreferExName(name))
        config->SetHostValue(kPreferExSwitch, value);
}

std::int32_t IGlobalConfigProxyImpl::GetValue(const char* name) {
    GlobalConfigManager* config = Globals::GetSingleton()->GetConfigManager();
    return config && IsPreferExName(name) ? config->GetValue(kPreferExSwitch) : 0;
}

bool IGlobalConfigProxyImpl::LoadPinchConfig(bool male, const char* path) {
    // A null path is passed on as an empty std::string. LoadMakeupConfig below passes its path on
    // as given.
    return PinchState::LoadPinchConfig(male, path ? std::string(path) : std::string());
}

bool IGlobalConfigProxyImpl::LoadMakeupConfig(bool male, const char* path) {
    return MakeupState::LoadMakeupConfig(male, path);
}

// A function-local static: made on the first call and kept until the process ends, so the private
// destructor never runs through a caller.
ILogMngImpl* ILogMngImpl::Get() {
    static ILogMngImpl instance;
    return &instance;
}

// Example: with types 0 and 2 enabled, the bits are 1 | 4 = 5, and with no log manager the answer
// is 0. The shift needs LOG_TYPE_COUNT to be at most 32.
std::uint32_t ILogMngImpl::GetSettings() {
    ZelLogMng* log = Globals::GetSingleton()->GetLogManager();
    if (!log)
        return 0;
    std::uint32_t bits = 0;
    for (int type = 0; type < LOG_TYPE_COUNT; ++type)
        if (log->IsTypeEnabled(type))
            bits |= 1u << type;
    return bits;
}

// ---- Action figures ----

IActionInfoImpl::IActionInfoImpl(Action* action) : action_(action) {}

// Points into the action's own name string, valid as long as the action keeps that name.
const char* IActionInfoImpl::GetName() {
    Action* action = Live();
    return action ? action->GetName().c_str() : nullptr;
}

std::uint32_t IActionInfoImpl::GetTrackCount() {
    Action* action = Live();
    ActionResource* resource = action ? action->GetResource() : nullptr;
    return resource ? resource->GetTrackCount() : 0;
}

float IActionInfoImpl::GetLength() {
    Action* action = Live();
    return action ? action->GetLength() : 0.0f;
}

std::uint32_t IActionInfoImpl::GetBoneStateCount() {
    Action* action = Live();
    return action ? action->GetBoneStateCount() : 0;
}

// An index at or past the bone-state count answers 0, as does a missing state or animation. The
// figure counted is rotation keys only.
std::uint32_t IActionInfoImpl::GetBoneKeyCount(std::uint32_t index) {
    Action* action = Live();
    if (!action || index >= action->GetBoneStateCount())
        return 0;
    AnimationState* state = action->GetBoneState(index);
    Animation* animation = state ? state->GetAnimation() : nullptr;
    return animation ? animation->GetRotationKeyCount() : 0;
}

// ---- The environment ----

IGlobalEnvironment_Impl::~IGlobalEnvironment_Impl() {
    // Runs each filled slot's own destroy function, which deletes through the exact type the proxy
    // was made as. Empty slots, including those whose allocation failed, are skipped.
    for (Slot& slot : slots_)
        if (slot.object)
            slot.destroy(slot.object);
}

// Makes a proxy only when the slot is empty and the source exists; a null source or a failed
// allocation leaves the slot empty for the next call. Example: GetMaterialManager before the
// material manager exists answers null. Once it exists, the first call makes the proxy, and every
// later call returns that same one even if Globals later holds a different manager.
template <class Interface, class Proxy, class Source>
Interface* IGlobalEnvironment_Impl::Cached(int position, Source* source) {
    const std::lock_guard<std::mutex> guard(slotsLock_);
    Slot& slot = slots_[position];
    if (!slot.object && source) {
        Interface* made = new (std::nothrow) EnvironmentOwned<Proxy>(source);
        slot.object = made;
        // A captureless lambda becomes the plain function pointer. It casts back to the interface
        // first, then to the proxy type, undoing the conversions made when the pointer was stored.
        slot.destroy = [](void* object) {
            delete static_cast<EnvironmentOwned<Proxy>*>(static_cast<Interface*>(object));
        };
    }
    return static_cast<Interface*>(slot.object);
}

// Like Cached but with no source: the proxy is default-constructed and does not wrap, so callers
// name EnvironmentOwned themselves when Release must do nothing. Only a failed allocation leaves
// the slot empty.
template <class Interface, class Proxy>
Interface* IGlobalEnvironment_Impl::CachedUnbound(int position) {
    const std::lock_guard<std::mutex> guard(slotsLock_);
    Slot& slot = slots_[position];
    if (!slot.object) {
        Interface* made = new (std::nothrow) Proxy();
        slot.object = made;
        slot.destroy = [](void* object) {
            delete static_cast<Proxy*>(static_cast<Interface*>(object));
        };
    }
    return static_cast<Interface*>(slot.object);
}

// Each use defines a getter that caches, at Position, a resource-manager proxy typed by Manager
// over what Getter returns now.
#define ZEL_RES_PROXY(Method, Position, Getter, Manager)               \
    ZelI::IResMngProxy* IGlobalEnvironment_Impl::Method() {            \
        return Cached<ZelI::IResMngProxy, IResMngProxy_Impl<Manager>>( \
            Position, Globals::GetSingleton()->Getter());              \
    }
// The proxy type comes from the factory getter's return type, so each slot's proxy matches its
// factory.
#define ZEL_POOL_PROXY(Method, Position, Getter)                                                 \
    ZelI::IInsFactoryProxy* IGlobalEnvironment_Impl::Method() {                                  \
        auto* factory = Globals::GetSingleton()->Getter();                                       \
        return Cached<ZelI::IInsFactoryProxy,                                                    \
                      IInsFactoryProxy_Impl<std::remove_pointer_t<decltype(factory)>>>(Position, \
                                                                                       factory); \
    }

// Each getter must keep a position no other getter uses; a shared position would hand one proxy
// type's object to another type's getter.
ZEL_RES_PROXY(GetMaterialManager, 0, GetMaterialManager, MaterialManager)
ZEL_RES_PROXY(GetTextureManager, 1, GetTextureManager, TextureManager)
ZEL_RES_PROXY(GetActionManager, 3, GetActionManager, ActionManager)
ZEL_RES_PROXY(GetAnimationManager, 4, GetAnimationManager, AnimationManager)
ZEL_RES_PROXY(GetGpuProgramManager, 5, GetGpuProgramManager, GpuProgramManager)
ZEL_RES_PROXY(GetGeometryManager, 6, GetGeometryManager, GeometryManager)
ZEL_RES_PROXY(GetImageManager, 7, GetImageManager, ImageManager)
ZEL_RES_PROXY(GetXmlManager, 8, GetXMLManager, XMLManager)
ZEL_RES_PROXY(GetSkeletonManager, 12, GetSkeletonManager, SkeletonManager)
ZEL_POOL_PROXY(GetSceneNodeFactory, 13, GetSceneNodeFactory)
ZEL_POOL_PROXY(GetEntityFactory, 14, GetEntityFactory)
ZEL_POOL_PROXY(GetSubEntityFactory, 15, GetSubEntityFactory)
ZEL_POOL_PROXY(GetBoneFactory, 16, GetBoneFactory)
ZEL_POOL_PROXY(GetSimpLevelFactory, 17, GetSimpLevelFactory)
ZEL_POOL_PROXY(GetActionFactory, 18, GetActionFactory)
ZEL_POOL_PROXY(GetParticleFactory, 19, GetParticleFactory)
ZEL_POOL_PROXY(GetParticleInstanceFactory, 20, GetParticleInstanceFactory)
ZEL_POOL_PROXY(GetSceneManager, 21, GetSceneManager)
ZEL_POOL_PROXY(GetLevelFactory, 22, GetLevelFactory)
ZEL_POOL_PROXY(GetSkeletonModelFactory, 23, GetSkeletonModelFactory)
ZEL_POOL_PROXY(GetActorFactory, 24, GetActorFactory)
ZEL_POOL_PROXY(GetNewActorFactory, 25, GetNewActorFactory)
ZEL_POOL_PROXY(GetDeformedModelFactory, 26, GetDeformedModelFactory)
ZEL_POOL_PROXY(GetBillBoardFactory, 27, GetBillBoardFactory)

#undef ZEL_RES_PROXY
#undef ZEL_POOL_PROXY

ZelI::IResMngProxy* IGlobalEnvironment_Impl::GetRenderTargetManager() {
    // Has its own position over the same texture manager as position 1, so the texture view and
    // the render-target view are separate proxies.
    return Cached<ZelI::IResMngProxy, IRenderTargetMngProxy_Impl<TextureManager>>(
        2, Globals::GetSingleton()->GetTextureManager());
}

ZelI::IResMngProxy* IGlobalEnvironment_Impl::GetEffectManager() {
    // Made without a source, so it exists even while no special effect manager does.
    return CachedUnbound<ZelI::IResMngProxy,
                         EnvironmentOwned<IEffMngProxy_Impl<ZelI::ISpecialEffectManager>>>(9);
}

ZelI::IHardWareResMngProxy* IGlobalEnvironment_Impl::GetIndexBufferManager() {
    return Cached<ZelI::IHardWareResMngProxy,
                  IHardwareIndexBufferMngProxy_Impl<HardwareBufferManager>>(
        10, Globals::GetSingleton()->GetHardwareBufferManager());
}

ZelI::IHardWareResMngProxy* IGlobalEnvironment_Impl::GetVertexBufferManager() {
    return Cached<ZelI::IHardWareResMngProxy,
                  IHardwareVertexBufferMngProxy_Impl<HardwareBufferManager>>(
        11, Globals::GetSingleton()->GetHardwareBufferManager());
}

ZelI::IInsFactoryProxy* IGlobalEnvironment_Impl::GetLightFactory() {
    return CachedUnbound<ZelI::IInsFactoryProxy, EnvironmentOwned<ILightFactoryProxy_Impl>>(28);
}

ZelI::IEffFactoryProxy* IGlobalEnvironment_Impl::GetEffectFactory() {
    return CachedUnbound<ZelI::IEffFactoryProxy,
                         EnvironmentOwned<IEffFactoryProxy_Impl<ZelI::ISpecialEffectManager>>>(29);
}

ZelI::IIOTaskInfo* IGlobalEnvironment_Impl::GetIOTaskInfo() {
    return CachedUnbound<ZelI::IIOTaskInfo, IIOTaskInfo_Impl>(30);
}

std::uint8_t IGlobalEnvironment_Impl::SetActorFlag(std::uint8_t flag) {
    // Stores the flag and returns it unchanged.
    g_actorEnvironmentFlag.store(flag);
    // The flag is the host's request to leave the snapshot shaders installed after a snapshot.
    ActorTemplates::SetKeepSnapshotShaders(flag != 0);
    return flag;
}

void IGlobalEnvironment_Impl::CollectResources() {
    CollectAllResources();
}

// A tool's loss or reset of the device lets go of the targets the frame draws into and makes
// them again: refused inside the host's frame, its draw included.
void IGlobalEnvironment_Impl::OnLostDevice() {
    if (RefusedInsideTheHostsFrame("IGlobalEnvironment::OnLostDevice"))
        return;
    if (RenderSystem* system = CurrentSystem())
        system->OnLostDevice();
}

void IGlobalEnvironment_Impl::OnResetDevice() {
    // Refused the same way as OnLostDevice, but logged under its own name.
    if (RefusedInsideTheHostsFrame("IGlobalEnvironment::OnResetDevice"))
        return;
    if (RenderSystem* system = CurrentSystem())
        system->OnResetDevice();
}

ZelI::IGlobalConfigProxy* IGlobalEnvironment_Impl::GetGlobalConfig() {
    return CachedUnbound<ZelI::IGlobalConfigProxy, IGlobalConfigProxyImpl>(35);
}

void IGlobalEnvironment_Impl::ReleaseActionTrees() {
    // A loading step may be reading an action of a tree, which the purge would take away.
    ScopedLock lock(threadmng::kMainLock);
    if (ActionManager* actions = Globals::GetSingleton()->GetActionManager())
        actions->ReleaseActionTrees();
}

// ---- The factory ----

IProxyFactory_Impl::IProxyFactory_Impl() = default;

IProxyFactory_Impl::~IProxyFactory_Impl() = default;

void IProxyFactory_Impl::ReleaseWidgetRender() {
    // Runs the widget renderer's destructor now.
    widgetRender_.reset();
}

ZelI::IGlobalEnvironment* IProxyFactory_Impl::GetGlobalEnvironment() {
    // The lock makes the check and the creation one step, so two threads asking at once get the
    // same environment. If allocation fails, the call answers null and tries again on the next
    // call.
    const std::lock_guard<std::mutex> guard(madeLock_);
    if (!environment_)
        environment_.reset(new (std::nothrow) IGlobalEnvironment_Impl());
    return environment_.get();
}

ZelI::IRenderProxy* IProxyFactory_Impl::GetRenderProxy() {
    const std::lock_guard<std::mutex> guard(madeLock_);
    if (!renderProxy_)
        renderProxy_.reset(new (std::nothrow) IRenderProxy_Impl());
    return renderProxy_.get();
}

ZelI::IModelProxy* IProxyFactory_Impl::CreateModelProxy(ZelI::IModel* model) {
    // A null model still gets a proxy, and its queries answer 0.
    return new (std::nothrow) IModelProxyImpl(model);
}

ZelI::ISklModelProxy* IProxyFactory_Impl::CreateSklModelProxy(ZelI::ISkeletonModel* model) {
    return new (std::nothrow) ISklModelProxyImpl(model);
}

ZelI::IActorProxy* IProxyFactory_Impl::CreateActorProxy(ZelI::IActor* actor) {
    return new (std::nothrow) IActorProxyImpl(actor);
}

ZelI::IActorProxy* IProxyFactory_Impl::CreateNewActorProxy(ZelI::IActor* actor) {
    return new (std::nothrow) INewActorProxyImpl(actor);
}

// An unbound or foreign wrapper gives an object over no action: its figures are 0.
ZelI::IActionInfo* IProxyFactory_Impl::CreateActionInfo(ZelI::IAction* action) {
    return new (std::nothrow) IActionInfoImpl(UnwrapInterface<Action>(action));
}

ZelI::IWidgetRender* IProxyFactory_Impl::GetWidgetRender() {
    // Made on the first call, and again after ReleaseWidgetRender.
    if (!widgetRender_)
        widgetRender_.reset(new (std::nothrow) WidgetRenderImpl());
    return widgetRender_.get();
}

// The render system's own: not owned by the factory or the caller.
ZelI::IAuxRender* IProxyFactory_Impl::GetAuxRender() {
    RenderSystem* system = CurrentSystem();
    return system ? system->GetAuxRenderer() : nullptr;
}

// A missing corner is the origin.
ZelI::IWidgetAABB* IProxyFactory_Impl::CreateWidgetAABB(const float* minimum,
                                                        const float* maximum) {
    // Example: CreateWidgetAABB(nullptr, max) gives a box from (0,0,0) to max.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    return new (std::nothrow)
        WidgetAABBImpl(minimum ? minimum : origin, maximum ? maximum : origin);
}

ZelI::IZelTextBox* IProxyFactory_Impl::CreateTextBox(std::int32_t x, std::int32_t y,
                                                     std::int32_t width, std::int32_t height) {
    auto* box = new (std::nothrow) IZelTextBoxImpl();
    // The rect is set only when allocation succeeded; a null box is returned as is.
    if (box)
        box->SetRect(x, y, width, height);
    return box;
}

ZelI::ICommandSystem* IProxyFactory_Impl::GetCommandSystem() {
    // Hands out the object Globals holds, and the caller does not own it.
    return Globals::GetSingleton()->GetCommandSystem();
}

ZelI::IDebugConsole* IProxyFactory_Impl::GetDebugConsole() {
    return Globals::GetSingleton()->GetDebugConsole();
}

ZelI::ILogMng* IProxyFactory_Impl::GetLogManager() {
    // Returns the same object on every call.
    return ILogMngImpl::Get();
}

}  // namespace Zel
