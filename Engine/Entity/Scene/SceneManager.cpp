#include "Entity/Scene/SceneManager.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Core/ClassIds.h"
#include "Core/DebugConsole.h"
#include "Core/DebugHelperImpl.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IInsList_Impl.h"
#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/SectionGuard.h"
#include "Core/threadmng.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderDevice.h"
#include "Device/SystemProbes.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/ProjectingLight.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/SceneNode.h"
#include "Entity/Scene/SimpLevel.h"
#include "Platform/Vfs/Vfs.h"
#include "Platform/Win32/Win32.h"

namespace Zel {
namespace {

// The device check's passes per call: enough to go from lost through ready to reset.
constexpr int kDevicePasses = 3;

void SleepMs(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

template <class T>
T* Acquire(Factory<T>* (Globals::*getter)()) {
    Factory<T>* factory = Globals::Find(getter);
    return factory ? factory->Acquire() : nullptr;
}

}  // namespace

SceneManager::SceneManager() : deviceWait_(&SleepMs) {
    root_ = CreateSceneNode("Root");
    renderQueue_ = std::make_unique<RenderQueue>();
    frameTimer_.Reset();
    if (GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager)) {
        config->SetValue(0, 1);  // use the action library
        config->SetValue(2, 1);  // strips to lists
        config->SetValue(3, 1);  // prefer binary model files
        config->SetValue(4, 0);  // no additional swap chain
        config->SetValue(5, 1);  // prefer ".dds" files
        config->SetValue(6, 1);  // compress textures to DDS
        config->SetValue(8, 0);  // level-of-detail data kept with the model
    }
    shadowQuality_ = SHADOW_FAKE;
}

SceneManager::~SceneManager() {
    DestroyAllCameras();
    DestroyAllLights();
    VFS::ShutdownVFS();
}

// --- Registries ----------------------------------------------------------------------------

template <class T, class Make>
T* SceneManager::RegisterNew(Registry<T>& registry, locksection& lock, const std::string* name,
                             Make make) {
    // Made before the registry's lock is taken: the pool takes its factory's lock, which its
    // release listeners hold while they run, and those may call back into the scene.
    auto* object = make();
    if (!object)
        return nullptr;
    SectionGuard guard(lock);
    if (name && object->GetName() != *name)
        object->SetName(*name);
    registry.emplace(object->GetName(), object);
    return object;
}

template <class T>
T* SceneManager::FindNewest(Registry<T>& registry, locksection& lock, const std::string& name) {
    SectionGuard guard(lock);
    auto [first, last] = registry.equal_range(name);
    // Equal keys keep their order of insertion: the newest stands last.
    return first == last ? nullptr : std::prev(last)->second;
}

template <class T>
bool SceneManager::EraseEntry(Registry<T>& registry, locksection& lock, const T* object) {
    SectionGuard guard(lock);
    auto [first, last] = registry.equal_range(object->GetName());
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            registry.erase(it);
            return true;
        }
    }
    // Renamed since it was registered: look the object up by value.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it->second == object) {
            registry.erase(it);
            return true;
        }
    }
    return false;
}

SceneNode* SceneManager::CreateSceneNode(const std::string& name) {
    return RegisterNew(nodes_, nodeLock_, &name,
                       [] { return Acquire(&Globals::GetSceneNodeFactory); });
}

SceneNode* SceneManager::CreateSceneNode() {
    return RegisterNew(nodes_, nodeLock_, nullptr,
                       [] { return Acquire(&Globals::GetSceneNodeFactory); });
}

void SceneManager::DestroySceneNode(SceneNode* node) {
    if (!node)
        return;
    EraseEntry(nodes_, nodeLock_, node);
    if (Factory<SceneNode>* factory = Globals::Find(&Globals::GetSceneNodeFactory))
        factory->Release(node);
}

template <class Kind>
Kind* SceneManager::CreateRegisteredEntity(Factory<Kind>* (Globals::*getter)(),
                                           const std::string* name) {
    return static_cast<Kind*>(RegisterNew(entities_, entityLock_, name,
                                          [getter]() -> Entity* { return Acquire(getter); }));
}

