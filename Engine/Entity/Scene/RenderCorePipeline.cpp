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

void RenderCorePipeline::Render(RenderQueue* queue) {
    // An object released since its push stays alive for this frame, marked never to be pushed:
    // it queues nothing more.
    const auto released = [](const Entity* item) {
        return (item->GetAnimationFlags() & ENTITY_NEVER_PUSHED) != 0;
    };
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (Level* level = AsLevel(lastAdded_))
        if (scene)
            scene->SetLevel(level);
    Light* light = dynamic_cast<Light*>(target_);
    const std::uint32_t frame = scene ? scene->GetFrameId() : 0;
    if (mode_ == MODE_NORMAL) {
        for (Entity* item : items_) {
            if (released(item))
                continue;
            item->ClearMarksForPipe(frame, true);
            item->AddSubEntitiesToQueue(queue, light, nullptr);
        }
    } else if (mode_ == MODE_LIGHT && target_) {
        // The first light pass of a frame is the piece's first pass when no plain pipe drew it.
        for (Entity* item : items_)
            if (!released(item)) {
                item->ClearMarksForPipe(frame, false);
                item->AddSubEntitiesForLight(queue, light, nullptr);
            }
    }
    for (RenderCallback* callback : callbacks_) callback->Run();
}

void RenderCorePipeline::Clear() {
    items_.clear();
    callbacks_.clear();
    lastAdded_ = nullptr;
}

void RenderCorePipeline::AddCallback(RenderCallback* callback) {
    if (callback)
        callbacks_.push_back(callback);
}

}  // namespace Zel
