// The scene's shadows: the abstract base of the shadow-map shadow (ProjectiveShadow) and the blob
// shadow (FakeShadow), the process-wide table holding one object of each kind and the three
// generated materials the shadow map is drawn and projected with. Each frame the scene manager
// picks one kind from its shadow quality (3 the blob shadow, any other non-zero quality the map)
// and drives it through CollectCasters, then Render.
//
// Host thread only: the table and the material slots are unguarded process-wide values.
#pragma once

#include <cstdint>
#include <vector>

#include "Math/AABB.h"

namespace Zel {

class Entity;
class Level;
class Material;
class RenderCorePipeline;
class RenderQueue;

enum ShadowKind : std::int32_t {
    SHADOW_KIND_MAP = 0,   // casters are drawn into the shadow map
    SHADOW_KIND_FAKE = 1,  // casters hand a blob quad to the queue instead
};

class Shadow {
public:
    // Direction (0, -1, -1), colour (0.2, 0.2, 0.2, 0.2), no caster source.
    Shadow() = default;
    virtual ~Shadow() = default;
    Shadow(const Shadow&) = delete;
    Shadow& operator=(const Shadow&) = delete;

    // Keeps pipeline as this frame's caster source, then has each entity it pushed (drawn, or
    // culled for the view and casting only) queue the pieces the pipe took of it when processed
    // (RenderCorePipeline::TakeCasters) as casters of this shadow (one released since its push
    // casts nothing); the pieces' render marks stay the frame's, and each caster's box is the
    // one the pipe took with them. Either may be null: a null queue queues nothing; a null
    // pipeline leaves no caster source.
    virtual void CollectCasters(RenderCorePipeline* pipeline, RenderQueue* queue);
    // The material casters of the kind (0 static, 1 skeletal) are drawn with; not owned; null
    // when there is none.
    virtual Material* GetCasterMaterial(std::uint32_t kind) = 0;
    // Draws this frame's shadow once per collection and forgets the caster source. level: the
    // current level or null.
    virtual void Render(Level* level) = 0;
    // 0 the shadow map, 1 the blob shadow; 2 for the base.
    virtual std::int32_t GetKind() const { return 2; }
    // World direction the shadow falls along (3 floats, Z up).
    virtual void SetDirection(const float* direction);
    virtual const float* GetDirection() const { return direction_; }
    // r, g, b, a: the colour the shadow is cast in from now on.
    virtual void SetColour(const float* rgba);
    virtual const float* GetColour() const { return colour_; }
    // The colour set while a frame holds processed pipes: the shadow passes over them keep the
    // colour they were processed with, and the pipes processed from then on (FileColours) take
    // it, as the pipes keep any setting they were processed with.
    void SetColourFromNextPipe(const float* rgba);
    // The colour the shadow is cast in: the one set when the last pipe was processed, or when
    // the shadow pass took the casters of a pipe never processed.
    const float* GetCastColour() const { return castColour_; }
    // Each shadow made so far casts in its colour as it is now: a pipe is being processed, or a
    // pipe never processed gives its casters to the shadow pass.
    static void FileColours();

    RenderCorePipeline* GetCasterSource() const { return casterSource_; }
    // Notes an entity of the caster source that queued at least one caster piece this collection,
    // with its world box as the frame took it (a level's is left out: the map is never fitted
    // round a level).
    void AddQueuedCaster(Entity* entity, const AABB& box);
    // The caster source's entities that queued caster pieces since the last collection began.
    const std::vector<Entity*>& GetQueuedCasters() const { return queuedCasters_; }
    // Their world boxes, one an entity (empty for a level).
    const std::vector<AABB>& GetQueuedCasterBoxes() const { return queuedBoxes_; }

    // The process-wide object of the kind (0 or 1), made on first request; the table owns it.
    // Null for any other kind.
    static Shadow* GetShadowInstance(std::int32_t kind);
    // Takes the three generated materials and makes both objects, logging the time of each step.
    static void Init();
    // Deletes both objects and gives the generated materials back to the material manager.
    static void Shutdown();
    // Generated material slot 0 (static caster), 1 (skeletal caster) or 2 (receiver); null when
    // the material subsystem could not supply it or for any other index. Not owned.
    static Material* GetGeneratedMaterial(std::uint32_t kind);

protected:
    // Forgets the caster source and the casters it queued (the frame's render is done).
    void ForgetCasters();

    RenderCorePipeline* casterSource_ = nullptr;  // not owned
    std::vector<Entity*> queuedCasters_;          // not owned; only until the frame's render
    std::vector<AABB> queuedBoxes_;               // beside queuedCasters_
    float direction_[3] = {0.0f, -1.0f, -1.0f};
    float colour_[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    float castColour_[4] = {0.2f, 0.2f, 0.2f, 0.2f};
};

}  // namespace Zel
