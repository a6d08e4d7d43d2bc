// The short list of scene objects a host pushes for one pipe of the frame, instead of letting the
// scene cull them. When the pipe is rendered each object queues its sub-entities either as plain
// pieces (mode 0) or for the pipe's target as their light (mode 2); the pipe's pass-through
// objects run afterwards. The scene manager embeds one; the pipe calls open, fill, render and
// clear it. Host thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Math/AABB.h"

namespace Zel {

class Entity;
class RenderQueue;
enum ShadowCast : std::uint8_t;
class SceneNode;
class SubEntity;

// A pass-through object of a pipe: run once when the pipe is rendered.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void Run() = 0;
};

class RenderCorePipeline {
public:
    enum Mode : std::int32_t {
        MODE_NORMAL = 0,
        MODE_LIGHT = 2,  // the items are drawn for the target as their light
    };

    explicit RenderCorePipeline(std::int32_t mode) : mode_(mode) {}
    virtual ~RenderCorePipeline() = default;
    RenderCorePipeline(const RenderCorePipeline&) = delete;
    RenderCorePipeline& operator=(const RenderCorePipeline&) = delete;

    // Appends the object, no test.
    virtual void AddItem(Entity* object);
    // Appends an object the pipe does not draw but whose shadow the frame draws: one culled for
    // the view that still casts into it. Only the shadow pass reads these.
    void AddCaster(Entity* object);
    // Pushes a level: it becomes the last added object (the scene's level at the next render)
    // and, unless it was never to be pushed, is listed and chooses its runs for the target. Any
    // other object is only listed (the never-pushed test apart): it is neither handed to the
    // scene as its level nor asked for runs.
    virtual void Add(Entity* object);
    // Takes the casters (TakeCasters), hands the last added level to the scene, queues every
    // item and runs the callbacks.
    virtual void Render(RenderQueue* queue);
    // Takes from each object listed, drawn or casting only and not released since its push, the
    // pieces whose shadow it casts as it stands now, in place of those taken before: the shadow
    // pass draws the shadows of the pieces the frame queued, whatever the host changes between
    // the processing and the draw. The pieces are the frame's like the queued ones: a piece
    // taken off its entity meanwhile stays alive while the pipe holds objects. Each object's
    // world box is taken with them, for the shadow map to be fitted round.
    void TakeCasters();
    // Whether the casters were taken since the pipe was last cleared.
    bool CastersTaken() const { return castersTaken_; }
    // Calls fn with each entity whose casters were taken, its pieces (maybe none), how each
    // cast into the shadow map and its world box as it stood then, drawn objects first.
    template <class Fn>
    void ForEachTakenCaster(Fn&& fn) const {
        for (const TakenCaster& taken : takenCasters_)
            fn(*taken.entity,
               std::span<SubEntity* const>(takenPieces_.data() + taken.begin,
                                           taken.end - taken.begin),
               std::span<const ShadowCast>(takenCasts_.data() + taken.begin,
                                           taken.end - taken.begin),
               taken.box);
    }
    // Ends the pipe: empties the lists (capacity kept) and forgets the last added object.
    virtual void Clear();
    virtual SceneNode* GetTarget() const { return target_; }
    virtual void SetTarget(SceneNode* target) { target_ = target; }
    virtual void AddCallback(RenderCallback* callback);

    std::int32_t GetMode() const { return mode_; }
    void SetMode(std::int32_t mode) { mode_ = mode; }
    const std::vector<Entity*>& GetItems() const { return items_; }
    const std::vector<Entity*>& GetCasters() const { return casters_; }
    // Whether the pipe lists any object, drawn or casting only.
    bool HoldsObjects() const { return !items_.empty() || !casters_.empty() || lastAdded_; }
    Entity* GetLastAdded() const { return lastAdded_; }

private:
    struct TakenCaster {
        Entity* entity;          // not owned
        std::size_t begin, end;  // its pieces in takenPieces_
        AABB box;                // its world box when taken
    };

    std::vector<Entity*> items_;              // not owned
    std::vector<Entity*> casters_;            // not owned; cast shadows only
    std::vector<RenderCallback*> callbacks_;  // not owned
    std::vector<TakenCaster> takenCasters_;
    std::vector<SubEntity*> takenPieces_;  // not owned; the frame's until the clear
    std::vector<ShadowCast> takenCasts_;   // how each taken piece casts
    bool castersTaken_ = false;
    std::int32_t mode_;
    SceneNode* target_ = nullptr;  // not owned; a light in mode 2
    Entity* lastAdded_ = nullptr;
    // Counts the clears: a walk that sees it change stops, its lists being another pipe's now.
    std::uint32_t clears_ = 0;
};

}  // namespace Zel
