/*
 * Builds one skinned mesh from several source skins. Merge first checks the vertex limit, then
 * takes bounds and header words and concatenates vertex components and blend records at each
 * source's vertex base. It rewrites every common render group's indices into one shared index
 * buffer, and maps BLENDINDICES from each source's palette slots through skeleton bones to slots
 * of the merged palette. SetVertexCount must run before the component and index steps, which size
 * and offset everything by it. GeometrySkinMerge makes these meshes and drops one whose merge
 * refuses its sources.
 */
#include "Entity/Geometry/SkinMerge.h"

#include <algorithm>
#include <cstring>

#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/MeshData.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"

namespace Zel {

namespace {

// Starting value for the minimum over the sources' render-group counts; any real count below it
// replaces it, and Merge rejects an empty source list first.
constexpr std::uint32_t kNoGroups = 9999;

// Sums the index counts of every entry of group g; a group the mesh lacks or holds as null counts
// 0.
std::uint32_t GroupIndexCount(const Mesh& mesh, std::uint32_t g) {
    const auto& groups = mesh.GetRenderGroups();
    if (g >= groups.size() || !groups[g])
        return 0;
    std::uint32_t n = 0;
    for (const RenderGroupEntry& e : groups[g]->entries) n += e.indexCount;
    return n;
}

// Where the group's indices start in the mesh's index array.
std::uint32_t GroupStart(const Mesh& mesh, std::uint32_t g) {
    const auto& groups = mesh.GetRenderGroups();
    if (g >= groups.size() || !groups[g] || groups[g]->entries.empty())
        return 0;
    // Entry starts are byte offsets into an array of 32-bit indices (MergeIndexData writes 4 *
    // at), so dividing by 4 gives the index position; only the first entry's start is read, so a
    // group's entries are taken as one contiguous run.
    return groups[g]->entries.front().start / 4;
}

}  // namespace

// Folds each range onto the bone just below it: 45 gives 38 and 70 gives 61, while 38, 54 and 61
// pass unchanged.
std::uint32_t SkinMerge::ClampBone(std::uint32_t bone) {
    if (bone >= 39 && bone <= 53)
        return 38;
    if (bone >= 62 && bone <= 76)
        return 61;
    return bone;
}

float SkinMerge::ClampBoneValue(float value) {
    // The range test uses the value truncated toward zero: 45.7 truncates to 45 and returns 38,
    // while a value outside both ranges comes back with its fraction intact.
    const float whole = static_cast<float>(static_cast<std::int64_t>(value));
    if (whole > 38 && whole < 54)
        return 38;
    if (whole > 61 && whole < 77)
        return 61;
    return value;
}

std::uint32_t SkinMerge::MaxVertices() {
    return DeviceUses32BitIndices() ? kMaxVertices32 : kMaxVertices;
}

std::uint32_t SkinMerge::GetTotalVertexCount() const {
    // Summed in 64 bits and saturated, so a huge total reads as 0xFFFFFFFF instead of wrapping to
    // a small count.
    std::uint64_t n = 0;
    for (const Skin* s : sources_) n += s->GetVertexCount();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

std::uint32_t SkinMerge::GetTotalIndexCount() const {
    std::uint32_t n = 0;
    for (const Skin* s : sources_)
        if (const IndexData* index = s->GetIndexData())
            n += index->GetIndexCount();
    return n;
}

std::uint32_t SkinMerge::GetGroupIndexCount(std::uint32_t g) const {
    std::uint32_t n = 0;
    for (const Skin* s : sources_) n += GroupIndexCount(*s, g);
    return n;
}

bool SkinMerge::Merge() {
    if (sources_.empty()) {
        LogTyped(LOG_ENGINE_INIT, "SkinMerge::Merge: %s has no sources", GetName().c_str());
        return false;
    }
    // Summed in 64 bits so the comparison sees the true total; with 16-bit indices, two sources of
    // 40,000 vertices (80,000 together) are refused.
    std::uint64_t vertices = 0;
    for (const Skin* s : sources_) vertices += s->GetVertexCount();
    const std::uint64_t limit = MaxVertices();
    if (vertices > limit) {
        LogTyped(LOG_ENGINE_INIT,
                 "SkinMerge::Merge: %llu vertices in %zu sources exceed the %llu a merged skin can "
                 "index",
                 static_cast<unsigned long long>(vertices), sources_.size(),
                 static_cast<unsigned long long>(limit));
        return false;
    }

    // The geometry: bounds over every source, the first source's header words and name.
    const Skin& first = *sources_.front();
    // Assign seeds the box from the first source before every source, the first included, is
    // merged in.
    AABB& bounds = GetBoundsForUpdate();
    bounds.Assign(first.GetBounds());
    for (const Skin* s : sources_) bounds.Merge(s->GetBounds());
    for (int i = 0; i < 3; ++i) SetWord(i, first.GetWord(i));
    if (GetName() != first.GetName())
        SetName(first.GetName());
    // Must come before MergeVertexComponents, which sizes each merged component from
    // GetVertexCount; the face count reads render group 0 only.
    SetVertexCount(GetTotalVertexCount());
    SetFaceCount(GetGroupIndexCount(0) / 3);
    MergeVertexComponents();
    MergeIndexData();
    BuildGroupVertexLists();

    // Blend records in source order, bones folded.
    std::vector<SkinBlendRecord>& blend = GetBlendRecords();
    // A source with fewer records than vertices leaves default records for the rest, while base
    // still advances by its full vertex count: with sources of 100 and 50 vertices the second's
    // records start at 100.
    blend.assign(GetVertexCount(), SkinBlendRecord());
    std::uint32_t base = 0;
    for (const Skin* s : sources_) {
        const auto& records = s->GetBlendRecords();
        const std::uint32_t n = std::min<std::uint32_t>(s->GetVertexCount(),
                                                        static_cast<std::uint32_t>(records.size()));
        std::copy_n(records.begin(), n, blend.begin() + base);
        base += s->GetVertexCount();
    }
    for (SkinBlendRecord& r : blend)
        for (std::uint32_t& bone : r.bones) bone = ClampBone(bone);

    // BLENDINDICES: each source's slots to skeleton bones, folded, then to slots of the joint
    // palette.
    VertexComponentDataPool* indices = GetVertexData()->FindComponent(VF_BLEND_INDICES);
    float* values = indices ? indices->GetFloats() : nullptr;
    // Four floats per vertex; each source's section is capped by what remains of the merged
    // component, so a short component stops the writes at its end.
    const std::uint32_t valueCount = indices ? indices->GetDataSize() / 4 : 0;
    if (values) {
        std::uint32_t at = 0;
        for (const Skin* s : sources_) {
            const std::uint32_t n = std::min(4 * s->GetVertexCount(), valueCount - at);
            SourcePaletteToBoneIndices(*s, values + at, n);
            at += n;
        }
        // The fold runs after the palette lookup, once the values stand for skeleton bones rather
        // than source slots.
        for (std::uint32_t i = 0; i < valueCount; ++i) values[i] = ClampBoneValue(values[i]);
    }
    BuildPalette();
    // Without a BLENDINDICES component valueCount is 0 and this loop does not run. Negative values
    // become bone 0; each bone goes through AddPaletteBone and its value is replaced by
    // FindPaletteIndex's answer.
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        const auto bone = static_cast<std::uint32_t>(std::max(0.0f, values[i]));
        AddPaletteBone(bone);
        values[i] = static_cast<float>(FindPaletteIndex(bone));
    }
    BuildBoneBatches();
    return true;
}

// Slots are truncated to an index, so slot 2.0 reads palette[2]; the bone replaces the slot in
// place.
void SkinMerge::SourcePaletteToBoneIndices(const Skin& source, float* values, std::uint32_t count) {
    const auto& palette = source.GetPalette();
    for (std::uint32_t i = 0; i < count; ++i) {
        const float slot = values[i];
        // An empty slot (-1) would otherwise be read as a palette index.
        values[i] = slot >= 0 && slot < static_cast<float>(source.GetPaletteCount())
                        ? static_cast<float>(palette[static_cast<std::uint32_t>(slot)])
                        : 0.0f;
    }
}

void SkinMerge::MergeVertexComponents() {
    VertexData& merged = *GetVertexData();
    merged.ClearComponents();
    // Each merged component is allocated for the total vertex count when first seen, and each
    // source copies into its own range of it.
    const std::uint32_t total = GetVertexCount();
    merged.SetVertexCount(total);
    std::uint32_t base = 0;
    for (const Skin* s : sources_) {
        const VertexData* data = s->GetVertexData();
        if (data) {
            for (const auto& c : data->GetComponents()) {
                // Colour and diffuse components are not merged, nor are components without data.
                if (c->semantic == VF_COLOUR || c->semantic == VF_DIFFUSE || !c->GetData())
                    continue;
                VertexComponentDataPool* into = merged.FindComponent(c->semantic);
                if (!into)
                    into = merged.AddComponent(c->semantic, c->type, total);
                // A component whose type differs from the one already merged under its semantic is
                // skipped for this source, leaving that range zero.
                if (!into || into->type != c->type)
                    continue;
                // A source that lacks a component leaves its range zero: the offset follows the
                // vertex base, not the bytes of the sources that had one.
                const std::uint64_t size = VertexElementSize(c->type);
                const std::uint64_t offset = base * size;
                // With 12-byte elements and sources of 100 and 50 vertices, the second writes 600
                // bytes at offset 1200. Bytes are clipped to the source's vertex count, and a copy
                // that would pass the merged array is skipped.
                const std::uint64_t bytes = std::min<std::uint64_t>(
                    c->GetDataSize(), std::uint64_t(s->GetVertexCount()) * size);
                if (offset + bytes <= into->GetDataSize())
                    std::memcpy(into->GetData() + offset, c->GetData(), bytes);
            }
        }
        // Advances even for a source without vertex data, so later sources keep their vertex base.
        base += s->GetVertexCount();
    }
}

void SkinMerge::MergeIndexData() {
    IndexData& merged = *GetIndexData();
    // Only groups every source has are merged: the group count is the smallest render-group count
    // among the sources.
    std::uint32_t groups = kNoGroups;
    for (const Skin* s : sources_)
        groups = std::min(groups, static_cast<std::uint32_t>(s->GetRenderGroups().size()));
    std::uint32_t grouped = 0;
    for (std::uint32_t g = 0; g < groups; ++g) grouped += GetGroupIndexCount(g);
    // Sized to the larger of all source indices and the grouped ones, so the grouped writes below
    // always fit.
    merged.AllocateIndices(std::max(GetTotalIndexCount(), grouped));
    if (const IndexData* first = sources_.front()->GetIndexData())
        merged.SetLeadingWord(first->GetLeadingWord());
    std::uint32_t* out = merged.GetIndices();

    // Merged groups are laid out one after another, and within a group the sources follow in
    // source order; at counts the indices written so far.
    std::uint32_t at = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t n = GetGroupIndexCount(g);
        auto group = std::make_unique<LodStripArray>();
        // One triangle-list entry per merged group, starting at byte 4 * at; the group's value is
        // its triangle count.
        group->entries.push_back({PT_TRIANGLE_LIST, n, n, 4 * at, 0});
        group->value = n / 3;
        AddRenderGroup(std::move(group));
        std::uint32_t base = 0;
        for (const Skin* s : sources_) {
            const IndexData* index = s->GetIndexData();
            const std::uint32_t count = GroupIndexCount(*s, g);
            const std::uint32_t start = GroupStart(*s, g);
            const std::uint32_t* from = index ? index->GetIndices() : nullptr;
            const std::uint32_t available = index ? index->GetArraySize() : 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t source = std::uint64_t(start) + i;
                // Each index is shifted by the source's vertex base: with a first source of 100
                // vertices, index 5 of the second becomes 105. A source without index data, or a
                // position past its array, writes the base itself.
                out[at + i] = base + (from && source < available ? from[source] : 0);
            }
            at += count;
            base += s->GetVertexCount();
        }
    }
    // The index size follows the device, as MaxVertices does for the limit Merge checked.
    merged.CreateBuffer(DeviceUses32BitIndices() ? IS_32BIT : IS_16BIT, BU_STATIC | BU_WRITE_ONLY);
    if (!GetRenderGroups().empty())
        SetCurrentGroup(GetRenderGroups().front().get());
}

GeometrySkinMerge::GeometrySkinMerge(CResourceManager* manager)
    : GeometrySkin(manager, "MergedGeomtrySkin", "GeometrySkin", 0) {}

std::unique_ptr<Mesh> GeometrySkinMerge::CreateMesh(const std::string& name) {
    // AddMergedMesh casts what AddMesh returns to SkinMerge, which holds for meshes made by this
    // override.
    return std::make_unique<SkinMerge>(this, name);
}

SkinMerge* GeometrySkinMerge::AddMergedMesh(const std::vector<const Skin*>& sources) {
    auto* merged = static_cast<SkinMerge*>(AddMesh());
    merged->SetSources(sources);
    if (!merged->Merge()) {
        // Besides RemoveMesh, the last entry of meshes_ is popped, so a refused merge leaves no
        // mesh behind.
        RemoveMesh(merged);
        meshes_.pop_back();
        return nullptr;
    }
    merged->SetSortKey(0);
    return merged;
}

}  // namespace Zel