Entity* SceneManager::CreateEntity(const std::string& name) {
    return CreateRegisteredEntity(&Globals::GetEntityFactory, &name);
}
Entity* SceneManager::CreateEntity() {
    return CreateRegisteredEntity(&Globals::GetEntityFactory, nullptr);
}
DeformedModel* SceneManager::CreateDeformedModel(const std::string& name) {
    return CreateRegisteredEntity(&Globals::GetDeformedModelFactory, &name);
}
DeformedModel* SceneManager::CreateDeformedModel() {
    return CreateRegisteredEntity(&Globals::GetDeformedModelFactory, nullptr);
}
namespace {
SceneManager::SkeletalModelMaker g_skeletalModelMaker = nullptr;
}  // namespace
void SceneManager::SetSkeletalModelMaker(SkeletalModelMaker maker) {
    g_skeletalModelMaker = maker;
}
Entity* SceneManager::CreateSkeletalEntity(SkeletalKind kind, const std::string* name) {
    return RegisterNew(entities_, entityLock_, name, [kind]() -> Entity* {
        return g_skeletalModelMaker ? g_skeletalModelMaker(kind) : nullptr;
    });
}
Level* SceneManager::CreateLevel() {
    return CreateRegisteredEntity(&Globals::GetLevelFactory, nullptr);
}
namespace {
// The level loaded from fileName; null, the level released, when it does not load.
template <class Kind>
Kind* LoadLevelOrRelease(SceneManager& scene, Kind* level, const std::string& fileName) {
    if (!level || scene.LoadWhileMaking(*level, fileName))
        return level;
    scene.ReleaseEntity(level);
    return nullptr;
}
}  // namespace
Level* SceneManager::CreateAndLoadLevel(const std::string& fileName) {
    return LoadLevelOrRelease(*this, CreateLevel(), fileName);
}
bool SceneManager::LoadWhileMaking(Level& level, const std::string& fileName) {
    return StepWhileMaking(level, [&] { return level.Load(fileName); });
}
bool SceneManager::StepWhileMaking(Entity& entity, const std::function<bool()>& step) {
    MakingScope making(*this);
    making.Hold(&entity);
    return step();
}
SimpLevel* SceneManager::CreateSimpLevel() {
    return CreateRegisteredEntity(&Globals::GetSimpLevelFactory, nullptr);
}
SimpLevel* SceneManager::CreateAndLoadSimpLevel(const std::string& fileName) {
    return LoadLevelOrRelease(*this, CreateSimpLevel(), fileName);
}
std::uint32_t SceneManager::CreateAndLoadLevelEx(const std::string& fileName, ZelI::ILevel** result,
                                                 std::uint32_t priority) {
    Level* level = CreateLevel();
    if (!level)
        return 0;
    const std::uint32_t id = level->LoadAsync(fileName, result, priority);
    // Without a task no one would ever hand the level to the host.
    if (id == 0)
        ReleaseEntity(level);
    return id;
}
bool SceneManager::ReleaseRegisteredEntity(Entity* entity) {
    if (!entity || !EraseEntry(entities_, entityLock_, entity))
        return false;
    RetireEntity(entity);
    return true;
}
// The kind selects a billboard's shape; the billboards will store it and build their pieces.
namespace {
BillBoard* ShapeBillBoard(BillBoard* board, std::int32_t kind, bool buildPieces) {
    if (board) {
        board->SetKind(static_cast<std::uint32_t>(kind));
        if (buildPieces)
            board->RebuildSubEntities();
    }
    return board;
}
}  // namespace

BillBoard* SceneManager::CreateBillBoard(std::int32_t kind) {
    return ShapeBillBoard(CreateRegisteredEntity(&Globals::GetBillBoardFactory, nullptr), kind,
                          true);
}
BillBoard* SceneManager::CreateBillBoard(const std::string& name, std::int32_t kind) {
    return ShapeBillBoard(CreateRegisteredEntity(&Globals::GetBillBoardFactory, &name), kind,
                          false);
}

