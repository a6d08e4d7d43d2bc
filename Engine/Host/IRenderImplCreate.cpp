// Object creation through the root interface: models, actors and NewActors, levels, skies,
// billboards, decals, particle buffers and material libraries, in direct mode (made at once under
// the main lock) and in queued mode (a loading task on worker 0; the forms without "Asyn" run it to
// its end before answering).
#include "Host/IRenderImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>
#include <string>
#include <type_traits>

#include "Core/ErrorReport.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/PoolRef.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/ActionTreeNode.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/ParticleVB.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SimpLevel.h"
#include "Host/CreationRecords.h"
#include "Host/HostMainLock.h"
#include "Host/RCInterfaceImpl.h"
#include "Host/SceneNodeWrappers.h"
#include "Host/release_obj_task.h"
#include "Host/shaderlib_loader.h"
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IDecal.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IShader.h"
#include "Interface/ISkyBall.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {
namespace {

// The priority the synchronous forms queue their task with.
constexpr int kSyncPriority = 2;
// Switch 46 is on while a level created for an asynchronous load is made.
constexpr std::uint32_t kAsyncLevelSwitch = 46;

SceneManager* CreationScene() {
    return Globals::Find(&Globals::GetSceneManager);
}

// The scene that file-made objects (models, actors, levels, skies) go into: null until the
// render window exists, since what they load (meshes, materials, effects) needs the device and
// an object made before would never draw.
SceneManager* LoadingScene() {
    SceneManager* scene = CreationScene();
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    return system && system->GetMainWindow() ? scene : nullptr;
}

threadio* LoadingThread() {
    return threadmng::GetInstance()->GetThread(0);
}

// A character model's name: its extension, lower-cased, is ".chr" or ".ch3".
bool IsCharacterFile(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".chr" || extension == ".ch3";
}

// A file name as the model and actor makers open it: joined to the resource directory (the
// name alone when it holds ".." or ":").
std::string ResourcePath(const std::string& name) {
    const std::string* directory = Globals::Find(&Globals::GetShaderPath);
    return directory ? JoinPath(*directory, name) : name;
}

// Runs the task of id to its end on this thread (its steps still run on loading thread 0);
// answers what the task left in the slot. The slot is the caller's local: a task that does not
// end here is cancelled, so that it never writes there later.
template <class Object>
Object* RunToEnd(threadio& worker, std::uint32_t id, Object* const& slot) {
    RunOwnTask(worker, id);
    return slot;
}

// False, with a line in the log, when the caller gave no slot: the object made would be handed
// to nobody and stay in the scene.
bool HasResultSlot(const char* operation, const void* slot) {
    if (slot)
        return true;
    LogTyped(LOG_ENGINE_INIT, "%s: no result slot; nothing was queued", operation);
    return false;
}

// Queues an actor loading task of the type with the name (joined to the resource directory),
// the slot and the flag; 0 when the name does not fit or nothing can be queued.
std::uint32_t QueueActorLoad(const char* operation, std::int32_t type, const char* name,
                             void* resultSlot, int priority, std::uint32_t flag) {
    auto** slot = static_cast<ZelI::IActor**>(resultSlot);
    if (!HasResultSlot(operation, slot))
        return 0;
    *slot = nullptr;
    const std::string path = name ? ResourcePath(name) : std::string();
    if (!TaskNameFits(operation, name) || !TaskNameFits(operation, path.c_str()))
        return 0;
    threadio* worker = LoadingThread();
    if (!worker)
        return 0;
    ActorLoadTaskParameter parameter;
    CopyTaskName(parameter.name, path.c_str());
    parameter.result = slot;
    parameter.flag = flag;
    return worker->CreateTask(type, &parameter, static_cast<std::uint32_t>(priority));
}

// What a direct creation answers: the object's interface, or null (nothing made, or the object
// released for want of an interface), which keeps the failure code for GetLastErrorCode as the
// queued road's loading task keeps it.
template <class Interface>
Interface* AnswerDirectCreation(SceneManager& scene, Interface* made, std::int32_t failureCode) {
    if (!made)
        scene.SetLastError(failureCode);
    return made;
}

// The direct road of actor creation: an actor from the file, its interface, or null (reported
// for a NewActor).
ZelI::IActor* MakeActorNow(const char* name, std::uint8_t sex, bool newActor) {
    SceneManager* scene = LoadingScene();
    if (!scene)
        return nullptr;
    // An empty entity's wrapper is not an actor's: a nameless actor has nothing to be made of.
    if (!name) {
        ReportError("create actor: no file name");
        return AnswerDirectCreation<ZelI::IActor>(*scene, nullptr, kActorLoadFailed);
    }
    ScopedLock lock(threadmng::kMainLock);
    Actor* actor = CreateActorFromFile(*scene, ResourcePath(name), sex, newActor);
    if (!actor && newActor)
        ReportError("create NewActor failed!");
    return AnswerDirectCreation(*scene, actor ? ActorInterfaceOrRelease(*scene, actor) : nullptr,
                                kActorLoadFailed);
}

// The name a synchronous model or actor creation would put in its task record: the file joined
// to the resource directory (the longer of the two).
std::string TaskPathOf(const char* name) {
    if (!name)
        return std::string();
    const std::string path = ResourcePath(name);
    return path.size() >= std::strlen(name) ? path : std::string(name);
}

// The level's host interface; null when there is no level or its kind has no wrapper, the
// level then released.
ZelI::ILevel* LevelInterfaceOrRelease(SceneManager& scene, Level* level) {
    if (!level)
        return nullptr;
    auto* wrapper = static_cast<ZelI::ILevel*>(level->GetInterface());
    if (!wrapper) {
        ReportError("create level: no host interface for the level, released");
        scene.ReleaseEntity(level);
    }
    return wrapper;
}

// The level of the kind made and loaded from the file; null when it does not load (the level
// released) or when the host released it from a listener while it loaded: its life ended and it
// went back to its pool as the load ended, so it is not answered as made.
template <class Kind>
Kind* LoadLevelNow(SceneManager& scene, Kind* level, const char* name) {
    if (!level)
        return nullptr;
    const std::uint32_t life = level->GetGeneration();
    const bool loaded = scene.LoadWhileMaking(*level, name);
    if (level->GetGeneration() != life) {
        ReportError("create level: %s released by the host while it loaded", name);
        return nullptr;
    }
    if (loaded)
        return level;
    scene.ReleaseEntity(level);
    return nullptr;
}

// The material behind the host's material interface (its IShader carrier); null, so that the
// decal draws with the default material, for null, another kind, or while materials carry no
// host wrapper.
template <class M = Material>
M* DecalMaterialOf(ZelI::IObject* object) {
    if constexpr (std::is_base_of_v<RCInterfaceCarrier<ZelI::IShader>, M>)
        return UnwrapInterface<M, ZelI::IShader>(object);
    else
        return nullptr;
}

// Writes the number as decimal text, with its terminator, into the caller's buffer.
void WriteDecimal(void* output, std::uint32_t value) {
    if (!output)
        return;
    const std::string text = std::to_string(value);
    std::memcpy(output, text.c_str(), text.size() + 1);
}

// The 32-bit word a preloaded action keeps for its skeleton.
std::uint32_t SkeletonWord(const Skeleton* skeleton) {
    return static_cast<std::uint32_t>(ActionManager::SetIdOf(skeleton));
}

}  // namespace

