/*
 * Readers for skinned geometry and the data attached to it: the skinned geometry chunk with its
 * skeleton and actions, skin meshes with their bone palette and per-vertex blend records,
 * skeletons and their bones, and bound shapes. IOGeometrySkinBin::Read reads its own small chunk,
 * then the base geometry through IOGeometryBin, then an optional skeleton and the actions, all
 * from one stream in that order. IOSkeletonBin::Read reads every bone first and links parents only
 * after all of them exist. Failures that end a read return false; checks reported as "Exp Failed!"
 * let the read go on.
 */
#include "Entity/Geometry/IOSkinBin.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "Core/ChunkStream.h"
#include "Core/DebugHelperImpl.h"
#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/ChunkRecord.h"
#include "Entity/Geometry/ChunkTags.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/IOActionBin.h"
#include "Entity/Geometry/IOGeometryBin.h"
#include "Entity/Geometry/IOMeshBin.h"
#include "Entity/Geometry/ReaderReports.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/Skin.h"
#include "Physics/BoundCapsule.h"
#include "Physics/BoundSphere.h"

namespace Zel {

namespace {

// A skin with at most 29 palette bones uses the small record with 29 slots; more bones select the
// large record with Skin::kMaxPaletteBones slots.
constexpr std::uint32_t kSmallPaletteSlots = 29;
// The smallest chunks that can follow: a bone (header, record, empty string) and an action
// (header, record, two empty strings).
constexpr std::uint64_t kBoneChunkMin = 12 + ChunkRecordSize::kBone + 12;
constexpr std::uint64_t kActionChunkMin = 12 + ChunkRecordSize::kAction + 24;

// Returns an action whose read failed to the factory it came from, when that factory exists.
void ReleaseAction(Action* action) {
    if (Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory))
        factory->Release(action);
}

}  // namespace

namespace IOGeometrySkinBin {

// The skin chunk comes first in the stream; its skeleton flag (offset 0) and action count (offset
// 4) are kept while the base geometry that follows it is read.
bool Read(GeometrySkin& geometry, IZelStream* stream, const std::string& directory) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOGeometrySkinBin::Read");
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_GEOMETRYSKIN, ChunkRecordSize::kGeometrySkin, site,
                    "IOGeometrySkinBin::Read遇到未知的Tag"))
        return false;
    // Only the exact type takes this word, matching the base reader, so a further subclass sets
    // its own resource word.
    if (typeid(geometry) == typeid(GeometrySkin))
        geometry.SetResourceWord(chunk.GetResourceWord());
    const bool withSkeleton = chunk.U32(0) != 0;
    const std::uint32_t actionCount = chunk.U32(4);
    if (!IOGeometryBin::Read(geometry, stream, directory)) {
        ReportReaderError("IOGeometrySkinBin::Read读取基类信息时出错！");
        return false;
    }
    if (withSkeleton) {
        // A skeleton that is already present is reported and then replaced by the one read here.
        if (geometry.GetSkeleton())
            ReportChunkAssert(site, "Exp Failed!");
        SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
        // The skeleton is found or loaded under the geometry's name, reading from this same
        // stream.
        Skeleton* skeleton =
            skeletons ? skeletons->GetOrLoadFromStream(geometry.GetName(), stream) : nullptr;
        if (!skeleton) {
            ReportReaderError("IOGeometrySkinBin::Read读取骨架信息时出错！");
            return false;
        }
        geometry.SetSkeleton(skeleton);
    }
    if (!CountFits(stream, actionCount, kActionChunkMin)) {
        LogTyped(LOG_ENGINE_INIT, "IOGeometrySkinBin::Read: %u actions run past the end of %s",
                 actionCount, stream->GetName().c_str());
        return false;
    }
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    // Actions are read against the skeleton's name, which is empty when there is no skeleton.
    const std::string skeletonName =
        geometry.GetSkeleton() ? geometry.GetSkeleton()->GetName() : std::string();
    for (std::uint32_t i = 0; i < actionCount; ++i) {
        Action* action = factory ? factory->Acquire() : nullptr;
        if (!action) {
            LogError("IOGeometrySkinBin::Read: no action can be taken from the action factory");
            return false;
        }
        std::string name, file;
        std::uint32_t word = 0;
        // Action files are resolved against the directory plus a slash; only the file value is
        // stored with the action.
        if (!IOActionBin::Read(*action, directory + "/", name, file, skeletonName, stream, word)) {
            ReleaseAction(action);
            return false;
        }
        // A successfully read action is handed to the geometry with its full file path; only
        // failed actions are released here.
        geometry.AddAction(action, directory + "/" + file);
    }
    return true;
}

}  // namespace IOGeometrySkinBin