Decal* SceneManager::CreateDecalEx(const DecalSource& source, const float* direction,
                                   const float* up, const float* centre, const float* extents,
                                   Material* material, const float* uvFrom, const float* uvTo) {
    Decal* decal = Acquire(&Globals::GetDecalFactory);
    if (!decal)
        return nullptr;
    if (decal->Build(source, direction, up, centre, extents, material, uvFrom, uvTo))
        return decal;
    // Never registered: straight back to the factory, without the unknown-entity report.
    decal->ReturnToFactory();
    return nullptr;
}

void SceneManager::ReleaseEntity(Entity* entity) {
    if (!entity)
        return;
    bool making = false;
    {
        SectionGuard guard(entityLock_);
        // Released already while it is made: it goes back once, when its making ends.
        if (std::find(releasedInTheMaking_.begin(), releasedInTheMaking_.end(), entity) !=
            releasedInTheMaking_.end())
            return;
        making = IsInTheMaking(entity);
    }
    // Its life ends with the release, whenever it goes back to its factory: work queued for it
    // is dropped from here.
    entity->Retire();
    if (!EraseEntry(entities_, entityLock_, entity))
        LogTyped(LOG_ENGINE_INIT, "Release Unknown Entity :%d",
                 static_cast<int>(reinterpret_cast<std::uintptr_t>(entity)));
    if (making) {
        // The creation still loads into it (a listener it told released it): the object stays
        // out of its pool until the making ends.
        SectionGuard guard(entityLock_);
        releasedInTheMaking_.push_back(entity);
        return;
    }
    RetireEntity(entity);
}

bool SceneManager::LeftToHostThread(std::function<void()> work) {
    // What the frame holds, the open pipe and the scene tree are the host thread's, which draws
    // without a lock: host code the library calls on the loading thread (a listener told during a
    // step, the host's effect manager) may release a scene object there, which then leaves them
    // at the host's next pump.
    threadmng* threads = threadmng::GetInstance();
    if (!threads->CallerIsWorker())
        return false;
    threads->DeferToHost(std::move(work));
    return true;
}

// What the frame holds stays alive until the frame lets go of it. A release unlists at once (finds,
// counts and new pushes no longer see the object), but the factory's reset, which deletes the
// pieces, and the collection, which frees the materials and passes nothing else holds, wait while
// the queue's groups or the open pipe still point at them: the host may release between any two
// of its frame calls. Until then the entity is marked released: the pipes queue nothing more of
// it and the draws skip what is queued, so it is gone from the frame from its release on.
void SceneManager::RetireEntity(Entity* entity) {
    // Every road here (a release, a decal's, the end of a making a release interrupted) reads
    // what the frame holds, the host thread's.
    if (!entity || LeftToHostThread([this, entity] { RetireEntity(entity); }))
        return;
    // The scene's level draws the transparent runs: a released one is not asked for them again.
    if (entity == level_)
        level_ = nullptr;
    if (!FrameHoldsObjects()) {
        entity->ReturnToFactory();
        return;
    }
    // It leaves the scene at once all the same: a node hung under it, or one it hung under,
    // stands on its own from the release on, as it does after a release between frames.
    entity->LeaveScene();
    // The parts of a model of several parts are pushed and queued with it and go with it: they
    // are marked as well, or the frame would go on drawing them.
    std::vector<Entity*> marked{entity};
    for (std::size_t i = 0; i < marked.size(); ++i) {
        Entity* part = marked[i];
        part->SetAnimationFlags(part->GetAnimationFlags() | ENTITY_NEVER_PUSHED | ENTITY_RELEASED);
        for (std::uint32_t n = 0; n < part->GetChildEntityCount(); ++n)
            if (Entity* child = part->GetChildEntityAt(n);
                child && std::find(marked.begin(), marked.end(), child) == marked.end())
                marked.push_back(child);
    }
    SectionGuard guard(entityLock_);
    retiredEntities_.push_back(entity);
    hasRetired_.store(true);
}

bool SceneManager::FrameHoldsObjects() const {
    return (renderQueue_ && renderQueue_->HoldsAny()) || pipeline_.HoldsObjects();
}

bool SceneManager::KeepFramePasses(Material& material) const {
    if (!FrameHoldsObjects())
        return false;
    material.RenewPasses();
    return true;
}