// ---- Models -------------------------------------------------------------------------------------

ZelI::IModel* IRenderImpl::CreateModel(const char* name, const float* localMatrix, std::intptr_t,
                                       std::intptr_t) {
    ZelI::IModel* model = CreateModel(name, 0);
    if (model && localMatrix)
        model->SetLocalMatrix(localMatrix);
    return model;
}

ZelI::IModel* IRenderImpl::CreateModel(const char* name, std::intptr_t) {
    LogTyped(LOG_MODEL_INFO, "CreateModel, %s", name ? name : "");
    if (name && IsCharacterFile(name))
        LogTyped(LOG_ENGINE_INIT, "CreateModel chr, %s", name);
    SceneManager* scene = LoadingScene();
    if (!scene)
        return nullptr;
    if (threadio* worker = SyncLoadingThreadFor("CreateModel", TaskPathOf(name))) {
        // The wait runs the tasks queued ahead of this one too: the task puts this object's
        // switch in force for its own load only.
        ZelI::IModel* slot = nullptr;
        return RunToEnd(*worker, QueueModelLoad(name, &slot, kSyncPriority, ModelLoadSwitch()),
                        slot);
    }
    // Under the main lock: no loading step reads the switch while it is this object's.
    ScopedLock lock(threadmng::kMainLock);
    const LoadSwitchScope loadSwitch(ModelLoadSwitch());
    Entity* entity = name ? scene->CreateModel(name) : scene->CreateEntity();
    return AnswerDirectCreation(
        *scene, entity ? static_cast<ZelI::IModel*>(entity->GetInterface()) : nullptr,
        kModelLoadFailed);
}