namespace IOSkinBin {

bool Read(Skin& skin, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOSkinBin::Read");
    ChunkRecord chunk;
    if (!chunk.ReadHeader(stream, ID_SKIN, site, "IOSkinBin::Read读取到错误的Tag"))
        return false;
    std::uint32_t count = 0;
    // The palette bone count comes before the rest of the record and decides the record's size.
    ReadU32(stream, count);
    const bool large = count > kSmallPaletteSlots;
    const std::uint32_t size = large ? ChunkRecordSize::kSkinLarge : ChunkRecordSize::kSkinSmall;
    // A size word that disagrees is reported, but the record is still read at the size the count
    // selects.
    if (chunk.GetSizeWord() != size)
        ReportChunkAssert(site, "Exp Failed!");
    // The rest of the record: the palette slots the count selects and two reserved words.
    chunk.ReadRecord(stream, size - 4, false, site);
    // A count above the largest palette fails only after its record has been consumed.
    if (count > Skin::kMaxPaletteBones) {
        LogTyped(LOG_ENGINE_INIT, "IOSkinBin::Read: palette of %u bones in %s (at most %u)", count,
                 stream->GetName().c_str(), Skin::kMaxPaletteBones);
        return false;
    }
    std::array<std::uint32_t, Skin::kMaxPaletteBones> palette{};
    const std::uint32_t slots = large ? Skin::kMaxPaletteBones : kSmallPaletteSlots;
    // Small records fill slots 0 to 28 and leave the rest zero.
    for (std::uint32_t k = 0; k < slots; ++k) palette[k] = chunk.U32(4 * k);
    skin.SetPalette(count, palette);
    if (!IOMeshBin::Read(skin, stream))
        return false;
    // The blend records must still be empty at this point; a mesh that already holds some fails.
    if (!skin.GetBlendRecords().empty()) {
        ReportChunkAssert(site, "Exp Failed!");
        LogTyped(LOG_ENGINE_INIT, "IOSkinBin::Read: a second blend record block for %s in %s",
                 skin.GetName().c_str(), stream->GetName().c_str());
        return false;
    }
    const std::uint32_t vertices = skin.GetVertexCount();
    std::vector<std::uint32_t> words;
    // Each vertex has one nine-word blend record: a bone count, four bone indices and four weights
    // stored as float bits.
    if (!CountFits(stream, vertices, Skin::kBlendRecordBytes) ||
        !ReadU32Array(stream, vertices * (Skin::kBlendRecordBytes / 4), words)) {
        LogTyped(LOG_ENGINE_INIT, "IOSkinBin::Read: %u blend records run past the end of %s",
                 vertices, stream->GetName().c_str());
        return false;
    }
    std::vector<SkinBlendRecord>& blend = skin.GetBlendRecords();
    blend.resize(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const std::uint32_t* w = &words[9 * v];
        // Counts are read as signed and clamped, so 7 becomes 4 and a word with the top bit set
        // becomes 0.
        blend[v].count = std::clamp(static_cast<std::int32_t>(w[0]), 0, 4);
        for (std::uint32_t k = 0; k < 4; ++k) {
            blend[v].bones[k] = w[1 + k];
            std::memcpy(&blend[v].weights[k], &w[5 + k], 4);
        }
    }
    // Blend components and bone batches are built only after every record is in place.
    skin.CreateBlendComponents();
    skin.BuildBoneBatches();
    return true;
}

}  // namespace IOSkinBin

