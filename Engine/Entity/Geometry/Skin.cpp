/*
 * Keeps a skinned mesh's bone influences and poses them for drawing. The per-vertex blend records
 * feed the palette of at most 60 skeleton bones, the GPU blend components, the fixed-function bone
 * batches and the per-render-group vertex lists. PrepareForPass takes one of two paths: on the
 * fixed-function path it skins on the CPU into the locked vertex buffer (SkinIntoVertexBuffer,
 * then SkinVertices), and on the shader path it uploads one matrix per palette slot. SkinPose
 * supplies each bone's skin matrix from a bone-state set or from a flat matrix array, and
 * SkinMatrixOf uses the identity for a bone it lacks. A depth sort sets sortingModel_ for the
 * length of the sort so that ProjectPositions projects posed rather than bind positions.
 */
#include "Entity/Geometry/Skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/RenderCodes.h"
#include "Device/VertexBufferBinding.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/BoneStateSet.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/MeshData.h"
#include "Entity/Geometry/VertexBufferByFormat.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/GpuProgram.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

// Compact number ranges: compact [first, last] maps to skeleton [first + shift, last + shift].
struct CompactRange {
    // Floats, so the bone indices stored as floats in BLENDINDICES compare against the bounds
    // without conversion.
    float first, last, shift;
};
// Ranges are tried in order and the first that contains the value wins: compact 8 lies in [7, 10]
// and becomes 8 + 28 = 36, compact 20 becomes 78, compact 3 stays 3; the largest, 35, becomes 93.
constexpr CompactRange kCompactRanges[] = {{0, 6, 0}, {7, 10, 28}, {11, 18, 43}, {19, 35, 58}};

// M . (x, y, z, 1) with the homogeneous divide: h = 0 gives the origin, h = 1 no divide.
void TransformPoint(const float* m, const float* p, float* out) {
    const float x = p[0], y = p[1], z = p[2];
    // The fourth row of the row-major matrix dotted with (x, y, z, 1); for an affine matrix whose
    // last row is 0, 0, 0, 1 it is exactly 1.
    const float h = m[12] * x + m[13] * y + m[14] * z + m[15];
    // A zero divisor yields the origin instead of infinities or NaNs.
    if (h == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
    out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
    out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    // Skipping the divide when h is exactly 1 leaves affine results untouched by rounding.
    if (h != 1.0f)
        for (int k = 0; k < 3; ++k) out[k] /= h;
}

// Floats per element of a component (its element size in floats), 0 without one.
std::uint32_t FloatsPerElement(const VertexComponentDataPool* c) {
    // GetElementSize is used as a byte count elsewhere in this file, so dividing by 4 counts
    // floats: a 16-byte float4 element gives 4.
    return c ? c->GetElementSize() / 4 : 0;
}

// The byte offset of each semantic in the fixed-function layout of the flags.
struct LayoutOffsets {
    std::uint32_t normal = 0, colour = 0, texcoord0 = 0;
};

LayoutOffsets OffsetsOf(std::uint32_t flags) {
    // Offsets of semantics absent from the flags stay 0; callers only use them when the matching
    // flag is set.
    LayoutOffsets offsets;
    const std::uint32_t* order = LayoutSemanticOrder(true);
    std::uint32_t at = 0;
    for (std::uint32_t k = 0; k < kLayoutSemanticCount; ++k) {
        const std::uint32_t semantic = order[k];
        // A semantic missing from the flags takes no room, so it shifts nothing after it.
        if ((flags & semantic) == 0)
            continue;
        if (semantic == VF_NORMAL)
            offsets.normal = at;
        else if (semantic == VF_DIFFUSE)
            offsets.colour = at;
        else if (semantic == VF_TEXCOORD0)
            offsets.texcoord0 = at;
        // Every present semantic advances the running offset, including ones not recorded here,
        // such as the position that precedes the others.
        at += VertexElementSize(LayoutElementType(semantic));
    }
    return offsets;
}

std::uint32_t RoundUp4(std::uint32_t n) {
    // Rounds up to a multiple of 4: 5 gives 8, 8 stays 8, 0 stays 0.
    return (n + 3u) & ~3u;
}

}  // namespace

Skin::Skin(Geometry* owner, std::string name) : Mesh(owner, std::move(name), true, true) {}

Skin::~Skin() {
    // Qualified so the Skin version runs, which resets the skin state and then releases the Mesh
    // data.
    Skin::ReleaseRenderData();
}