ZelI::IModel* IRenderImpl::CreateModelByName(const char* name) {
    return CreateModel(name, 0);
}

std::uint32_t IRenderImpl::CreateModelAsyn(const char* name, void* resultSlot, int priority) {
    return QueueModelLoad(name, resultSlot, priority, LoadSwitch());
}

std::uint32_t IRenderImpl::QueueModelLoad(const char* name, void* resultSlot, int priority,
                                          const LoadSwitch& loadSwitch) {
    LogTyped(LOG_MODEL_INFO, "CreateModelAsyn, %s", name ? name : "");
    if (name && IsCharacterFile(name))
        LogTyped(LOG_ENGINE_INIT, "CreateModelAsyn chr, %s", name);
    auto** slot = static_cast<ZelI::IModel**>(resultSlot);
    if (!HasResultSlot("CreateModelAsyn", slot))
        return 0;
    *slot = nullptr;
    // The task opens the same path the direct road opens. A null name asks for an empty model;
    // an empty one names no file, and fails as on the direct road (the resource folder is no
    // model file).
    const std::string path = name ? ResourcePath(name) : std::string();
    if (name && path.empty())
        return 0;
    if (!TaskNameFits("CreateModelAsyn", name) || !TaskNameFits("CreateModelAsyn", path.c_str()))
        return 0;
    threadio* worker = LoadingThread();
    if (!worker)
        return 0;
    ModelLoadTaskParameter parameter;
    CopyTaskName(parameter.name, path.c_str());
    parameter.result = slot;
    parameter.loadSwitch = loadSwitch;
    return worker->CreateTask(kModelLoadTaskType, &parameter, static_cast<std::uint32_t>(priority));
}

// ---- Actors -------------------------------------------------------------------------------------

ZelI::IActor* IRenderImpl::CreateActor(const char* name, std::intptr_t word, std::intptr_t) {
    LogTyped(LOG_MODEL_INFO, "create actor, %s", name ? name : "");
    if (threadio* worker = SyncLoadingThreadFor("CreateActor", TaskPathOf(name))) {
        ZelI::IActor* slot = nullptr;
        return RunToEnd(*worker, CreateActorAsyn(name, &slot, kSyncPriority, word), slot);
    }
    return MakeActorNow(name, static_cast<std::uint8_t>(word), false);
}

std::uint32_t IRenderImpl::CreateActorAsyn(const char* name, void* resultSlot, int priority,
                                           std::intptr_t word) {
    LogTyped(LOG_MODEL_INFO, "create actor asyn, %s", name ? name : "");
    return QueueActorLoad("CreateActorAsyn", kActorLoadTaskType, name, resultSlot, priority,
                          static_cast<std::uint32_t>(word));
}

ZelI::IActor* IRenderImpl::CreateNewActor(const char* name, int flag) {
    if (threadio* worker = SyncLoadingThreadFor("CreateNewActor", TaskPathOf(name))) {
        ZelI::IActor* slot = nullptr;
        return RunToEnd(*worker, CreateNewActorAsyn(name, &slot, kSyncPriority, flag), slot);
    }
    return MakeActorNow(name, flag == 0 ? 1 : 0, true);
}