namespace IOSkeletonBin {

// Record offsets: root index at 0, bone count at 4, the two role bones at 12 and 16, the foot
// bones at 20 and 24.
bool Read(Skeleton& skeleton, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOSkeletonBin::Read");
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_SKELETON, ChunkRecordSize::kSkeleton, site,
                    "IOSkeletonBin::Read遇到未知的Tag"))
        return false;
    const std::uint32_t boneCount = chunk.U32(4);
    if (!CountFits(stream, boneCount, kBoneChunkMin)) {
        LogTyped(LOG_ENGINE_INIT, "IOSkeletonBin::Read: %u bones run past the end of %s", boneCount,
                 stream->GetName().c_str());
        return false;
    }
    // Bones from an earlier load are released before the new ones are appended.
    skeleton.ReleaseBones();
    skeleton.SetRoleBones(chunk.I32(12), chunk.I32(16));
    skeleton.SetFootBone(0, chunk.I32(20));
    skeleton.SetFootBone(1, chunk.I32(24));
    // File ids and parent ids are kept by position so that parents can be resolved once all bones
    // exist.
    std::vector<std::int32_t> ids(boneCount), parentIds(boneCount);
    for (std::uint32_t i = 0; i < boneCount; ++i) {
        Bone* bone = skeleton.AppendBone();
        if (!bone || !IOBoneBin::Read(*bone, ids[i], parentIds[i], stream))
            return false;
    }
    const std::vector<Bone*>& bones = skeleton.GetBones();
    for (std::uint32_t i = 0; i < boneCount; ++i) {
        // A negative parent id marks a root, and an id that matches no bone leaves the bone
        // without a parent. Otherwise the first bone with that id becomes the parent, so parent id
        // 7 held by the bone at position 2 links to position 2.
        if (parentIds[i] < 0)
            continue;
        const auto parent = std::find(ids.begin(), ids.end(), parentIds[i]);
        if (parent == ids.end())
            continue;
        const auto p = static_cast<std::int32_t>(parent - ids.begin());
        bones[i]->SetParent(bones[p], p);
        bones[p]->AddChild(bones[i], static_cast<std::int32_t>(i));
    }
    // The root index is set after linking, and FinishTree's fault result decides success.
    skeleton.SetRootIndex(chunk.I32(0));
    return skeleton.FinishTree() == SkeletonFault::None;
}

}  // namespace IOSkeletonBin

namespace IOBoneBin {

// Record offsets: id at 0, parent id at 4, link word count at 8, weight at 12, local position at
// 16, local rotation at 28, model position at 44, then three column-major matrices at 56, 120 and
// 184. The name and the link words follow the record.
bool Read(Bone& bone, std::int32_t& id, std::int32_t& parentId, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOBoneBin::Read");
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_BONE, ChunkRecordSize::kBone, site, "IOBoneBin::Read遇到未知的Tag"))
        return false;
    id = chunk.I32(0);
    parentId = chunk.I32(4);
    const std::uint32_t links = chunk.U32(8);
    bone.SetFileId(id);
    bone.SetWeight(chunk.F32(12));
    for (std::uint32_t k = 0; k < 3; ++k) {
        bone.GetLocalPosition()[k] = chunk.F32(16 + 4 * k);
        bone.GetModelPosition()[k] = chunk.F32(44 + 4 * k);
    }
    for (std::uint32_t k = 0; k < 4; ++k) bone.GetLocalRotation()[k] = chunk.F32(28 + 4 * k);
    chunk.ColumnMajorMatrix(56, bone.GetInverseBindMatrix());
    chunk.ColumnMajorMatrix(120, bone.GetBindMatrix());
    chunk.ColumnMajorMatrix(184, bone.GetParentRelativeMatrix());
    std::string name;
    if (!ReadShortString(stream, name)) {
        ReportChunkAssert(site, "IOGeometrySkinBin::Read读取字符串错误");
        return false;
    }
    // An over-long name is reported but still set.
    if (name.size() > Bone::kMaxNameLength)
        ReportChunkAssert(site, "Exp Failed!");
    bone.SetName(name);
    std::vector<std::uint32_t>& linkWords = bone.GetWordList();
    if (!ReadU32Array(stream, links, linkWords)) {
        // On failure the link words are cleared, so the bone keeps none of a partial read.
        linkWords.clear();
        LogTyped(LOG_ENGINE_INIT,
                 "IOBoneBin::Read: %u link words of bone %s run past the end of %s", links,
                 bone.GetName(), stream->GetName().c_str());
        return false;
    }
    return true;
}

}  // namespace IOBoneBin