void SceneManager::ReleaseWhenFrameLetsGo(std::function<void()> release) {
    if (LeftToHostThread([this, release] { ReleaseWhenFrameLetsGo(release); }))
        return;
    if (!FrameHoldsObjects()) {
        release();
        return;
    }
    SectionGuard guard(entityLock_);
    deferredReleases_.push_back(std::move(release));
    hasRetired_.store(true);
}

void SceneManager::LetGoOfRetired() {
    if (!hasRetired_.load() || FrameHoldsObjects())
        return;
    std::vector<Entity*> entities;
    std::vector<std::function<void()>> releases;
    {
        SectionGuard guard(entityLock_);
        entities.swap(retiredEntities_);
        releases.swap(deferredReleases_);
        hasRetired_.store(false);
    }
    // A pipe hands its last level to the scene even when it was released since its push.
    if (std::find(entities.begin(), entities.end(), level_) != entities.end())
        level_ = nullptr;
    Entity::ReturnToFactories(entities);
    if (releases.empty())
        return;
    // The releases give buffers, lights and materials back to the managers and pools a loading
    // step makes them in: never beside a step (steps hold the main lock). Re-entrant for a step.
    ScopedLock guard(threadmng::kMainLock);
    for (const auto& release : releases) release();
}

void SceneManager::DropUndrawnFrame() {
    if (hostFrameOpen_)
        NoteFrameEnded();
    if (std::exchange(frameLeftUndrawn_, false))
        ClearFrame();
    filingsAtFrameBegin_ = pipeFilings_;
    hostFrameOpen_ = true;
}

void SceneManager::NoteFrameEnded() {
    if (!std::exchange(hostFrameOpen_, false))
        return;
    frameLeftUndrawn_ =
        pipeFilings_ != filingsAtFrameBegin_ && (FrameHoldsObjects() || IsPipeOpen());
}

void SceneManager::ClearFrame() {
    if (renderQueue_)
        renderQueue_->ClearAll();
    pipeline_.Clear();
    pipeOpen_ = 0;
    level_ = nullptr;
    processedViews_.clear();
    levelViews_.clear();
    pipeLevels_.clear();
    if (renderQueue_)
        SetTransparentFilingView(-1);
}

SceneNode* SceneManager::FindSceneNode(const std::string& name) {
    return FindNewest(nodes_, nodeLock_, name);
}

Entity* SceneManager::FindEntity(const std::string& name) {
    return FindNewest(entities_, entityLock_, name);
}

std::size_t SceneManager::GetNodeCount() {
    SectionGuard guard(nodeLock_);
    return nodes_.size();
}

std::size_t SceneManager::GetEntityCount() {
    SectionGuard guard(entityLock_);
    return entities_.size();
}

void SceneManager::ClearNodeRegistry() {
    SectionGuard guard(nodeLock_);
    nodes_.clear();
}

void SceneManager::ReleaseAndClearEntities() {
    ReleaseAllEntities();
}

void SceneManager::ReleaseAllEntities() {
    // Nothing may stay retired behind the tear-down: the frame lets go of everything first,
    // unless the release comes from inside the frame's own walk; the entities then go back once
    // the frame lets go of them, as any release inside a frame. The frame is the host thread's:
    // asked on the loading thread, each entity leaves it at the host's next pump (RetireEntity).
    const bool hostThread = !threadmng::GetInstance()->CallerIsWorker();
    if (hostThread && walkingFrame_ == 0) {
        ClearFrame();
        LetGoOfRetired();
    }
    // The entities listed when the call begins go, each in the life it had then. What the host's
    // listeners make while they go is the host's new object and stays: a listener that makes a
    // model for each one released would otherwise keep the call from ever ending. A creation a
    // listener interrupted keeps the entity it is making: it answers with it.
    std::vector<std::pair<Entity*, std::uint32_t>> listed;
    {
        SectionGuard guard(entityLock_);
        listed.reserve(entities_.size());
        for (const auto& [name, entity] : entities_)
            listed.emplace_back(entity, entity->GetGeneration());
    }
    const auto isListed = [this](const Entity* entity) {
        auto [first, last] = entities_.equal_range(entity->GetName());
        const auto same = [entity](const auto& entry) { return entry.second == entity; };
        // Renamed since it was registered: looked up by value.
        return std::any_of(first, last, same) ||
               std::any_of(entities_.begin(), entities_.end(), same);
    };
    for (const auto& [entity, generation] : listed) {
        {
            SectionGuard guard(entityLock_);
            if (entity->GetGeneration() != generation || IsInTheMaking(entity) || !isListed(entity))
                continue;
        }
        // The host's wrappers are unbound at once, as a release between frames leaves them,
        // even where the frame's walk (or, asked on the loading thread, the host's next pump)
        // keeps the entity itself until the frame lets go of it; as a release of each one there.
        entity->UnbindHostWrappers();
        ReleaseEntity(entity);
    }
}