std::uint32_t IRenderImpl::CreateNewActorAsyn(const char* name, void* resultSlot, int priority,
                                              int flag) {
    return QueueActorLoad("CreateNewActorAsyn", kNewActorLoadTaskType, name, resultSlot, priority,
                          flag == 0 ? 1u : 0u);
}

// ---- Levels -------------------------------------------------------------------------------------

ZelI::ILevel* IRenderImpl::CreateAndLoadLevel(const char* name) {
    SceneManager* scene = LoadingScene();
    if (!IsFrameBegan() || !scene || !name)
        return nullptr;
    HostCallLock<"IRender::CreateAndLoadLevel"> lock;
    return AnswerDirectCreation(
        *scene, LevelInterfaceOrRelease(*scene, LoadLevelNow(*scene, scene->CreateLevel(), name)),
        kLevelLoadFailed);
}

ZelI::ILevel* IRenderImpl::CreateAndLoadSimpLevel(const char* name) {
    SceneManager* scene = LoadingScene();
    if (!IsFrameBegan() || !scene || !name)
        return nullptr;
    HostCallLock<"IRender::CreateAndLoadSimpLevel"> lock;
    return AnswerDirectCreation(
        *scene,
        LevelInterfaceOrRelease(*scene, LoadLevelNow(*scene, scene->CreateSimpLevel(), name)),
        kLevelLoadFailed);
}

// The first word is the caller's slot (ZelI::ILevel**) that the loading task fills when the load
// ends (null on failure), the second the task's priority. The level's interface is answered at
// once: the level stays out of the pipes until its load ends. Null when nothing was queued.
ZelI::ILevel* IRenderImpl::CreateAndLoadLevelEx(const char* name, std::intptr_t a,
                                                std::intptr_t b) {
    SceneManager* scene = LoadingScene();
    if (!IsFrameBegan() || !scene || !name)
        return nullptr;
    SwitchOverride asyncLevel(kAsyncLevelSwitch, 1);
    auto** slot = reinterpret_cast<ZelI::ILevel**>(a);
    if (slot)
        *slot = nullptr;
    Level* level = scene->CreateLevel();
    ZelI::ILevel* wrapper = LevelInterfaceOrRelease(*scene, level);
    if (!wrapper)
        return nullptr;
    // Levels load empty: there is nothing to queue, and the level is whole at once, as the
    // direct road answers it. The slot gets it as a load that succeeded gives it.
    if (Level::LoadsEmpty()) {
        if (slot)
            *slot = wrapper;
        return wrapper;
    }
    const std::uint32_t id = level->LoadAsync(name, slot, static_cast<std::uint32_t>(b));
    if (id == 0) {
        // Never handed out: its wrapper goes back to the pool with it, as nobody could ever
        // release it.
        level->RecycleInterface();
        scene->ReleaseEntity(level);
        return nullptr;
    }
    // The host gets the level, not the task's id: nothing would ever ask for the task's state.
    if (threadio* worker = LoadingThread())
        worker->ForgetWhenDone(id);
    return wrapper;
}

// ---- Sky, billboards, decals and particle buffers ----------------------------------------------

// A new sky on every call, each with a wrapper of its own. The wrapper is bound through the
// sky's carrier like any model's, so that the sky going away (ReleaseAllEntities, shutdown)
// unbinds it rather than leaving the host a wrapper over a released object. The sky loads a
// whole model (geometry, material libraries, textures): not beside a loading step.
ZelI::ISkyBall* IRenderImpl::CreateSkyBall(const char* name) {
    LogTyped(LOG_MODEL_INFO, "CreateSkyBall, %s", name ? name : "");
    SceneManager* scene = LoadingScene();
    if (!name || !scene)
        return nullptr;
    ScopedLock lock(threadmng::kMainLock);
    Entity* sky = scene->CreateModel(name);
    if (!sky)
        return nullptr;
    if (ISkyBallImplRC* wrapper = ISkyBallImplRC::Bind(sky))
        return wrapper;
    scene->ReleaseEntity(sky);
    return nullptr;
}

