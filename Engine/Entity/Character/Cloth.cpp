/*
 * Keeps a drawable copy of a skinned mesh whose vertices a physics cloth can drive. Build takes
 * the skin's vertex count, texture coordinates and indices, and turns one piece's attachment
 * records into pins held in bone space. UpdateSkinning poses the skin each frame and, while
 * simulating, mixes each vertex with its cloth particle and pins every attachment to where its
 * bone or vertex now is. Each vertex is stored as position, normal, then texture coordinates.
 * PublishVertices copies that layout into the mesh's own vertex components, and BuildRenderData
 * publishes the shape the frame queued and, for depth-sorted passes, projects its positions.
 */
#include "Entity/Character/Cloth.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/ClothMeshData.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/MeshBuildHelpers.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Math/Matrix4.h"
#include "Physics/PhxCloth.h"
#include "Physics/PhysicsSdk.h"

namespace Zel {

namespace {

// Position and normal of every vertex of the skin being posed, shared by every cloth (one cloth
// is updated at a time, on the host thread); it grows to the largest skin and never shrinks.
std::vector<float> g_skinScratch;
// Floats per scratch vertex: position then normal, with no texture coordinates. The skin is handed
// this times 4 as its stride.
constexpr std::uint32_t kScratchFloats = 6;

// m x (p, 1) divided by w; a w of 0 gives the origin.
void TransformDivided(const float* m, const float* p, float* out) {
    // The matrix is read row by row (m[4r + c]). For an affine matrix the bottom row is 0, 0, 0,
    // 1, so w is 1 and the result is the plain transform.
    const float w = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
    for (int r = 0; r < 3; ++r) {
        const float v = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
        out[r] = w == 0.0f ? 0.0f : v / w;
    }
}

}  // namespace

Cloth::Cloth(SkeletonModel* owner) : Mesh(nullptr, "Cloth", true, true), owner_(owner) {}

// Only a cloth taken with ownership is released; a borrowed one is left to its owner.
Cloth::~Cloth() {
    if (ownsPhysics_)
        PhxEntity::ReleaseIfLive(physics_);
    physics_ = nullptr;
    data_ = nullptr;
    skin_ = nullptr;
}

// Sets both the running switch and the startup flag, so the setting also holds for cloths built
// later.
void Cloth::SetGlobalEnabled(bool enabled) {
    SetClothEnabled(enabled);
    SetClothStartupFlag(enabled);
}

bool Cloth::IsGlobalEnabled() {
    return IsClothEnabled();
}

void Cloth::FreeScratchArray() {
    // Swapping with an empty vector gives the memory back, which clear would keep.
    std::vector<float>().swap(g_skinScratch);
}

std::size_t Cloth::GetScratchBytes() {
    return g_skinScratch.size() * sizeof(float);
}

const AABB& Cloth::GetBounds() const {
    return skin_ ? skin_->GetBounds() : Mesh::GetBounds();
}

void Cloth::SetPhysicsCloth(PhxCloth* cloth, bool owns) {
    // Handing over the cloth already held does not release it.
    if (ownsPhysics_ && physics_ != cloth)
        PhxEntity::ReleaseIfLive(physics_);
    physics_ = cloth;
    ownsPhysics_ = cloth && owns;
    // The next false request then reaches the new cloth instead of being skipped.
    lastRequestFalse_ = false;
}

void Cloth::SetPhysicsActive(bool request) {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!scene || !scene->IsPhysicsAvailable())
        return;
    // A false request is passed on once until a true one arrives; true requests are passed every
    // time.
    if (!request && lastRequestFalse_)
        return;
    if (!owner_ || !physics_)
        return;
    physics_->SetSleeping(request);
    // Set only after the request actually reached the cloth.
    lastRequestFalse_ = !request;
}

void Cloth::AddAttachment(const float* position, const Bone* bone, std::int32_t particle,
                          std::int32_t vertex) {
    Attachment a;
    // Without a position the attachment keeps the local point it was constructed with.
    if (position)
        std::copy_n(position, 3, a.local);
    a.bone = bone;
    a.particle = particle;
    a.vertex = vertex;
    attachments_.push_back(a);
}

