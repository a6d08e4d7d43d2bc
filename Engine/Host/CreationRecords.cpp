#include "Host/CreationRecords.h"

#include <cstring>

#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/StreamFactory.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/SceneManager.h"
#include "Interface/IActor.h"
#include "Interface/IShader.h"

namespace Zel {

bool TaskNameFits(const char* operation, const char* name) {
    if (!name || std::strlen(name) <= kTaskNameCapacity)
        return true;
    LogTyped(LOG_ENGINE_INIT, "%s: name longer than %u characters refused: %.64s...", operation,
             static_cast<unsigned>(kTaskNameCapacity), name);
    return false;
}

threadio* SyncLoadingThreadFor(const char* operation, const std::string& name) {
    if (!IsQueueMode())
        return nullptr;
    if (name.size() > kTaskNameCapacity) {
        LogWarning("%s: name longer than %u characters does not fit a loading task; done at once",
                   operation, static_cast<unsigned>(kTaskNameCapacity));
        return nullptr;
    }
    return SyncLoadingThread(operation);
}

void CopyTaskName(char* field, const char* name) {
    std::memset(field, 0, kTaskNameCapacity + 1);
    if (name)
        std::strncpy(field, name, kTaskNameCapacity);
}

Actor* CreateActorFromFile(SceneManager& scene, const std::string& path, std::uint8_t sex,
                           bool newActor) {
    // A nameless request (a null name queued) is refused as the direct road refuses it.
    if (path.empty()) {
        ReportError("create actor: no file name");
        return nullptr;
    }
    // The actor's description geometry reads nothing of the file itself: a name that names no
    // file (an empty name joined to the resource folder is the folder) would otherwise give an
    // empty actor reported as made.
    if (!RegularFileExists(path)) {
        ReportError("create actor: %s not found", path.c_str());
        return nullptr;
    }
    Actor* actor = newActor ? static_cast<Actor*>(scene.CreateNewActor()) : scene.CreateActor();
    if (!actor)
        return nullptr;
    // The managers' listeners may call the host while the actor is made; a host that releases
    // it there (ReleaseAllEntities) has given it back to its pool, which may hand it out again:
    // it is not answered as made.
    const std::uint32_t life = actor->GetGeneration();
    const auto released = [&] { return actor->GetGeneration() != life; };
    actor->SetSex(sex);
    if (!actor->LoadGeometry(path)) {
        if (!released())
            scene.ReleaseEntity(actor);
        return nullptr;
    }
    // The skeleton of its figure and the material libraries its description names are ready
    // when the host first moves or dresses it. A NewActor brings its own materials.
    if (!released())
        actor->LoadDefaultSkeleton();
    if (!released() && !newActor)
        actor->ResolveMaterials(nullptr, false);
    if (released()) {
        ReportError("create actor: %s released by the host while it was made", path.c_str());
        return nullptr;
    }
    actor->BuildFromGeometry();
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    actor->SetPosition(kOrigin);
    return released() ? nullptr : actor;
}

ZelI::IActor* ActorInterfaceOrRelease(SceneManager& scene, Actor* actor) {
    if (!actor)
        return nullptr;
    auto* wrapper = static_cast<ZelI::IActor*>(actor->GetInterface());
    if (!wrapper) {
        ReportError("create actor: no host interface for the actor, released");
        scene.ReleaseEntity(actor);
    }
    return wrapper;
}

// The effect loading task with its record; the slot is not cleared here: the task stores the
// effect into it when it completes. 0 for a name the record cannot hold or without worker 0.
std::uint32_t QueueEffectLoad(const char* name, void* resultSlot, void* effectManager,
                              int priority) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker || !TaskNameFits("CreateEffectAsyn", name))
        return 0;
    EffectLoadTaskParameter parameter;
    parameter.result = static_cast<void**>(resultSlot);
    parameter.effectManager = effectManager;
    CopyTaskName(parameter.name, name);
    return worker->CreateTask(kEffectLoadTaskType, &parameter,
                              static_cast<std::uint32_t>(priority));
}

std::uint32_t QueueEffectUnload(std::int32_t type, void* effect, void* effectManager,
                                int priority) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return 0;
    EffectUnloadTaskParameter parameter;
    parameter.effect = effect;
    parameter.effectManager = effectManager;
    return worker->CreateTask(type, &parameter, static_cast<std::uint32_t>(priority));
}

ZelI::IMaterial* HandOutMaterial(Material& material) {
    // Every material's wrapper implements the whole material face, not only the shader's. It is
    // not counted per call: releasing a material's wrapper is the material's own release.
    return static_cast<ZelI::IMaterial*>(material.GetInterface());
}

SwitchOverride::SwitchOverride(std::uint32_t index, std::int32_t value)
    : config_(Globals::Find(&Globals::GetConfigManager)), index_(index) {
    if (!config_)
        return;
    // A loading step reads the switches under the main lock.
    const ScopedLock lock(threadmng::kMainLock);
    saved_ = config_->GetValue(index);
    hostChoices_ = config_->GetHostChoiceCount(index);
    config_->SetValue(index, value);
}

SwitchOverride::~SwitchOverride() {
    if (!config_)
        return;
    const ScopedLock lock(threadmng::kMainLock);
    if (config_->GetHostChoiceCount(index_) == hostChoices_)
        config_->SetValue(index_, saved_);
}

std::int32_t GlobalSwitchValue(std::uint32_t index) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return config ? config->GetValue(index) : 0;
}

}  // namespace Zel