// --- Lights and cameras ----------------------------------------------------------------------

void SceneManager::TellListeners(const std::vector<Listener>& listeners, void* object) {
    const std::uint32_t thread = GetCurrentThreadId();
    // A listener may add listeners to this very list, which then grows and moves: the walk reads
    // each slot where the list stands now, those added while it tells hear from the next object,
    // and each call is marked as a listener's, so that a host call not allowed from a listener is
    // refused.
    TellListenerSlotsUnder(listenerLock_, listeners,
                           [&](Listener listener) { listener(object, thread); });
}

Light* SceneManager::ListLight(Light* light) {
    {
        SectionGuard guard(lightLock_);
        lights_.push_back(light);
    }
    // Told with the list let go: a listener is host code, which may wait for a host thread that
    // is itself asking for the scene's lights.
    TellListeners(createListeners_, light);
    return light;
}

Light* SceneManager::CreateLight(const std::string& name, std::int32_t type) {
    if (type < 0 || type > 3)
        return nullptr;
    // Named before it is listed: the create listeners see the light under its name.
    Light* light = type == 3 ? new ProjectingLight(name, type) : new Light(name, type);
    return ListLight(light);
}

Light* SceneManager::CreateLight(std::int32_t type) {
    if (type < 0 || type > 3)
        return nullptr;
    Light* light = type == 3 ? new ProjectingLight() : new Light(type);
    return ListLight(light);
}

template <class T>
bool SceneManager::Unlist(std::list<T*>& list, locksection& lock, T* object) {
    SectionGuard guard(lock);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it != object)
            continue;
        TellListeners(releaseListeners_, object);
        list.erase(it);
        return true;
    }
    return false;
}

template <class T>
void SceneManager::UnlistAll(std::list<T*>& list, locksection& lock) {
    SectionGuard guard(lock);
    for (T* object : list) {
        TellListeners(releaseListeners_, object);
        delete object;
    }
    list.clear();
}

template <class T>
void SceneManager::MarkLeaving(const std::list<T*>& list, std::vector<const T*>& leaving,
                               locksection& lock, const T* object, bool on) {
    SectionGuard guard(lock);
    std::erase(leaving, object);
    if (on && std::find(list.begin(), list.end(), object) != list.end())
        leaving.push_back(object);
}

template <class T>
bool SceneManager::IsLeaving(const std::vector<const T*>& leaving, const T* object) {
    return std::find(leaving.begin(), leaving.end(), object) != leaving.end();
}

void SceneManager::DestroyLight(Light* light) {
    if (!light)
        return;
    // The frame reads the list without a lock: released on the loading thread, the light stays
    // listed for it until the host's pump, and is found no more by anyone else meanwhile.
    const bool onWorker = threadmng::GetInstance()->CallerIsWorker();
    MarkLeaving(lights_, leavingLights_, lightLock_, static_cast<const Light*>(light), onWorker);
    if (onWorker && LeftToHostThread([this, light] { DestroyLight(light); }))
        return;
    if (!Unlist(lights_, lightLock_, light)) {
        ForgetLightInLevels(light);
        if (pipeline_.GetTarget() == light)
            pipeline_.SetTarget(nullptr);
        return;
    }
    // The groups' entries light their pieces by it until they are cleared, and a pipe processed
    // with it draws by it, the levels' tiles over the runs they gathered for it. A closed pipe
    // keeps its target for the host's next RenderPipe, which reads its ambient: the pipe lets go
    // of it with the light. It leaves the scene's nodes at once all the same, where it stands.
    light->LeaveScene();
    ReleaseWhenFrameLetsGo([this, light] {
        ForgetLightInLevels(light);
        if (pipeline_.GetTarget() == light)
            pipeline_.SetTarget(nullptr);
        DeleteLight(light);
    });
}