bool Cloth::Build(ClothMeshData* data, Mesh* skin, std::uint32_t vertexOffset,
                  std::uint32_t pieceValue, std::uint32_t pieceId) {
    if (!data || !skin || !skin->GetVertexData())
        return false;
    // These are stored before the later checks, so a failed build still leaves them set.
    data_ = data;
    skin_ = skin;
    vertexOffset_ = vertexOffset;
    pieceValue_ = pieceValue;

    const VertexData& source = *skin->GetVertexData();
    const std::uint32_t n = source.GetVertexCount();
    vertices_.assign(std::size_t(n) * kVertexFloats, 0.0f);
    // Only the first two floats of each texture-coordinate element are copied, with the stride in
    // floats. A smaller element leaves every coordinate at 0.
    if (const VertexComponentDataPool* uv = source.FindComponent(VF_TEXCOORD0);
        uv && uv->GetData() && uv->GetElementSize() >= 8) {
        const std::uint32_t stride = uv->GetElementSize() / 4;
        const std::uint32_t count = std::min(n, uv->GetCount());
        for (std::uint32_t v = 0; v < count; ++v) {
            vertices_[std::size_t(v) * kVertexFloats + 6] = uv->GetFloats()[v * stride];
            vertices_[std::size_t(v) * kVertexFloats + 7] = uv->GetFloats()[v * stride + 1];
        }
    }
    VertexData* own = Mesh::GetVertexData();
    if (!own)
        return false;
    // The mesh's own components are rebuilt at the skin's count as position, normal and two-float
    // texture coordinates.
    own->ClearComponents();
    own->SetVertexCount(n);
    if (!own->AddComponent(VF_POSITION, VET_FLOAT3, n) ||
        !own->AddComponent(VF_NORMAL, VET_FLOAT3, n) ||
        !own->AddComponent(VF_TEXCOORD0, VET_FLOAT2, n))
        return false;
    SetVertexCount(n);
    SetFaceCount(skin->GetFaceCount());

    std::vector<std::uint32_t> indices;
    if (const IndexData* skinIndices = skin->GetIndexData();
        skinIndices && skinIndices->GetIndices()) {
        const std::uint32_t count =
            std::min(skinIndices->GetIndexCount(), skinIndices->GetArraySize());
        indices.assign(skinIndices->GetIndices(), skinIndices->GetIndices() + count);
    }
    // An index past the skin's vertices would draw from outside the vertex array.
    for (std::uint32_t& index : indices)
        if (index >= n)
            index = 0;
    // With no indices nothing is filled, but a render group with a count of 0 is still added.
    if (!indices.empty() && !FillMeshIndices(*this, indices, BU_STATIC | BU_WRITE_ONLY, false))
        return false;
    auto group = std::make_unique<LodStripArray>();
    const auto count = static_cast<std::uint32_t>(indices.size());
    group->entries.push_back({PT_TRIANGLE_LIST, count, count, 0, 0});
    AddRenderGroup(std::move(group));

    Skeleton* skeleton = owner_ ? owner_->GetSkeleton() : nullptr;
    for (const ClothAttachment& record : data->GetAttachments()) {
        if (record.subMesh != pieceId)
            continue;
        const auto particle = static_cast<std::int32_t>(record.weldedIndex);
        const auto vertex = static_cast<std::int32_t>(record.renderVertex);
        // With no bone the position is pinned to a vertex and is used as given.
        if (record.bone.empty()) {
            AddAttachment(record.position.data(), nullptr, particle, vertex);
            continue;
        }
        const Bone* bone = skeleton ? skeleton->FindBone(record.bone) : nullptr;
        if (!bone)
            continue;
        float inverse[16];
        std::copy_n(bone->GetBindMatrix(), 16, inverse);
        float local[3];
        // The bind inverse takes the point into bone space, so the bone's current world matrix
        // later carries it to where the bone stands. A singular bind matrix leaves the point
        // unchanged.
        if (Matrix4::Inverse(inverse))
            TransformDivided(inverse, record.position.data(), local);
        else
            std::copy_n(record.position.data(), 3, local);
        AddAttachment(local, bone, particle, vertex);
    }
    PublishVertices(vertices_.data());
    own->SetDirty(true);
    return true;
}