// value: the billboard's flag word (the integer IBillboard sets and reads back).
ZelI::IBillboard* IRenderImpl::CreateNamedBillBoard(const char* name, std::intptr_t value) {
    SceneManager* scene = CreationScene();
    if (!scene)
        return nullptr;
    ScopedLock lock(threadmng::kMainLock);
    BillBoard* board = scene->CreateBillBoard(name ? name : "", 0);
    if (!board)
        return nullptr;
    board->RebuildSubEntities();
    board->SetFlags(static_cast<std::uint32_t>(value));
    auto* wrapper = dynamic_cast<ZelI::IBillboard*>(board->GetInterface());
    if (!wrapper)
        scene->ReleaseEntity(board);
    return wrapper;
}

// The words: the host's IDecalSource, the projection direction, up, centre and half extents
// (three floats each), the material's interface (null: the default material), and the texture
// rectangle's corners (two floats each). Null without a source or a vector, or when nothing was
// built (the decal handed back).
ZelI::IDecal* IRenderImpl::CreateDecalEx(std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                         std::intptr_t d, std::intptr_t e, std::intptr_t f,
                                         std::intptr_t g, std::intptr_t h) {
    auto* host = reinterpret_cast<ZelI::IDecalSource*>(a);
    const auto* direction = reinterpret_cast<const float*>(b);
    const auto* up = reinterpret_cast<const float*>(c);
    const auto* centre = reinterpret_cast<const float*>(d);
    const auto* extents = reinterpret_cast<const float*>(e);
    const auto* uvFrom = reinterpret_cast<const float*>(g);
    const auto* uvTo = reinterpret_cast<const float*>(h);
    SceneManager* scene = CreationScene();
    if (!scene || !host || !direction || !up || !centre || !extents || !uvFrom || !uvTo)
        return nullptr;
    // The source is the host's code, asked in the middle of this call: what it calls is taken as
    // from a listener (no teardown, collections wait), and its receivers are looked at only once
    // it has answered everything, each in the life it had when named, so that one it released
    // meanwhile is not built on, nor the object its interface was handed to since.
    DecalSource source;
    PoolRef<ZelI::IObject> main;
    std::vector<PoolRef<ZelI::IObject>> named;
    {
        const ListenerCallScope inside;
        main = PoolRef<ZelI::IObject>(host->GetMainReceiver());
        const std::uint32_t count = host->GetReceiverCount();
        for (std::uint32_t i = 0; i < count; ++i) named.emplace_back(host->GetReceiver(i));
        source.acceptBlended = host->AcceptBlended();
        source.acceptAlphaTested = host->AcceptAlphaTested();
        source.twoSided = host->IsTwoSided();
    }
    source.mainReceiver = UnwrapInterface<Entity, ZelI::IMoveObject>(main.Get());
    for (const PoolRef<ZelI::IObject>& receiver : named)
        if (Entity* entity = UnwrapInterface<Entity, ZelI::IMoveObject>(receiver.Get()))
            source.receivers.push_back(entity);
    ScopedLock lock(threadmng::kMainLock);
    Material* material = DecalMaterialOf(reinterpret_cast<ZelI::IObject*>(f));
    Decal* decal =
        scene->CreateDecalEx(source, direction, up, centre, extents, material, uvFrom, uvTo);
    if (!decal)
        return nullptr;
    auto* wrapper = dynamic_cast<ZelI::IDecal*>(decal->GetInterface());
    if (!wrapper)
        decal->ReturnToFactory();
    return wrapper;
}

ZelI::IParticleVB* IRenderImpl::CreateParticleVB() {
    Factory<ParticleVB>* factory = Globals::Find(&Globals::GetParticleFactory);
    ParticleVB* buffer = factory ? factory->Acquire() : nullptr;
    if (!buffer)
        return nullptr;
    ZelI::IParticleVB* wrapper = buffer->GetInterface();
    if (!wrapper)
        factory->Release(buffer);
    return wrapper;
}