std::uint32_t Skin::GetMemorySize() const {
    // Summed in 64 bits so a large record count cannot wrap before the check below.
    const std::uint64_t bytes =
        Mesh::GetMemorySize() + std::uint64_t(kBlendRecordBytes) * blend_.size();
    // Saturates instead of truncating: 200 million records at 36 bytes is about 7.2e9 bytes,
    // reported as 0xFFFFFFFF.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

void Skin::ReleaseRenderData() {
    blend_ = {};
    palette_.fill(0);
    paletteCount_ = 0;
    for (SkinBoneBatch& batch : batches_) batch = SkinBoneBatch();
    paletteMode_ = false;
    Mesh::ReleaseRenderData();
}

void Skin::ApplyVertexUsage() {
    if (VertexData* data = GetVertexData())
        data->SetUsage(SceneIsDX7Mode() ? 6 : 5);
}

void Skin::SetPalette(std::uint32_t count,
                      const std::array<std::uint32_t, kMaxPaletteBones>& slots) {
    // Slots past the count are copied too, but FindPaletteIndex only scans the first paletteCount_
    // of them.
    paletteCount_ = std::min(count, kMaxPaletteBones);
    palette_ = slots;
}

void Skin::BuildPalette() {
    palette_.fill(0);
    paletteCount_ = 0;
    // All four bone slots are visited whatever the count, so a record with count 1 and bones {5,
    // 0, 0, 0} adds bone 5 and then bone 0.
    for (const SkinBlendRecord& record : blend_)
        for (std::uint32_t bone : record.bones)
            if (!AddPaletteBone(bone))
                LogTyped(LOG_ENGINE_INIT, "ERROR : Skin骨骼数量达到最大");
}

std::int32_t Skin::FindPaletteIndex(std::uint32_t bone) const {
    // A linear scan returning the first match; AddPaletteBone never stores a duplicate, so the
    // match is unique.
    for (std::uint32_t k = 0; k < paletteCount_; ++k)
        if (palette_[k] == bone)
            return static_cast<std::int32_t>(k);
    return -1;
}

bool Skin::AddPaletteBone(std::uint32_t bone) {
    // A bone already present succeeds without taking a new slot, even when the palette is full.
    if (FindPaletteIndex(bone) >= 0)
        return true;
    if (paletteCount_ >= kMaxPaletteBones)
        return false;
    palette_[paletteCount_++] = bone;
    return true;
}

std::int32_t Skin::SlotForBone(std::uint32_t bone) {
    // After a successful append the bone sits in slot paletteCount_ - 1, which the search below
    // returns.
    if (!AddPaletteBone(bone))
        return -1;
    return FindPaletteIndex(bone);
}

void Skin::CreateBlendComponents() {
    VertexData* data = GetVertexData();
    // Returns if either component already exists, so a second call never overwrites data built
    // before.
    if (!data || blend_.empty() || data->FindComponent(VF_BLEND_WEIGHTS) ||
        data->FindComponent(VF_BLEND_INDICES))
        return;
    const std::uint32_t n = data->GetVertexCount();
    VertexComponentDataPool* weights = data->AddComponent(VF_BLEND_WEIGHTS, VET_FLOAT4, n);
    VertexComponentDataPool* indices = data->AddComponent(VF_BLEND_INDICES, VET_FLOAT4, n);
    if (!weights || !indices || !weights->GetData() || !indices->GetData())
        return;
    float* w = weights->GetFloats();
    float* b = indices->GetFloats();
    // Only vertices that have both a vertex slot and a blend record are written.
    const std::uint32_t records =
        std::min<std::uint32_t>(n, static_cast<std::uint32_t>(blend_.size()));
    for (std::uint32_t v = 0; v < records; ++v)
        for (std::uint32_t k = 0; k < kMaxInfluences; ++k) {
            w[4 * v + k] = blend_[v].weights[k];
            // All four lanes are written, and unused ones carry weight 0; a bone not in the
            // palette stores -1.0.
            b[4 * v + k] = static_cast<float>(FindPaletteIndex(blend_[v].bones[k]));
        }
}

void Skin::BuildBoneBatches() {
    // The batches serve only the fixed-function path.
    if (!SceneIsDX7Mode())
        return;
    VertexData* data = GetVertexData();
    const VertexComponentDataPool* position = data ? data->FindComponent(VF_POSITION) : nullptr;
    const VertexComponentDataPool* normal = data ? data->FindComponent(VF_NORMAL) : nullptr;
    const auto influences = [](const SkinBlendRecord& r) {
        // Clamping to 0..4 keeps a negative or oversized count from reading past the four slots.
        return static_cast<std::uint32_t>(std::clamp(r.count, 0, 4));
    };
    // The first pass counts the (vertex, influence) pairs per slot, so each batch is sized once
    // before the second pass fills it.
    std::array<std::uint32_t, kMaxPaletteBones> counts{};
    for (const SkinBlendRecord& record : blend_)
        for (std::uint32_t k = 0; k < influences(record); ++k) {
            const std::int32_t slot = FindPaletteIndex(record.bones[k]);
            if (slot >= 0)
                ++counts[slot];
        }
    for (std::uint32_t slot = 0; slot < kMaxPaletteBones; ++slot) {
        if (counts[slot] == 0)
            continue;
        SkinBoneBatch& batch = batches_[slot];
        batch = SkinBoneBatch();
        batch.count = counts[slot];
        // Only slots that have pairs are reset and sized: 5 pairs give capacity 8, so 32 position
        // floats, 32 normal floats and 8 vertex entries, with the padding left at zero.
        batch.capacity = RoundUp4(counts[slot]);
        batch.positions.assign(4u * batch.capacity, 0.0f);
        batch.normals.assign(4u * batch.capacity, 0.0f);
        for (auto& work : batch.work) work.assign(4u * batch.capacity, 0.0f);
        batch.vertices.assign(batch.capacity, 0);
    }
    // Per-slot fill cursors; the second pass visits the same pairs in the same order, so each ends
    // at its count from the first pass.
    std::array<std::uint32_t, kMaxPaletteBones> at{};
    const auto element = [](const VertexComponentDataPool* c, std::uint32_t v) -> const float* {
        // Null when the component or its data is missing or the vertex lies past its count, which
        // leaves that entry zero.
        return c && c->GetData() && v < c->GetCount() ? c->GetFloats() + v * FloatsPerElement(c)
                                                      : nullptr;
    };
    for (std::uint32_t v = 0; v < blend_.size(); ++v) {
        const SkinBlendRecord& record = blend_[v];
        for (std::uint32_t k = 0; k < influences(record); ++k) {
            const std::int32_t slot = FindPaletteIndex(record.bones[k]);
            if (slot < 0)
                continue;
            SkinBoneBatch& batch = batches_[slot];
            const std::uint32_t c = at[slot]++;
            const float w = record.weights[k];
            if (const float* p = element(position, v)) {
                // Position (1, 2, 3) with weight 0.5 is stored as (0.5, 1, 1.5, 0.5).
                const float weighted[4] = {p[0] * w, p[1] * w, p[2] * w, w};
                std::memcpy(&batch.positions[4 * c], weighted, sizeof weighted);
            }
            if (const float* nrm = element(normal, v)) {
                const float weighted[4] = {nrm[0] * w, nrm[1] * w, nrm[2] * w, 0.0f};
                std::memcpy(&batch.normals[4 * c], weighted, sizeof weighted);
            }
            // Records the source vertex of each pair so results can be scattered back to it.
            batch.vertices[c] = v;
        }
    }
}

void Skin::BuildGroupVertexLists() {
    const IndexData* indexData = GetIndexData();
    const auto& groups = GetRenderGroups();
    // One empty list per group, made before the early return, so lists stay aligned with group
    // indices even without index data.
    vertexLists_.assign(groups.size(), {});
    if (!indexData || !indexData->GetIndices())
        return;
    const std::uint32_t* indices = indexData->GetIndices();
    const std::uint64_t size = indexData->GetArraySize();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // A set removes duplicates and sorts: indices 4, 2, 4, 7 yield the list 2, 4, 7.
        std::set<std::uint32_t> vertices;
        for (const RenderGroupEntry& entry : groups[g]->entries) {
            // start is divided by 4 to get the first index position: start 24 gives index 6.
            const std::uint64_t first = entry.start / 4;
            // Clamped to the array size, so an entry that runs past the array stops at its end.
            const std::uint64_t last = std::min<std::uint64_t>(first + entry.indexCount, size);
            for (std::uint64_t i = first; i < last; ++i) vertices.insert(indices[i]);
        }
        vertexLists_[g].assign(vertices.begin(), vertices.end());
    }
}

