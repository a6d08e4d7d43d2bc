// An entity over a morph geometry (GeometryDeformed) whose meshes are deformed meshes: it advances
// a morph time, keeps the index of the current key of its first morph target, and its pieces show
// or blend that key when they draw (DeformedMesh::BuildRenderData). Entity flag 32 means playing.
// Pooled in its factory in Globals; made by SceneManager::CreateDeformedModel. Host thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "Entity/Scene/Entity.h"

namespace Zel {

class DeformedModel;
class GeometryDeformed;

// What carries morph models on its bones (the character layer's deformed skeleton model): told
// when a carried model is released on its own.
class MorphCarrier {
public:
    virtual void ForgetMorpher(const DeformedModel* model) = 0;

protected:
    ~MorphCarrier() = default;
};

class DeformedModel : public Entity {
public:
    // Entity flag: the morph animation plays.
    static constexpr std::uint32_t kPlaying = 32;

    DeformedModel();
    ~DeformedModel() override = default;
    ZEL_CLASS_ID(DeformedModel)

    // dt (a negative one counts as 0) advances the time. Past the geometry's length a looping
    // geometry restarts at time 0 and key 0, another stops (flag 32 cleared) at the length.
    // The key index moves on while the next key of the first target lies before the time (at or
    // before it once stopped, so a stopped model shows its last key). Then the entity update with
    // the clamped dt.
    void Update(std::uint32_t* counter, float dt, std::uint32_t frameId) override;
    // A new deformed model from the scene manager, named as a clone, filled by CopyTo.
    SceneNode* Clone(bool withParent) override;
    // The entity copy, then time and key index.
    void CopyTo(SceneNode* target, bool withParent) override;
    std::uint32_t GetEntityKind() const override { return 4; }
    // One piece per morph target. False without a loaded morph geometry.
    bool BuildFromGeometry() override;
    std::uint32_t GetGeometryKind() const override { return 7; }
    // The carrier forgets this model, then time 0, key 0, the entity reset, then playing.
    void Reset() override;
    // While the bounds are out of date: boxed round every shape the keys of its morph targets
    // give, through the world matrix, so that culling and picks find it in whichever key it
    // shows; the entity's box without such shapes.
    void UpdatePlacement() override;

    // With a geometry: a time strictly beyond the length wraps (t - floor(t / length) x length);
    // playing again from key 0 at that time. Nothing without a geometry.
    void SetTime(float t);
    float GetTime() const { return time_; }
    std::uint32_t GetKeyIndex() const { return keyIndex_; }
    // The key and time the pieces show.
    bool GetMorphKey(std::uint32_t& keyIndex, float& time) const override {
        keyIndex = keyIndex_;
        time = time_;
        return true;
    }
    bool IsPlaying() const { return (GetFlags() & kPlaying) != 0; }
    // The morph geometry, or null.
    GeometryDeformed* GetDeformedGeometry() const;
    // The skeleton model that carries this one on a bone (not owned; null for none). A carried
    // model released on its own is forgotten by its carrier, so it is never given back twice.
    void SetCarrier(MorphCarrier* carrier) { carrier_ = carrier; }
    MorphCarrier* GetCarrier() const { return carrier_; }

    // Before a pick: the meshes, which every model of the file shares and which show the shape
    // drawn last, are given this model's own key and time, and a pick tree built from another
    // shape is dropped, so that picks find the shape this model is drawn in.
    void ShowShapeForPick() override;

private:
    // The time moved: the pick tree is dropped and the box made again.
    void ShapeMayChange();

    float time_ = 0.0f;
    std::uint32_t keyIndex_ = 0;
    MorphCarrier* carrier_ = nullptr;
    // The key and time the pick tree was last asked for; none before the first pick.
    std::optional<std::pair<std::uint32_t, float>> pickShape_;
};

}  // namespace Zel
