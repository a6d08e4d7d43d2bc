#include "Entity/Scene/DeformedModel.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/DeformedMesh.h"
#include "Entity/Geometry/GeometryDeformed.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Math/AABB.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {

DeformedModel::DeformedModel() {
    SetFlags(GetFlags() | kPlaying);
}

GeometryDeformed* DeformedModel::GetDeformedGeometry() const {
    return dynamic_cast<GeometryDeformed*>(GetGeometry());
}

void DeformedModel::Reset() {
    if (MorphCarrier* carrier = std::exchange(carrier_, nullptr))
        carrier->ForgetMorpher(this);
    time_ = 0.0f;
    keyIndex_ = 0;
    pickShape_.reset();
    Entity::Reset();
    SetFlags(GetFlags() | kPlaying);
}

void DeformedModel::SetTime(float t) {
    const GeometryDeformed* geometry = GetDeformedGeometry();
    if (!geometry)
        return;
    const float length = geometry->GetMorphValue();
    if (t > length && length > 0.0f)
        t -= std::floor(t / length) * length;
    SetFlags(GetFlags() | kPlaying);
    time_ = t;
    keyIndex_ = 0;
    ShapeMayChange();
}

void DeformedModel::ShapeMayChange() {
    // The pick tree reads the meshes' positions and is split by the shape it was built from: the
    // next pick builds it from the shape the next draw shows.
    ReleasePickOctree();
    SetStateBits(NODE_BOUNDS_DIRTY);
}

void DeformedModel::ShowShapeForPick() {
    GeometryDeformed* geometry = GetDeformedGeometry();
    if (!geometry)
        return;
    for (std::uint32_t i = 0; i < geometry->GetMorphTargetCount(); ++i)
        if (DeformedMesh* target = geometry->GetMorphTarget(i))
            target->ShowKey(keyIndex_, time_, VF_POSITION);
    const std::pair<std::uint32_t, float> shape{keyIndex_, time_};
    if (pickShape_ != shape) {
        ReleasePickOctree();
        pickShape_ = shape;
    }
}

namespace {

// Grows the box by every position of the mesh's own vertex data.
void ExtendByPositions(AABB& box, const Mesh* mesh) {
    const VertexData* data = mesh ? mesh->GetVertexData() : nullptr;
    const VertexComponentDataPool* positions = data ? data->FindComponent(VF_POSITION) : nullptr;
    const float* p = positions ? positions->GetFloats() : nullptr;
    const std::uint32_t stride = positions ? positions->GetElementSize() / 4 : 0;
    if (!p || stride < 3)
        return;
    for (std::uint32_t v = 0; v < positions->GetCount(); ++v, p += stride)
        box.ExtendByPoint(p[0], p[1], p[2]);
}

}  // namespace

void DeformedModel::UpdatePlacement() {
    const GeometryDeformed* geometry = GetDeformedGeometry();
    if (!(GetState() & NODE_BOUNDS_DIRTY) || !geometry) {
        Entity::UpdatePlacement();
        return;
    }
    AABB box;
    box.SetEmpty();
    for (std::uint32_t i = 0; i < geometry->GetMorphTargetCount(); ++i) {
        const DeformedMesh* target = geometry->GetMorphTarget(i);
        if (!target)
            continue;
        ExtendByPositions(box, target);
        for (const auto& key : target->GetKeys())
            if (key)
                ExtendByPositions(box, key->mesh);
    }
    if (box.IsEmpty()) {
        Entity::UpdatePlacement();
        return;
    }
    box.Transform(GetWorldMatrix());
    SetBoundingBox(box);
    SceneNode::UpdatePlacement();
}

void DeformedModel::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    if (!(dt > 0.0f))
        dt = 0.0f;
    time_ += dt;
    const GeometryDeformed* geometry = GetDeformedGeometry();
    if (geometry && time_ > geometry->GetMorphValue()) {
        if (geometry->GetMorphFlag()) {
            keyIndex_ = 0;
            time_ = 0.0f;
        } else {
            SetFlags(GetFlags() & ~kPlaying);
            time_ = geometry->GetMorphValue();
        }
    }
    // The step that stops the animation moves the key on too: left where the last playing step
    // put it, the model would show an earlier key (or blend past it) at its length for good. A
    // stopped model shows the last key at or before its length.
    if (geometry && geometry->GetMorphTargetCount() > 0) {
        const bool stopped = !IsPlaying();
        const auto reached = [&](float keyTime) {
            return stopped ? keyTime <= time_ : keyTime < time_;
        };
        const auto& keys = geometry->GetMorphTarget(0)->GetKeys();
        while (keyIndex_ + 1 < keys.size() && reached(keys[keyIndex_ + 1]->time)) ++keyIndex_;
    }
    if (dt > 0.0f)
        ShapeMayChange();
    Entity::Update(counter, dt, frameId);
}

SceneNode* DeformedModel::Clone(bool withParent) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!scene)
        return nullptr;
    std::string name;
    MakeCloneName(name);
    DeformedModel* model = scene->CreateDeformedModel(name);
    if (model)
        CopyTo(model, withParent);
    return model;
}

void DeformedModel::CopyTo(SceneNode* target, bool withParent) {
    Entity::CopyTo(target, withParent);
    if (auto* model = dynamic_cast<DeformedModel*>(target); model && model != this) {
        model->time_ = time_;
        model->keyIndex_ = keyIndex_;
    }
}

bool DeformedModel::BuildFromGeometry() {
    const GeometryDeformed* geometry = GetDeformedGeometry();
    if (!geometry || !geometry->IsLoadSucceeded())
        return false;
    // The key meshes belong to the geometry too; only the targets are drawn.
    std::vector<Mesh*> meshes;
    for (std::uint32_t i = 0; i < geometry->GetMorphTargetCount(); ++i)
        meshes.push_back(geometry->GetMorphTarget(i));
    AddSubEntities(meshes);
    SetAnimationFlags(GetAnimationFlags() | ENTITY_BUILT);
    return true;
}

}  // namespace Zel