std::uint32_t SkinPose::GetCount() const {
    // A bone-state set, when present, takes precedence over the flat matrix array.
    return states_ ? states_->GetCount() : count_;
}

const float* SkinPose::GetSkinMatrix(std::uint32_t bone) const {
    if (states_) {
        const BoneState* state = states_->GetBoneState(bone);
        return state ? state->skinMatrix : nullptr;
    }
    // Bone b's matrix is the 16 floats starting at b x 16; null past count_.
    return matrices_ && bone < count_ ? matrices_ + std::size_t(bone) * 16 : nullptr;
}

std::uint32_t SkinPose::AppendTo(std::vector<float>& out) const {
    const std::uint32_t count = GetCount();
    const std::size_t at = out.size();
    // The output is resized once and the new matrices are appended after whatever it already held.
    out.resize(at + std::size_t(count) * 16);
    for (std::uint32_t bone = 0; bone < count; ++bone) {
        // A bone without a state poses with the identity, as SkinMatrixOf gives it.
        const float* matrix = GetSkinMatrix(bone);
        std::copy_n(matrix ? matrix : IdentityMatrix(), 16,
                    out.begin() + static_cast<std::ptrdiff_t>(at + bone * 16u));
    }
    return count;
}

bool SkinPose::Matches(const float* matrices, std::uint32_t count) const {
    if (!matrices || count != GetCount())
        return false;
    for (std::uint32_t bone = 0; bone < count; ++bone) {
        const float* matrix = GetSkinMatrix(bone);
        // Compared bytewise, so 0.0 and -0.0 count as different, and a missing matrix is compared
        // as the identity.
        if (std::memcmp(matrix ? matrix : IdentityMatrix(), matrices + std::size_t(bone) * 16,
                        16 * sizeof(float)) != 0)
            return false;
    }
    return true;
}