// ---- Material libraries -------------------------------------------------------------------------

bool IRenderImpl::LoadMaterialLib(const char* name, int) {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!config || !materials || config->GetValue(shaderlib_loader::kMaterialLibSwitch) != 1 ||
        !name)
        return false;
    // An empty name names no library: nothing to queue, answered as the direct road answers it.
    threadio* worker = *name ? SyncLoadingThreadFor("LoadMaterialLib", name) : nullptr;
    if (worker) {
        // The task puts its settings in force for the load, and the materials keep them for
        // every later texture load: the host's current ones, as a direct load takes them.
        // The wait runs the tasks queued ahead of this one too: the task puts this object's
        // switch in force for its own load only.
        const std::uint32_t id =
            QueueLibraryLoad(name, GetTextureScaleLevel(), config->CompressToDDS() ? 1 : 0,
                             kSyncPriority, MaterialLibLoadSwitch());
        return id != 0 && RunOwnTask(*worker, id) == 0;
    }
    ScopedLock lock(threadmng::kMainLock);
    const LoadSwitchScope loadSwitch(MaterialLibLoadSwitch());
    bool success = false;
    return materials->LoadMaterialLibAtOnce(name, success, false, nullptr) && success;
}

std::uint32_t IRenderImpl::QueueNamedTask(const char* name, int textureScaleLevel,
                                          int compressToDds, int priority) {
    return QueueLibraryLoad(name, textureScaleLevel, compressToDds, priority, LoadSwitch());
}

std::uint32_t IRenderImpl::QueueLibraryLoad(const char* name, int textureScaleLevel,
                                            int compressToDds, int priority,
                                            const LoadSwitch& loadSwitch) {
    if (!name || !*name || !TaskNameFits("QueueNamedTask", name))
        return 0;
    threadio* worker = LoadingThread();
    if (!worker)
        return 0;
    MaterialLibTaskParameter parameter;
    CopyTaskName(parameter.name, name);
    parameter.compressToDds = static_cast<std::uint32_t>(compressToDds);
    parameter.textureScaleLevel = static_cast<std::uint32_t>(textureScaleLevel);
    parameter.loadSwitch = loadSwitch;
    return worker->CreateTask(kShaderLibTaskType, &parameter, static_cast<std::uint32_t>(priority));
}

// ---- Actions and effects -----------------------------------------------------------------------

bool IRenderImpl::LoadAction(const char* action, ZelI::IModel* model) {
    LogTyped(LOG_MODEL_INFO, "LoadAction, %s", action ? action : "");
    auto* owner = UnwrapInterface<SkeletonModel, ZelI::IMoveObject>(model);
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    if (!action || !owner || !actions)
        return false;
    if (threadio* worker = SyncLoadingThreadFor("LoadAction", action)) {
        const std::uint32_t id = LoadActionAsyn(action, model, kSyncPriority);
        return id != 0 && RunOwnTask(*worker, id) == 0;
    }
    HostCallLock<"IRender::LoadAction"> lock;
    return actions->GetTreeItemAction(*owner, action) != 0;
}

namespace {

// The skinned model behind a host model and the action manager, both or neither.
struct TreeLookup {
    SkeletonModel* owner = nullptr;
    ActionManager* actions = nullptr;
    explicit operator bool() const { return owner && actions; }
};

TreeLookup LookUpTree(ZelI::IModel* model) {
    TreeLookup lookup{UnwrapInterface<SkeletonModel, ZelI::IMoveObject>(model),
                      Globals::Find(&Globals::GetActionManager)};
    return lookup ? lookup : TreeLookup{};
}

ZelI::IAction* ActionInterface(Action* action) {
    return action ? action->HandOutInterface() : nullptr;
}

}  // namespace