namespace IOBoundBin {

namespace {

// Reads a tagged shape chunk with a record of the given size, using the report text both in the
// chunk site and as the wrong-tag report.
bool ReadShape(IZelStream* stream, std::uint32_t tag, std::uint32_t size, const char* report,
               ChunkRecord& chunk) {
    return chunk.Read(stream, tag, size, ChunkSite{__FILE_NAME__, __LINE__, report}, report);
}

}  // namespace

bool ReadSphere(BoundSphere& sphere, IZelStream* stream) {
    ChunkRecord chunk;
    if (!ReadShape(stream, ID_BOUNDSPHERE, ChunkRecordSize::kBoundSphere,
                   "IOBoundSphereBin::Read读取到错误的Tag", chunk))
        return false;
    sphere.SetRadius(chunk.F32(0));
    return true;
}

bool ReadCapsule(BoundCapsule& capsule, IZelStream* stream) {
    ChunkRecord chunk;
    if (!ReadShape(stream, ID_BOUNDCAPSULE, ChunkRecordSize::kBoundCapsule,
                   "IOBoundCapsuleBin::Read读取到错误的Tag", chunk))
        return false;
    capsule.SetRadius(chunk.F32(0));
    capsule.SetHeight(chunk.F32(4));
    return true;
}

// The slot stays null unless the whole read succeeds. Record offsets: sixteen floats of local
// transform at 0, shape kind at 64 (0 sphere, 1 capsule), identifier at 68. The shape chunk and
// then the name follow the record.
bool Read(BoundBase*& slot, IZelStream* stream) {
    slot = nullptr;
    ChunkRecord chunk;
    if (!ReadShape(stream, ID_BOUND, ChunkRecordSize::kBound, "IOBoundBin::Read读取到错误的Tag",
                   chunk))
        return false;
    float local[16];
    for (std::uint32_t k = 0; k < 16; ++k) local[k] = chunk.F32(4 * k);
    BoundBase* shape = nullptr;
    bool ok = false;
    switch (chunk.U32(64)) {
        case 0:
            if (BoundSphere* sphere = AcquireBoundSphere()) {
                shape = sphere;
                ok = ReadSphere(*sphere, stream);
            }
            break;
        case 1:
            if (BoundCapsule* capsule = AcquireBoundCapsule()) {
                shape = capsule;
                ok = ReadCapsule(*capsule, stream);
            }
            break;
        default:
            LogTyped(LOG_ENGINE_INIT, "IOBoundBin::Read: unknown shape kind %u in %s",
                     chunk.U32(64), stream->GetName().c_str());
            return false;
    }
    std::string name;
    if (!shape || !ok || !ReadShortString(stream, name)) {
        // A shape that was taken but not finished is recycled.
        if (shape)
            shape->Recycle();
        return false;
    }
    shape->SetIdentifier(chunk.U32(68));
    shape->SetLocalTransform(local);
    shape->SetName(name);
    slot = shape;
    return true;
}

}  // namespace IOBoundBin
}  // namespace Zel