std::uint32_t Skin::SkinVertices(void* destination, const SkinPose& model,
                                 std::uint32_t vertexFlags, std::uint32_t stride,
                                 const float* finalMatrix, std::uint32_t listIndex) {
    VertexData* data = GetVertexData();
    const VertexComponentDataPool* position = data ? data->FindComponent(VF_POSITION) : nullptr;
    if (!destination || !position || !position->GetData())
        return 0;
    const VertexComponentDataPool* normal = data->FindComponent(VF_NORMAL);
    const VertexComponentDataPool* texcoord = data->FindComponent(VF_TEXCOORD0);
    const VertexComponentDataPool* colour = data->FindComponent(VF_DIFFUSE);
    // The normal field follows the flag alone: without a normal component it is still written,
    // from an all-zero sum.
    const bool withNormal = (vertexFlags & VF_NORMAL) != 0;
    const bool writeColour = (vertexFlags & VF_DIFFUSE) != 0 && colour && colour->GetData();
    const bool writeTexcoord = (vertexFlags & VF_TEXCOORD0) != 0 && texcoord && texcoord->GetData();
    const LayoutOffsets offsets = OffsetsOf(vertexFlags);

    // Builds one list of every vertex on first use; it stays in vertexLists_, so later calls also
    // find a single list.
    if (vertexLists_.empty()) {
        std::vector<std::uint32_t> all(data->GetVertexCount());
        for (std::uint32_t v = 0; v < all.size(); ++v) all[v] = v;
        vertexLists_.push_back(std::move(all));
        listIndex = 0;
    }
    // An index past the end uses the last list: with 3 lists, index 7 selects list 2.
    const std::vector<std::uint32_t>& list =
        vertexLists_[std::min<std::size_t>(listIndex, vertexLists_.size() - 1)];

    const auto inside = [](const VertexComponentDataPool* c, std::uint32_t v) {
        return c && c->GetData() && v < c->GetCount();
    };
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::uint32_t v : list) {
        // A vertex past its blend record or its position has nothing to pose.
        if (v >= blend_.size() || v >= data->GetVertexCount() || !inside(position, v))
            continue;
        const SkinBlendRecord& record = blend_[v];
        const float* p = position->GetFloats() + v * FloatsPerElement(position);
        const float* nrm = withNormal && inside(normal, v)
                               ? normal->GetFloats() + v * FloatsPerElement(normal)
                               : nullptr;
        float sum[3] = {0, 0, 0}, normalSum[3] = {0, 0, 0};
        const std::uint32_t influences = static_cast<std::uint32_t>(std::clamp(record.count, 0, 4));
        for (std::uint32_t k = 0; k < influences; ++k) {
            const float* m = SkinMatrixOf(model, record.bones[k]);
            const float w = record.weights[k];
            float t[3];
            // Each influence poses the full bind position before weighting, and the weights are
            // not renormalised: weights 0.6 and 0.3 yield 90 percent of the posed point, pulled
            // toward the origin.
            TransformPoint(m, p, t);
            for (int c = 0; c < 3; ++c) sum[c] += w * t[c];
            if (nrm) {
                float r[3];
                Matrix4::RotateVector(m, r, nrm);
                for (int c = 0; c < 3; ++c) normalSum[c] += w * r[c];
            }
        }
        // Written at the vertex's own index, not its place in the list, so the destination must
        // reach the highest vertex number times the stride.
        std::uint8_t* d = out + std::size_t(v) * stride;
        float posed[3];
        // The final matrix is applied once, to the blended sum.
        TransformPoint(finalMatrix, sum, posed);
        std::memcpy(d, posed, sizeof posed);
        if (withNormal) {
            float rotated[3];
            Matrix4::RotateVector(finalMatrix, rotated, normalSum);
            std::memcpy(d + offsets.normal, rotated, sizeof rotated);
        }
        // The colour copies 4 bytes and the texture coordinates 8 bytes, each from the start of
        // the source element.
        if (writeColour && v < colour->GetCount())
            std::memcpy(d + offsets.colour,
                        colour->GetData() + std::size_t(v) * colour->GetElementSize(), 4);
        if (writeTexcoord && v < texcoord->GetCount())
            std::memcpy(d + offsets.texcoord0,
                        texcoord->GetData() + std::size_t(v) * texcoord->GetElementSize(), 8);
    }
    // Counts the list's entries, including any vertices skipped above.
    return static_cast<std::uint32_t>(list.size());
}