std::int32_t Cloth::ParticleOf(std::uint32_t i) const {
    // The piece's vertices start at vertexOffset_ in the cloth data: offset 100 with i 5 reads
    // render vertex 105.
    const std::uint64_t index = std::uint64_t(vertexOffset_) + i;
    if (!data_ || !physics_ || index >= data_->GetRenderVertexCount())
        return -1;
    const auto v = static_cast<std::uint32_t>(index);
    // Pinned vertices and vertices whose physics index lies past the cloth's particles answer -1,
    // so they follow the skin.
    if (data_->IsPinned(v))
        return -1;
    const std::uint32_t p = data_->GetPhysicsIndex(v);
    return p < static_cast<std::uint32_t>(std::max(physics_->GetVertexCount(), 0))
               ? static_cast<std::int32_t>(p)
               : -1;
}

void Cloth::UpdateSkinning(bool simulate) {
    const std::uint32_t n = GetVertexCount();
    auto* skin =
        skin_ && skin_->GetClassId() == ClassId::Skin ? static_cast<Skin*>(skin_) : nullptr;
    const BoneStateSet* states = owner_ ? owner_->GetBoneStates() : nullptr;
    const bool simulating = physics_ && simulate;
    bool skinned = false;
    if (skin && states && n > 0 && vertices_.size() >= std::size_t(n) * kVertexFloats) {
        const float* world = owner_->GetWorldMatrix();
        // Without a physics cloth the skin writes all three parts straight into vertices_.
        if (!physics_) {
            skin->SkinVertices(vertices_.data(), *states, VF_POSITION | VF_NORMAL | VF_TEXCOORD0,
                               kVertexFloats * 4, world, 0);
        } else if (!simulate) {
            // A cloth that is not stepping gets position and normal from the skin, and the texture
            // coordinates stay as Build copied them.
            skin->SkinVertices(vertices_.data(), *states, VF_POSITION | VF_NORMAL,
                               kVertexFloats * 4, world, 0);
        } else {
            // Swapping before resizing drops the old contents so they are not copied; the scratch
            // only ever grows.
            if (g_skinScratch.size() < std::size_t(n) * kScratchFloats) {
                std::vector<float>().swap(g_skinScratch);
                g_skinScratch.resize(std::size_t(n) * kScratchFloats);
            }
            skin->SkinVertices(g_skinScratch.data(), *states, VF_POSITION | VF_NORMAL,
                               kScratchFloats * 4, world, 0);
        }
        skinned = true;
    }
    if (simulating && skinned) {
        // Until the physics cloth has been read back from a step its particles are not where
        // the cloth is: every vertex follows the skin.
        const bool followSkin = physics_->IsSyncPending();
        const auto* particles = static_cast<const std::uint8_t*>(physics_->GetVertexBuffer());
        const std::int32_t stride = physics_->GetVertexStride();
        for (std::uint32_t i = 0; i < n; ++i) {
            const float* s = g_skinScratch.data() + std::size_t(i) * kScratchFloats;
            float* out = vertices_.data() + std::size_t(i) * kVertexFloats;
            const std::int32_t p = followSkin || !particles ? -1 : ParticleOf(i);
            if (p < 0) {
                std::copy_n(s, 6, out);
                continue;
            }
            // A particle is read as six floats (position, normal) at the cloth's byte stride.
            const auto* q = reinterpret_cast<const float*>(particles + std::size_t(p) * stride);
            const float w = data_->GetWeight(vertexOffset_ + i);
            // The weight is the particle's share: with w 0.25 each component is 0.25 of the
            // particle plus 0.75 of the skin.
            for (int c = 0; c < 6; ++c) out[c] = q[c] * w + s[c] * (1.0f - w);
        }
    }
    if (simulating && owner_)
        PinAttachments(g_skinScratch, skinned ? n : 0);
    PublishVertices(vertices_.data());
}