ZelI::IAction* IRenderImpl::GetTreeItemActionByName(const char* id, ZelI::IModel* model) {
    HostCallLock<"IRender::GetTreeItemActionByName"> lock;
    const TreeLookup tree = LookUpTree(model);
    if (!tree || !id)
        return nullptr;
    return ActionInterface(tree.actions->FindTreeItemAction(id, *tree.owner));
}

void IRenderImpl::ReloadActions() {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    if (!actions)
        return;
    // The worker reads action files too.
    HostCallLock<"IRender::ReloadActions"> lock;
    actions->ReloadAll();
}

bool IRenderImpl::ReleaseTreeAction(const char* id, ZelI::IModel* model) {
    const TreeLookup tree = LookUpTree(model);
    if (!tree || !id)
        return false;
    HostCallLock<"IRender::ReleaseTreeAction"> lock;
    return tree.actions->ReleaseTreeAction(*tree.owner, id);
}

ZelI::IAction* IRenderImpl::GetTreeItemActionAt(std::uint32_t index, ZelI::IModel* model) {
    HostCallLock<"IRender::GetTreeItemActionAt"> lock;
    const TreeLookup tree = LookUpTree(model);
    if (!tree)
        return nullptr;
    return ActionInterface(tree.actions->GetTreeItemActionAt(tree.owner->GetSkeleton(), index));
}

std::uint32_t IRenderImpl::LoadActionAsyn(const char* action, ZelI::IModel* model, int priority) {
    LogTyped(LOG_MODEL_INFO, "LoadActionAsyn, %s", action ? action : "");
    threadio* worker = LoadingThread();
    if (!worker || !action || !*action || !TaskNameFits("LoadActionAsyn", action))
        return 0;
    ActionLoadTaskParameter parameter;
    CopyTaskName(parameter.name, action);
    parameter.model = UnwrapInterface<SkeletonModel, ZelI::IMoveObject>(model);
    return worker->CreateTask(kActionLoadTaskType, &parameter,
                              static_cast<std::uint32_t>(priority));
}

std::uint32_t IRenderImpl::CreateEffectAsyn(const char* name, void* resultSlot, void* effectManager,
                                            int priority) {
    LogTyped(LOG_MODEL_INFO, "CreateEffectAsyn, %s", name ? name : "");
    return QueueEffectLoad(name, resultSlot, effectManager, priority);
}

std::uint32_t IRenderImpl::UnloadEffectAsyn(void* effect, void* effectManager, int priority) {
    return QueueEffectUnload(kEffectUnloadTaskType, effect, effectManager, priority);
}

std::uint32_t IRenderImpl::UnloadEffectDeeplyAsyn(void* effect, void* effectManager, int priority) {
    return QueueEffectUnload(kEffectDeepUnloadTaskType, effect, effectManager, priority);
}

// ---- Preloaded actions (numbered commands 7 and 8) ---------------------------------------------

void IRenderImpl::PreloadRoleActions(const char* directory, void* output) {
    // A loading step may be reading an action of a tree the role's trees replace.
    ScopedLock lock(threadmng::kMainLock);
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    // The role starts afresh whatever follows: the trees of the last role and what they held go.
    if (actions)
        actions->ReleaseActionTrees();
    preloadedActions_.clear();
    if (!directory || !actions || !skeletons) {
        LogTyped(LOG_ENGINE_INIT, "缺少动作节点或者骨骼文件");
        return;
    }
    if (!actions->LoadActionTree(JoinPathWithSlash(directory, "role.xml"))) {
        LogTyped(LOG_ENGINE_INIT, "打开动作文件失败");
        return;
    }
    // The first tree the list names holds the actions every figure shares.
    ActionTreeNode* shared = actions->GetTreeAt(0);
    if (!shared) {
        WriteDecimal(output, 0);
        return;
    }
    Skeleton* boy = skeletons->DefaultBoyFigFile();
    Skeleton* girl = skeletons->DefaultGirlFigFile();
    ActionTreeNode* boyTree = boy ? actions->GetActionTree(boy) : nullptr;
    ActionTreeNode* girlTree = girl ? actions->GetActionTree(girl) : nullptr;
    if (boyTree && girlTree) {
        const std::pair<ActionTreeNode*, Skeleton*> lists[] = {
            {shared, girl}, {boyTree, boy}, {girlTree, girl}};
        std::uint32_t count = 0;
        for (const auto& [tree, skeleton] : lists) {
            for (std::uint32_t n = 0; n < tree->GetItemCount(); ++n)
                preloadedActions_.push_back({tree->GetItemAt(n)->file, SkeletonWord(skeleton)});
            count += tree->GetItemCount();
        }
        WriteDecimal(output, count);
    } else {
        LogTyped(LOG_ENGINE_INIT, "缺少动作节点或者骨骼文件");
    }
    for (Skeleton* skeleton : {boy, girl})
        if (skeleton)
            skeleton->DecRef();
}