bool Skin::SkinIntoVertexBuffer(const SkinPose& model, std::uint32_t vertexFlags,
                                std::uint32_t listIndex) {
    VertexData* data = GetVertexData();
    // With the switch off, nothing is locked or written.
    if (!IsSkinningOn() || !data)
        return false;
    VertexBufferByFormat* format = data->GetBufferByFormat(vertexFlags, true);
    const VertexBufferBinding* binding = format ? format->GetBinding() : nullptr;
    HardwareVertexBuffer* buffer = binding ? binding->GetSlot(0).buffer.Get() : nullptr;
    const std::uint32_t stride = format ? format->GetStride() : 0;
    if (!buffer || stride == 0)
        return false;
    // Computed in 64 bits; the whole vertex range is locked even though only one list's vertices
    // are written.
    const std::uint64_t bytes = std::uint64_t(data->GetVertexCount()) * stride;
    const std::uint32_t offset = binding->GetSlot(0).offset;
    if (offset + bytes > buffer->GetSizeInBytes())
        return false;
    // Dynamic buffers are locked with discard, all others normally.
    const std::uint32_t option = (buffer->GetUsage() & BU_DYNAMIC) ? LO_DISCARD : LO_NORMAL;
    void* destination = buffer->Lock(offset, static_cast<std::uint32_t>(bytes), option);
    if (!destination)
        return false;
    // The identity as final matrix leaves the skinned positions in model space.
    SkinVertices(destination, model, vertexFlags, stride, IdentityMatrix(), listIndex);
    buffer->Unlock();
    return true;
}

void Skin::ProjectToScreenBound(const float* matrix, const SkinPose& model) {
    const std::uint32_t n = PrepareHomogeneous();
    // The posed positions land at the vertices' own places, which the array holds only when
    // every vertex has its homogeneous position.
    const VertexData* data = GetVertexData();
    if (n > 0 && data && n == data->GetVertexCount())
        SkinVertices(GetHomogeneous().data(), model, VF_POSITION, 16, IdentityMatrix(), 0);
    ProjectHomogeneous(matrix, n);
}

bool Skin::IsSkinningOn() {
    // Without a config manager, skinning counts as on.
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return !config || config->GetValue(kSkinningSwitch) != 0;
}