void SceneManager::DeleteLight(Light* light) {
    // The queue keys its batches by light: a deleted light's batches must not outlive it.
    if (renderQueue_)
        renderQueue_->ForgetLight(light);
    delete light;
}

Camera* SceneManager::CreateCamera() {
    auto* camera = new Camera();
    {
        SectionGuard guard(cameraLock_);
        cameras_.push_back(camera);
    }
    TellListeners(createListeners_, camera);
    return camera;
}

void SceneManager::DestroyCamera(Camera* camera) {
    if (!camera)
        return;
    const bool onWorker = threadmng::GetInstance()->CallerIsWorker();
    MarkLeaving(cameras_, leavingCameras_, cameraLock_, static_cast<const Camera*>(camera),
                onWorker);
    if (onWorker && LeftToHostThread([this, camera] { DestroyCamera(camera); }))
        return;
    if (camera == mainCamera_)
        mainCamera_ = nullptr;
    if (camera == renderCamera_)
        renderCamera_ = nullptr;
    ForgetProcessedCamera(camera);
    // A pipe opened with the camera as its target (open or closed, it keeps the target until
    // the next pipe) must not read it after it went.
    if (pipeline_.GetTarget() == camera)
        pipeline_.SetTarget(nullptr);
    if (Unlist(cameras_, cameraLock_, camera)) {
        // What hung under it stands on its own from now on, boxed where it stands.
        camera->LeaveScene();
        delete camera;
    }
}

void SceneManager::ForgetLightInLevels(const Light* light) {
    // The levels keep a run table per light they were culled against.
    SectionGuard guard(entityLock_);
    for (const auto& [name, entity] : entities_) {
        const std::uint32_t id = entity->GetClassId();
        if (id == ClassId::Level || id == ClassId::SimpLevel)
            static_cast<Level*>(entity)->ForgetLight(light);
    }
}

void SceneManager::DestroyAllLights() {
    ClearFrame();
    LetGoOfRetired();
    if (renderQueue_)
        renderQueue_->ForgetLight(nullptr);
    // Only a light gives the pipe's target a meaning.
    pipeline_.SetTarget(nullptr);
    std::vector<const Light*> going;
    {
        SectionGuard guard(lightLock_);
        going.assign(lights_.begin(), lights_.end());
    }
    for (const Light* light : going) ForgetLightInLevels(light);
    UnlistAll(lights_, lightLock_);
    SectionGuard guard(lightLock_);
    leavingLights_.clear();
}

void SceneManager::DestroyAllCameras() {
    UnlistAll(cameras_, cameraLock_);
    {
        SectionGuard guard(cameraLock_);
        leavingCameras_.clear();
    }
    mainCamera_ = nullptr;
    renderCamera_ = nullptr;
    ForgetProcessedCamera(nullptr);
}

std::size_t SceneManager::GetLightCount() {
    SectionGuard guard(lightLock_);
    return lights_.size() - leavingLights_.size();
}

std::size_t SceneManager::GetCameraCount() {
    SectionGuard guard(cameraLock_);
    return cameras_.size() - leavingCameras_.size();
}

bool SceneManager::Contains(const void* object) const {
    {
        SectionGuard guard(cameraLock_);
        for (const Camera* camera : cameras_)
            if (static_cast<const void*>(camera) == object)
                return !IsLeaving(leavingCameras_, camera);
    }
    SectionGuard guard(lightLock_);
    for (const Light* light : lights_)
        if (static_cast<const void*>(light) == object)
            return !IsLeaving(leavingLights_, light);
    return false;
}

IInsList_Impl* SceneManager::GetInsList() {
    auto list = std::make_unique<IInsList_Impl>();
    {
        SectionGuard guard(cameraLock_);
        for (Camera* camera : cameras_)
            if (!IsLeaving(leavingCameras_, static_cast<const Camera*>(camera)))
                list->Add(camera);
    }
    {
        SectionGuard guard(lightLock_);
        for (Light* light : lights_)
            if (!IsLeaving(leavingLights_, static_cast<const Light*>(light)))
                list->Add(light);
    }
    std::unique_ptr<IInsList_Impl>& slot =
        instanceLists_[threadmng::GetInstance()->CallerIsWorker() ? 1 : 0];
    slot = std::move(list);
    return slot.get();
}

