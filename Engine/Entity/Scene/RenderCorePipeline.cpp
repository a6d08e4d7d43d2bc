#include "Entity/Scene/RenderCorePipeline.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {
namespace {

// The level operations apply to levels only: an actor or model pushed through Add must not
// become the scene's level.
Level* AsLevel(Entity* object) {
    if (!object)
        return nullptr;
    const std::uint32_t id = object->GetClassId();
    return id == ClassId::Level || id == ClassId::SimpLevel ? static_cast<Level*>(object) : nullptr;
}

}  // namespace

void RenderCorePipeline::AddItem(Entity* object) {
    items_.push_back(object);
}

void RenderCorePipeline::AddCaster(Entity* object) {
    if (object)
        casters_.push_back(object);
}

void RenderCorePipeline::Add(Entity* object) {
    if (!object)
        return;
    lastAdded_ = object;
    Level* level = AsLevel(object);
    if (object->GetAnimationFlags() & ENTITY_NEVER_PUSHED)
        return;
    items_.push_back(object);
    if (!level)
        return;
    if (mode_ == MODE_LIGHT) {
        if (target_)
            level->GatherLightRuns(target_);
    } else {
        // With level culling switched off the camera's runs are the whole level (Level::Cull):
        // rebuilding from them brings back what an earlier culled frame left out.
        level->UpdateVisibleRuns(target_);
    }
}

namespace {

// An object released since its push stays alive for this frame, marked never to be pushed: it
// queues nothing more, not even its shadow.
bool Released(const Entity* item) {
    return (item->GetAnimationFlags() & ENTITY_NEVER_PUSHED) != 0;
}

}  // namespace

void RenderCorePipeline::TakeCasters() {
    takenCasters_.clear();
    takenPieces_.clear();
    takenCasts_.clear();
    castersTaken_ = true;
    for (const std::vector<Entity*>* list : {&items_, &casters_})
        for (Entity* entity : *list) {
            if (!entity || Released(entity))
                continue;
            const std::size_t begin = takenPieces_.size();
            entity->TakeShadowPieces(takenPieces_);
            for (std::size_t i = begin; i < takenPieces_.size(); ++i)
                takenCasts_.push_back(takenPieces_[i] ? entity->GetShadowCast(*takenPieces_[i])
                                                      : SHADOW_CAST_NONE);
            takenCasters_.push_back({entity, begin, takenPieces_.size(), {}});
            takenCasters_.back().box.Assign(entity->GetBoundingBox());
        }
}

void RenderCorePipeline::Render(RenderQueue* queue) {
    // Before anything below can reach the host: the casters are the pieces queued now.
    TakeCasters();
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (Level* level = AsLevel(lastAdded_))
        if (scene)
            scene->SetLevel(level);
    Light* light = dynamic_cast<Light*>(target_);
    const std::uint32_t frame = scene ? scene->GetFrameId() : 0;
    // What runs here may reach the host, which may pass, push or clear from inside the walk:
    // each list is read where it stands now, up to what it held when the walk began; what is
    // added meanwhile waits for the next processing, and once the pipe lets go (a clear) the
    // walk stops.
    const std::uint32_t clears = clears_;
    const std::size_t itemCount = items_.size();
    const auto holds = [&](std::size_t i, std::size_t count, std::size_t size) {
        return clears == clears_ && i < count && i < size;
    };
    if (mode_ == MODE_NORMAL) {
        for (std::size_t i = 0; holds(i, itemCount, items_.size()); ++i) {
            Entity* item = items_[i];
            if (Released(item))
                continue;
            item->ClearMarksForPipe(frame, true);
            item->AddSubEntitiesToQueue(queue, light, nullptr);
        }
    } else if (mode_ == MODE_LIGHT && target_) {
        // The first light pass of a frame is the piece's first pass when no plain pipe drew it.
        for (std::size_t i = 0; holds(i, itemCount, items_.size()); ++i) {
            Entity* item = items_[i];
            if (!Released(item)) {
                item->ClearMarksForPipe(frame, false);
                item->AddSubEntitiesForLight(queue, light, nullptr);
            }
        }
    }
    const std::size_t callbackCount = callbacks_.size();
    for (std::size_t i = 0; holds(i, callbackCount, callbacks_.size()); ++i) callbacks_[i]->Run();
}

void RenderCorePipeline::Clear() {
    ++clears_;
    items_.clear();
    casters_.clear();
    callbacks_.clear();
    takenCasters_.clear();
    takenPieces_.clear();
    takenCasts_.clear();
    castersTaken_ = false;
    lastAdded_ = nullptr;
}

void RenderCorePipeline::AddCallback(RenderCallback* callback) {
    if (callback)
        callbacks_.push_back(callback);
}

}  // namespace Zel