void Skin::PrepareForPass(const SkinPose& model, GpuProgram* program, std::uint32_t listIndex,
                          bool sortRequested, const float* world, std::uint32_t passVertexFlags,
                          std::uint32_t passFlags) {
    // The tangent step only: a skin sorts by its posed positions below.
    Mesh::PrepareForPass(false, world, passVertexFlags, passFlags);
    // On the fixed-function path the program goes unused; the vertex buffer itself carries the
    // pose.
    if (SceneIsDX7Mode()) {
        SkinIntoVertexBuffer(model, passVertexFlags, listIndex);
    } else if (program && IsSkinningOn()) {
        // Zero in palette mode or for an empty pose, in which case nothing is sent to the program.
        const std::uint32_t count = CollectPaletteMatrices(model, paletteMatrices_);
        if (count > 0)
            program->SetMatrixArray(kBoneMatrixParameter, paletteMatrices_.data(), count);
    }
    float clip[16];
    // ClipMatrixUnderCamera runs last, so the clip matrix is only computed when every other
    // condition holds.
    if (!sortRequested || !world || !(passFlags & kPassDepthSorted) || !IsSingleTriangleList() ||
        !ClipMatrixUnderCamera(world, clip))
        return;
    // The pointer is valid only for the length of the sort, and it routes the sort's
    // ProjectPositions calls to the posed positions.
    sortingModel_ = &model;
    SortTrianglesFull(clip, true);
    sortingModel_ = nullptr;
}

void Skin::ProjectPositions(const float* matrix) {
    // Set only while PrepareForPass runs a sort; every other projection uses the bind positions.
    if (sortingModel_)
        ProjectToScreenBound(matrix, *sortingModel_);
    else
        Mesh::ProjectPositions(matrix);
}

const float* Skin::SkinMatrixOf(const SkinPose& model, std::uint32_t bone) {
    if (const float* matrix = model.GetSkinMatrix(bone))
        return matrix;
    // The flag is never cleared, even by ReleaseRenderData, so each skin object logs at most one
    // such message.
    if (!loggedBoneRange_) {
        loggedBoneRange_ = true;
        LogTyped(LOG_ENGINE_INIT,
                 "Skin::SkinVertices: %s names bone %u, but the model has %u bone states",
                 GetName().c_str(), bone, model.GetCount());
    }
    return IdentityMatrix();
}

std::uint32_t Skin::CollectPaletteMatrices(const SkinPose& model, std::vector<float>& out) {
    out.clear();
    // In palette mode BLENDINDICES hold compact bone numbers rather than slots, so matrices per
    // slot would not match them.
    if (paletteMode_ || model.GetCount() == 0)
        return 0;
    out.reserve(16u * paletteCount_);
    for (std::uint32_t k = 0; k < paletteCount_; ++k) {
        const float* m = SkinMatrixOf(model, palette_[k]);
        out.insert(out.end(), m, m + 16);
    }
    return paletteCount_;
}

void Skin::SetPaletteMode(bool mode) {
    VertexData* data = GetVertexData();
    VertexComponentDataPool* indices = data ? data->FindComponent(VF_BLEND_INDICES) : nullptr;
    // Repeating the current mode, or lacking the index data, changes nothing and leaves the dirty
    // flag alone.
    if (mode == paletteMode_ || !indices || !indices->GetData())
        return;
    float* values = indices->GetFloats();
    // Every float of the component is converted, all four lanes per vertex.
    const std::uint32_t count = indices->GetDataSize() / 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (v < 0.0f)
            continue;  // an empty slot stays empty in both forms
        if (mode) {
            const auto slot = static_cast<std::uint32_t>(v);
            // Slot 2 holding bone 36 becomes compact 36 - 28 = 8; a slot number of 60 or more
            // becomes -1.
            values[i] = slot < kMaxPaletteBones
                            ? CompactBoneIndex(static_cast<float>(palette_[slot]))
                            : -1.0f;
        } else {
            const float bone = ExpandBoneIndex(v);
            // Compact 8 expands to bone 36, which may be appended to the palette; a full palette
            // gives -1.
            values[i] = static_cast<float>(SlotForBone(static_cast<std::uint32_t>(bone)));
        }
    }
    paletteMode_ = mode;
    // Marked dirty only after every value has been rewritten.
    data->SetDirty(true);
}

float Skin::ExpandBoneIndex(float compact) {
    for (const CompactRange& r : kCompactRanges)
        if (compact >= r.first && compact <= r.last)
            return compact + r.shift;
    return compact;
}

float Skin::CompactBoneIndex(float bone) {
    for (const CompactRange& r : kCompactRanges)
        if (bone >= r.first + r.shift && bone <= r.last + r.shift)
            return bone - r.shift;
    return bone;
}

}  // namespace Zel
