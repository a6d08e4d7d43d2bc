// The morph-animated (deformed) geometry from ASE scenes and the seam welding between skinned
// models.
#include "Entity/Geometry/MeshSerializer.h"

#include <algorithm>
#include <memory>

#include "Core/FrameStats.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/Ase/AseMaterial.h"
#include "Entity/Geometry/Ase/AseObject.h"
#include "Entity/Geometry/Ase/AseReader.h"
#include "Entity/Geometry/Ase/AseScene.h"
#include "Entity/Geometry/Ase/AseStripSet.h"
#include "Entity/Geometry/Ase/AseStrips.h"
#include "Entity/Geometry/DeformedMesh.h"
#include "Entity/Geometry/GeometryDeformed.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"

namespace Zel {

namespace {

// A scene without frame settings plays at 30 frames a second of 160 ticks each.
constexpr std::int32_t kMorphFrameSpeed = 30;
// With the defaults a second is 30 × 160 = 4800 ticks, so a morph frame whose time value lies 4800
// ticks after the first frame's plays at 1 s.
constexpr std::int32_t kMorphTicksPerFrame = 160;
// Seam vertices closer than this (squared distance) are one vertex.
constexpr float kSeamTolerance = 1e-6f;
// An influence whose weight is below this gets bone 0's palette slot in BLENDINDICES instead of a
// slot for its own bone.
constexpr float kUnusedInfluence = 0.0001f;

// Answers 0 for a null mesh or one without index data; BuildDeformedMeshes compares these counts
// between keys.
std::uint32_t IndexCountOf(const Mesh* mesh) {
    const IndexData* indices = mesh ? mesh->GetIndexData() : nullptr;
    return indices ? indices->GetIndexCount() : 0;
}

// Answers vertex v's x, y, z. The stride comes from the element size: a 32-byte element gives 8
// floats. Null when there is no position data, v is out of range, or an element is shorter than
// three floats.
const float* PositionOf(const Mesh& mesh, std::uint32_t v) {
    const VertexData* data = mesh.GetVertexData();
    const VertexComponentDataPool* p = data ? data->FindComponent(VF_POSITION) : nullptr;
    if (!p || !p->GetData() || v >= p->GetCount() || p->GetElementSize() < 12)
        return nullptr;
    return p->GetFloats() + std::size_t(v) * (p->GetElementSize() / 4);
}

float DistanceSquared(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// b's record of vertex vb becomes a's record of va when every used bone of it has a slot in b's
// palette (appended when missing); then b's blend components follow.
void WeldBlend(const Skin& a, std::uint32_t va, Skin& b, std::uint32_t vb) {
    // Both skins must hold a blend record for their vertex, or nothing changes.
    if (va >= a.GetBlendRecords().size() || vb >= b.GetBlendRecords().size())
        return;
    const SkinBlendRecord& record = a.GetBlendRecords()[va];
    // Clamping keeps a bad count from reading past the four influences.
    const std::int32_t count = std::clamp(record.count, 0, 4);
    // The palette check runs before the copy. If a bone cannot get a slot, the function returns
    // and b's record and blend components keep their old values.
    for (std::int32_t k = 0; k < count; ++k)
        if (record.weights[k] != 0.0f && !b.AddPaletteBone(record.bones[k]))
            return;
    b.GetBlendRecords()[vb] = record;
    VertexData* data = b.GetVertexData();
    VertexComponentDataPool* weights = data ? data->FindComponent(VF_BLEND_WEIGHTS) : nullptr;
    VertexComponentDataPool* indices = data ? data->FindComponent(VF_BLEND_INDICES) : nullptr;
    // Each component is addressed as four floats per vertex, so an element under 16 bytes leaves
    // the components unwritten. The record has already been copied by then.
    if (!weights || !indices || !weights->GetData() || !indices->GetData() ||
        vb >= weights->GetCount() || vb >= indices->GetCount() || weights->GetElementSize() < 16 ||
        indices->GetElementSize() < 16)
        return;
    // This is bone 0's slot in b's palette, or slot 0 when bone 0 has none (FindPaletteIndex
    // answers a negative value).
    const std::int32_t boneZero = std::max(b.FindPaletteIndex(0), 0);
    float* w = weights->GetFloats() + std::size_t(vb) * 4;
    float* slot = indices->GetFloats() + std::size_t(vb) * 4;
    for (std::int32_t k = 0; k < 4; ++k) {
        w[k] = record.weights[k];
        const std::int32_t found =
            record.weights[k] < kUnusedInfluence ? boneZero : b.FindPaletteIndex(record.bones[k]);
        // A bone without a palette slot also falls back to slot 0.
        slot[k] = static_cast<float>(std::max(found, 0));
    }
}

void WeldMeshes(Mesh& a, Mesh& b) {
    const std::uint32_t* seamA = a.GetOpenEdgeVertices();
    const std::uint32_t* seamB = b.GetOpenEdgeVertices();
    // Checking vertex 0 rejects meshes without usable position data before any pair is searched.
    if (!seamA || !seamB || !PositionOf(a, 0) || !PositionOf(b, 0))
        return;
    // The counter counts every mesh pair that passes this check, including pairs that end up with
    // no matching vertices.
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
        ++(*stats)[FRAME_SEAM_WELDS];
    struct Pair {
        std::uint32_t a, b;
    };
    std::vector<Pair> pairs;
    pairs.reserve(100);
    // Every seam vertex of a is compared with every seam vertex of b. A vertex of b near several
    // vertices of a takes the position of the last one matched.
    for (std::uint32_t i = 0; i < a.GetOpenEdgeVertexCount(); ++i) {
        const float* pa = PositionOf(a, seamA[i]);
        for (std::uint32_t j = 0; pa && j < b.GetOpenEdgeVertexCount(); ++j) {
            const float* pb = PositionOf(b, seamB[j]);
            if (pb && DistanceSquared(pa, pb) < kSeamTolerance)
                pairs.push_back({seamA[i], seamB[j]});
        }
    }
    if (pairs.empty())
        return;
    // Positions are copied only after all pairs are collected, so each match is judged against b's
    // original positions. Only b's vertices move.
    for (const Pair& pair : pairs)
        std::copy_n(PositionOf(a, pair.a), 3, const_cast<float*>(PositionOf(b, pair.b)));
    const auto* skinA = dynamic_cast<const Skin*>(&a);
    auto* skinB = dynamic_cast<Skin*>(&b);
    // Blend data is welded only when both meshes are skins.
    if (skinA && skinB)
        for (const Pair& pair : pairs) WeldBlend(*skinA, pair.a, *skinB, pair.b);
    b.GetVertexData()->SetDirty(true);
}

}  // namespace

std::uint32_t MeshSerializer::BuildStripMeshesIntoGeometry(const AseObject& object,
                                                           const AseMaterials& materials,
                                                           Geometry& geometry,
                                                           std::vector<Mesh*>& meshes) {
    std::uint32_t made = 0;
    if (!object.strips)
        return made;
    for (const std::unique_ptr<AseStripSet>& set : object.strips->sets) {
        // Empty strip sets are skipped; only a mesh that fails to fill stops the loop.
        if (set->vertexCount <= 0 || set->positions.empty())
            continue;
        Mesh* mesh = geometry.AddMesh();
        if (!mesh || !FillStripMesh(*mesh, *set, object, materials))
            break;
        geometry.GetBounds().Merge(mesh->GetBounds());
        meshes.push_back(mesh);
        ++made;
    }
    return made;
}

void MeshSerializer::BuildDeformedMeshes(const AseObject& object, const AseMaterials& materials,
                                         double ticksPerSecond, GeometryDeformed& geometry) {
    // The negated test also rejects a NaN tick rate.
    if (object.morphFrames.empty() || !(ticksPerSecond > 0.0))
        return;
    const std::string name = object.name.value_or(std::string());
    // Key times are measured from the first listed frame, even when that frame makes no key.
    const double origin = object.morphFrames.front()->timeValue;
    std::vector<DeformedMesh*> targets;
    std::vector<std::uint32_t> previousCounts;
    for (const std::unique_ptr<AseObject>& frame : object.morphFrames) {
        if (!frame || frame->vertexCount <= 0)
            continue;
        std::vector<Mesh*> meshes;
        BuildStripMeshesIntoGeometry(*frame, materials, geometry, meshes);
        // The first frame with vertices fixes the number of targets, one per mesh it made. Extra
        // meshes in later frames get no key, because the loop below stops at the smaller count.
        if (targets.empty()) {
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                auto* target = dynamic_cast<DeformedMesh*>(geometry.AddNamedMesh(name));
                if (!target)
                    break;
                targets.push_back(target);
                geometry.AddMorphTarget(target);
            }
            previousCounts.assign(targets.size(), 0);
        }
        // At 4800 ticks a second, a frame at 9600 ticks with origin 0 lands at 2.0 s.
        const auto time = static_cast<float>((frame->timeValue - origin) / ticksPerSecond);
        for (std::size_t k = 0; k < std::min(meshes.size(), targets.size()); ++k) {
            auto key = std::make_unique<DeformedMesh::Key>();
            key->time = time;
            key->mesh = meshes[k];
            const std::uint32_t count = IndexCountOf(meshes[k]);
            // A target's first key never blends. Counts 300 then 300 blend; 300 then 294 do not.
            // The count is recorded either way.
            key->blend = !targets[k]->GetKeys().empty() && count == previousCounts[k];
            previousCounts[k] = count;
            targets[k]->AddKey(std::move(key));
        }
    }
    for (DeformedMesh* target : targets) {
        target->FinishLoad();
        target->BuildSubMeshes();
    }
}

bool MeshSerializer::LoadDeformedFromAse(GeometryDeformed& geometry, const std::string& path) {
    std::unique_ptr<AseScene> scene = LoadAseScene(path, 1.0f, true);
    if (!scene) {
        LogTyped(LOG_ENGINE_INIT, "%s", ("读取ase文件失败，fn=" + path).c_str());
        return false;
    }
    // Zero or negative settings take the defaults, so the division on the morph length below
    // cannot be by zero.
    const std::int32_t frameSpeed = scene->frameSpeed > 0 ? scene->frameSpeed : kMorphFrameSpeed;
    const std::int32_t ticksPerFrame =
        scene->ticksPerFrame > 0 ? scene->ticksPerFrame : kMorphTicksPerFrame;
    const std::uint32_t meshesBefore = geometry.GetMeshCount();
    for (const std::unique_ptr<AseObject>& object : scene->objects)
        if (object && !object->morphFrames.empty())
            BuildDeformedMeshes(*object, scene->materials, double(ticksPerFrame) * frameSpeed,
                                geometry);
    // Objects without a frame of faces make no mesh, as a scene of no object makes none.
    if (!MadeMeshes(geometry, meshesBefore, path))
        return false;
    // The length is in seconds: frames 0 to 60 at 30 a second give 2 s. The true argument sets the
    // morph to loop.
    geometry.SetMorph(float(double(scene->lastFrame - scene->firstFrame) / frameSpeed), true);
    // The scene is freed only after its frame settings have been read.
    FreeAseScene(std::move(scene));
    geometry.UpdateBounds();
    return true;
}

bool WeldDeformedSeams(const std::vector<Mesh*>& a, const std::vector<Mesh*>& b) {
    // Otherwise the result is true, whether or not any vertex was welded.
    if (a.empty() || b.empty())
        return false;
    for (Mesh* ma : a)
        for (Mesh* mb : b)
            if (ma && mb && ma != mb)
                WeldMeshes(*ma, *mb);
    return true;
}

}  // namespace Zel