std::uint32_t SceneManager::AddListener(Listener listener) {
    SectionGuard guard(listenerLock_);
    return AddListenerSlot(createListeners_, listener);
}

std::uint32_t SceneManager::AddListener2(Listener listener) {
    SectionGuard guard(listenerLock_);
    return AddListenerSlot(releaseListeners_, listener);
}

void SceneManager::RemoveListener(std::uint32_t index) {
    SectionGuard guard(listenerLock_);
    RemoveListenerSlot(createListeners_, index);
}

void SceneManager::RemoveListener2(std::uint32_t index) {
    SectionGuard guard(listenerLock_);
    RemoveListenerSlot(releaseListeners_, index);
}

const float* SceneManager::GetMainCameraPosition() {
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    return mainCamera_ ? mainCamera_->GetWorldPosition() : kOrigin;
}

// --- Device checks and frame counters --------------------------------------------------------

bool SceneManager::IsDX7Mode() const {
    if (dx7Override_)
        return *dx7Override_;
    if (!renderSystem_)
        return true;
    RenderDevice* device = renderSystem_->GetRenderDevice();
    return device && device->GetFixedFunctionMode() != MODE_SHADER;
}

void SceneManager::CheckDevice() {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    const bool configLoaded = config && config->IsConfigLoaded();
    for (int pass = 0; pass < kDevicePasses; ++pass) {
        if (configLoaded)
            PollDebugHotKeys();
        if (!renderSystem_)
            return;
        const std::uint32_t thread = GetCurrentThreadId();
        switch (renderSystem_->GetDeviceState()) {
            case 0:
                renderingEnabled_ = 1;
                return;
            case 1:
                renderingEnabled_ = 0;
                LogTyped(LOG_ENGINE_INIT,
                         "Check Render System,Now The Device STate= Lost,thread=%d", thread);
                if (!renderSystem_->IsDeviceLost())
                    renderSystem_->OnLostDevice();
                deviceWait_(50);
                break;
            case 2:
                renderingEnabled_ = 0;
                LogTyped(LOG_ENGINE_INIT,
                         "Check Render System,Now The Device STate= DEVICE_NotReset,thread=%d",
                         thread);
                if (!renderSystem_->IsDeviceLost()) {
                    renderSystem_->OnLostDevice();
                    deviceWait_(100);
                    break;
                }
                renderSystem_->OnResetDevice();
                deviceWait_(50);
                if (renderSystem_->GetDeviceState() != 0) {
                    if (DebugHelperImpl* helper = Globals::Find(&Globals::GetDebugHelper))
                        helper->Error("Reset Device Failed! thread=%d", thread);
                    // The next frame tries again; the host's thread is not held here.
                    return;
                }
                break;
            default:
                return;
        }
    }
}

void SceneManager::UpdateFrameRate() {
    UpdateFrameRateAt(GetTickCount());
}

void SceneManager::UpdateFrameRateAt(std::uint32_t nowMs) {
    ++frameCount_;
    if (!frameWindowStarted_) {
        frameWindowStarted_ = true;
        frameWindowStart_ = nowMs;
    }
    const std::uint32_t elapsed = nowMs - frameWindowStart_;
    if (elapsed <= 1000)
        return;
    framesPerSecond_ = static_cast<std::uint32_t>(std::uint64_t(frameCount_) * 1000 / elapsed);
    frameWindowStart_ = nowMs;
    frameCount_ = 0;
}

void SceneManager::PollDebugHotKeys() {
    BYTE keys[256];
    if (!GetKeyboardState(keys))
        return;
    for (int key = 0; key < 256; ++key)
        if (keys[key] > 127 && previousKeys_[key] < 128)
            HandleDebugHotKey(key);
    std::memcpy(previousKeys_, keys, sizeof previousKeys_);
}