void Cloth::PinAttachments(const std::vector<float>& skinned, std::uint32_t skinnedVertices) {
    const std::int32_t particles = physics_->GetVertexCount();
    for (Attachment& a : attachments_) {
        // Attachments whose particle lies outside the cloth are skipped and keep their last world
        // point.
        if (a.particle < 0 || a.particle >= particles)
            continue;
        const std::int32_t boneIndex = a.bone ? a.bone->GetIndex() : -1;
        if (boneIndex < 0) {
            // A vertex pin needs this frame's skinned shape.
            if (a.vertex < 0 || static_cast<std::uint32_t>(a.vertex) >= skinnedVertices)
                continue;
            std::copy_n(skinned.data() + std::size_t(a.vertex) * kScratchFloats, 3, a.world);
        } else {
            float world[16];
            // The bone's matrix for this frame places the bone-space point in the world.
            owner_->GetCurrentBoneWorldMatrix(static_cast<std::uint32_t>(boneIndex), world);
            TransformDivided(world, a.local, a.world);
        }
        physics_->AttachVertexToGlobalPosition(a.particle, a.world);
    }
}

void Cloth::PublishVertices(const float* shape) {
    VertexData* own = Mesh::GetVertexData();
    if (!own)
        return;
    // Counts past the interleaved array are cut off, so a shape shorter than the mesh cannot be
    // overrun.
    const std::uint32_t n =
        std::min<std::uint64_t>(GetVertexCount(), vertices_.size() / kVertexFloats);
    const std::uint32_t semantics[3] = {VF_POSITION, VF_NORMAL, VF_TEXCOORD0};
    const std::uint32_t offsets[3] = {0, 3, 6};
    const std::uint32_t widths[3] = {3, 3, 2};
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        VertexComponentDataPool* component = own->FindComponent(semantics[k]);
        if (!component || !component->GetData())
            continue;
        const std::uint32_t count = std::min(n, component->GetCount());
        float* out = component->GetFloats();
        const std::size_t bytes = widths[k] * sizeof(float);
        for (std::uint32_t v = 0; v < count; ++v) {
            const float* from = shape + std::size_t(v) * kVertexFloats + offsets[k];
            float* to = out + std::size_t(v) * widths[k];
            // Only vertices that differ are written, and only then is the buffer marked dirty.
            if (std::memcmp(to, from, bytes) != 0) {
                std::memcpy(to, from, bytes);
                changed = true;
            }
        }
    }
    // An unchanged shape keeps the buffer the last draw wrote.
    if (changed)
        own->SetDirty(true);
}

void Cloth::BuildRenderData(MeshOwner* /*model*/, Renderable* piece, const Pass* pass) {
    // The shape the frame queued: an update made since (the actor played on, its cloth stepped)
    // shows from the next frame.
    const std::span<const float> filed =
        piece ? piece->GetFiledLook().shape : std::span<const float>{};
    // The queued shape is used only when it matches vertices_ in size; otherwise the current shape
    // is used.
    const float* shape =
        !filed.empty() && filed.size() == vertices_.size() ? filed.data() : vertices_.data();
    PublishVertices(shape);
    const auto* subEntity = dynamic_cast<SubEntity*>(piece);
    // Projection is only needed for a depth-sorted pass on one enabled triangle list whose
    // sub-entity asked to be sorted.
    if (!pass || !subEntity || !(pass->passFlags & kPassDepthSorted) || !IsSingleTriangleList() ||
        !subEntity->IsSortRequested() || !enabled_ || vertices_.empty())
        return;
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!scene)
        return;
    float viewWorld[16], clip[16];
    MultiplyMatrices4(scene->GetViewMatrix(), const_cast<SubEntity*>(subEntity)->GetWorldMatrix(),
                      viewWorld);
    MultiplyMatrices4(scene->GetProjectionMatrix(), viewWorld, clip);
    // The shape changes every frame: the homogeneous positions are made from it each time.
    const std::uint32_t n = GetVertexCount();
    std::vector<float>& homogeneous = GetHomogeneous();
    // Space is taken in groups of four vertices (16 floats): 5 vertices take 2 groups, 32 floats,
    // and the padding stays 0.
    homogeneous.assign(std::size_t((n + 3) / 4) * 16, 0.0f);
    for (std::uint32_t v = 0; v < n; ++v) {
        std::copy_n(shape + std::size_t(v) * kVertexFloats, 3, &homogeneous[4 * v]);
        homogeneous[4 * v + 3] = 1.0f;
    }
    ProjectHomogeneous(clip, n);
}

}  // namespace Zel