void IRenderImpl::PreloadModelActions(const char* name, void* output) {
    // A null name ends here: there is nothing to form a name from.
    if (!name)
        return;
    PreloadModel& kept = preloadModels_[name];
    ZelI::IModel* model = nullptr;
    if (kept.entity && kept.entity->GetReleaseCount() == kept.releaseCount)
        model = dynamic_cast<ZelI::IModel*>(kept.entity->GetInterface());
    if (!model) {
        const std::string given = name;
        // A name too short to hold an extension is tried only as it is.
        if (given.size() >= 3)
            model = CreateModel((given.substr(0, given.size() - 3) + "ch3").c_str(), 0);
        if (!model)
            model = CreateModel(name, 0);
    }
    auto* owner = UnwrapInterface<SkeletonModel, ZelI::IMoveObject>(model);
    if (auto* entity = UnwrapInterface<Entity, ZelI::IMoveObject>(model))
        kept = {entity, entity->GetReleaseCount()};
    else
        preloadModels_.erase(name);
    if (!owner)
        return;
    // The skin's action list and the actions found through it, which a step loads and inserts
    // into. Taken after the creation: a queued creation pumps the worker, which needs the lock.
    HostCallLock<"IRender::DoCommand(8)"> lock;
    Skeleton* skeleton = owner->GetSkeleton();
    if (!skeleton)
        return;
    constexpr std::uint32_t kMaxIds = 1024;
    std::vector<const char*> ids(kMaxIds, nullptr);
    const std::uint32_t count = owner->GetAnimationIds(ids.data(), kMaxIds);
    for (std::uint32_t n = 0; n < count; ++n)
        if (Action* action = ids[n] ? owner->GetAnimation(ids[n]) : nullptr)
            preloadedActions_.push_back({action->GetResourceName(), SkeletonWord(skeleton)});
    WriteDecimal(output, count);
}

// ---- Release ------------------------------------------------------------------------------------

std::uint32_t IRenderImpl::ReleaseObjectAsyn(ZelI::IObject* object) {
    // Nothing to release, or an object that is no wrapper (the host's vertex block, which its own
    // Release frees): the release's own complaint at once, and no task whose state would later
    // answer success for a release it cannot carry out.
    if (!object || !dynamic_cast<RCBinding*>(object)) {
        ReleaseHostObject(nullptr);
        return 0;
    }
    // Queued on a worker that does not run, the release would wait for a start that may never
    // come: the object stays as it is, the host's to release.
    threadio* worker = LoadingThread();
    if (!worker || !worker->IsStarted()) {
        LogWarning("ReleaseObjectAsyn: loading thread 0 is not running; nothing was queued");
        return 0;
    }
    void* wrapper = object;
    // Nothing queued (the task lists are the host thread's: asked for from the loading thread,
    // the task is refused, and the lists are not that thread's to search either).
    const std::uint32_t id = QueueReleaseTask(&wrapper);
    if (id == 0 || id == 0xFFFFFFFFu)
        return 0;
    // An object the library takes away before the release runs leaves its wrapper with the host,
    // as every wrapper the host holds then: the host's own release gives it back.
    if (auto* task = dynamic_cast<release_obj_task*>(worker->FindTask(id)))
        task->KeepWrapperTakenMeanwhile();
    return id;
}

}  // namespace Zel