void SceneManager::HandleDebugHotKey(int key) {
    if (!(GetKeyState(VK_CONTROL) & 0x8000))
        return;
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    switch (key) {
        case VK_F6:
            if (config && config->IsConfigLoaded()) {
                if (DebugConsole* console = Globals::Find(&Globals::GetDebugConsole)) {
                    console->Create();
                    console->Show();
                }
            }
            break;
        case VK_F8:
            if (config)
                config->Reload("EngineConfig.txt");
            break;
        case VK_F9:
            WriteResourceReport();
            WriteInstanceReport();
            break;
        default:
            break;
    }
}

void SceneManager::ProfileSetMarker(const char* text) {
    if (renderSystem_)
        Zel::ProfileSetMarker(renderSystem_->GetRenderDevice(), text, 0xFFFFFFFFu);
}

// --- Shadows and physics ---------------------------------------------------------------------

void SceneManager::SetShadowQuality(std::int32_t quality) {
    if (!IsDX7Mode() && renderSystem_)
        shadowQuality_ = quality;
    else
        shadowQuality_ = quality != SHADOW_OFF ? SHADOW_FAKE : SHADOW_OFF;
}

std::size_t SceneManager::CollectShadowReceivers(Material* material) {
    SectionGuard guard(entityLock_);
    const std::size_t count = entities_.size();
    for (const auto& entry : entities_)
        entry.second->AddShadowReceivers(renderQueue_.get(), material);
    return count;
}

void SceneManager::RefreshSkeletonAnimations() {
    SectionGuard guard(entityLock_);
    for (const auto& entry : entities_) {
        const std::uint32_t kind = entry.second->GetClassId();
        if (kind == ClassId::SkeletonModel || kind == ClassId::Actor || kind == ClassId::NewActor)
            entry.second->ResetAnimation();
    }
}

void SceneManager::SetPhysicsEnabled(bool on) {
    if (GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager))
        config->SetHostValue(79, on ? 1 : 0);
}

bool SceneManager::IsPhysicsEnabled() const {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return config && config->GetValue(79) == 1;
}

// --- View state -----------------------------------------------------------------------------

void SceneManager::SetViewMatrix(const float* m) {
    viewStack_.Set(m);
    UpdateViewProjection();
}

void SceneManager::SetProjectionMatrix(const float* m) {
    projectionStack_.Set(m);
    UpdateViewProjection();
}

namespace {

// Pushes the matrix with whose it is, or pops both back (a pop at the first matrix changes
// neither).
void PushOwned(MatrixStack& stack, std::vector<bool>& ownedBelow, bool owned) {
    ownedBelow.push_back(owned);
    stack.Push();
}

void PopOwned(MatrixStack& stack, std::vector<bool>& ownedBelow, bool& owned) {
    if (stack.GetTop() > 0 && !ownedBelow.empty()) {
        owned = ownedBelow.back();
        ownedBelow.pop_back();
    }
    stack.Pop();
}

}  // namespace

void SceneManager::PushViewMatrix() {
    PushOwned(viewStack_, hostViewsBelow_, hostView_);
    UpdateViewProjection();
}

void SceneManager::PushProjectionMatrix() {
    PushOwned(projectionStack_, hostProjectionsBelow_, hostProjection_);
    UpdateViewProjection();
}

void SceneManager::PopViewMatrix() {
    PopOwned(viewStack_, hostViewsBelow_, hostView_);
    UpdateViewProjection();
}

void SceneManager::PopProjectionMatrix() {
    PopOwned(projectionStack_, hostProjectionsBelow_, hostProjection_);
    UpdateViewProjection();
}

void SceneManager::UpdateViewProjection() {
    const float* v = viewStack_.Top();
    const float* p = projectionStack_.Top();
    float product[16];
    MultiplyMatrices4(p, v, product);
    std::memcpy(viewProjection_, product, sizeof product);
}

void SceneManager::SetCurrentView(const float* view, const float* viewProjection,
                                  const float* camera) {
    viewStack_.Set(view);
    std::memcpy(viewProjection_, viewProjection, sizeof viewProjection_);
    std::memcpy(cameraPosition_, camera, sizeof cameraPosition_);
}

}  // namespace Zel
