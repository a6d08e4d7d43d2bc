/*
 * Reads a geometry chunk from a binary stream into a Geometry. ReadRecord pulls the fixed record
 * and its four trailing lists, PartTableWhole checks that the scale, translation and rotation
 * lists match in length and hold finite numbers, and ApplyRecord copies the record onto the
 * geometry. Read then reads each mesh part with the reader its mesh type selects, then the
 * animation tracks, then the material file names, in that stream order. A failed step stops the
 * read with false and leaves the stream partway through. Each count is checked with CountFits
 * against the stream before any loop runs over it.
 */
#include "Entity/Geometry/IOGeometryBin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "Core/ChunkStream.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Entity/Geometry/AnimationManager.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/ChunkRecord.h"
#include "Entity/Geometry/ChunkTags.h"
#include "Entity/Geometry/ClothMeshData.h"
#include "Entity/Geometry/DeformedMesh.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/IOActionBin.h"
#include "Entity/Geometry/IOClothBin.h"
#include "Entity/Geometry/IODeformedBin.h"
#include "Entity/Geometry/IOMeshBin.h"
#include "Entity/Geometry/IOSkinBin.h"
#include "Entity/Geometry/Skin.h"
#include <cstdio>
#include "Entity/Geometry/Mesh.h"

namespace Zel {
namespace IOGeometryBin {
namespace {

// Byte offset of the first of the record's 16 column-major matrices: 68 + 16 × 64 = 1092, the
// offset where the matrix count follows.
constexpr std::uint32_t kMatrixTable = 68;

// count vectors of N floats, read in one piece.
template <std::size_t N>
bool ReadFloatList(IZelStream* stream, std::uint32_t count,
                   std::vector<std::array<float, N>>& list) {
    static_assert(sizeof(std::array<float, N>) == 4 * N, "vectors are packed floats");
    // CountFits checks count × 4N bytes first, so an oversized count is rejected before count × N
    // words are requested; for N = 3 and count 5 that is 60 bytes, or 15 words.
    std::vector<std::uint32_t> words;
    if (!CountFits(stream, count, 4 * N) || !ReadU32Array(stream, count * N, words))
        return false;
    list.resize(count);
    // An empty list skips the copy, since the data pointers of empty vectors may be null.
    if (count)
        std::memcpy(list.data(), words.data(), words.size() * 4);
    return true;
}

// The smallest part chunk: a mesh chunk's header, record and empty string record.
constexpr std::uint64_t kPartChunkMin = 12 + ChunkRecordSize::kMesh + 12;

// Bounds, header words and the matrix table replace what the geometry held, but the extra words
// and the three placement lists are appended to its own lists. Reading into a geometry that
// already holds such lists therefore lengthens them.
void ApplyRecord(Geometry& geometry, GeometryChunkRecord& record) {
    geometry.GetBounds().SetMinMax(record.boxMin.data(), record.boxMax.data());
    std::copy(record.headerWords.begin(), record.headerWords.end(),
              geometry.GetHeaderWords().begin());
    // Matrices are staged as Matrix4 so the whole table is handed over in one call, together with
    // the record's matrix count.
    std::array<Matrix4, Geometry::kMatrixSlots> matrices;
    for (std::uint32_t i = 0; i < Geometry::kMatrixSlots; ++i)
        std::copy(record.matrices[i].begin(), record.matrices[i].end(), matrices[i].m);
    geometry.SetMatrixTable(matrices, record.matrixCount);
    const auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(geometry.GetExtraWords(), record.extraWords);
    append(geometry.GetScales(), record.scales);
    append(geometry.GetTranslations(), record.translations);
    append(geometry.GetRotations(), record.rotations);
}

// The geometry's animation tracks, named after its load path; a track of that name that the
// animation manager holds already is refilled and not added again.
bool ReadAnimations(Geometry& geometry, std::uint32_t count, IZelStream* stream) {
    // The least stream room one track can take: its chunk header, the animation record, an empty
    // string and the keys record.
    constexpr std::uint64_t kTrackChunkMin =
        12 + ChunkRecordSize::kAnimation + 12 + ChunkRecordSize::kAnimationKeys;
    if (!CountFits(stream, count, kTrackChunkMin)) {
        LogTyped(LOG_ENGINE_INIT, "IOGeometryBin::Read: %u animation tracks run past the end of %s",
                 count, stream->GetName().c_str());
        return false;
    }
    // Without an animation manager no track is kept, but each one is still read so the stream
    // moves past it.
    AnimationManager* animations = Globals::Find(&Globals::GetAnimationManager);
    for (std::uint32_t j = 0; j < count; ++j) {
        char suffix[32];
        // Track j is named after the load path, so a geometry loaded from a/b.bin gets
        // a/b.bin.animation0 for j = 0.
        std::snprintf(suffix, sizeof suffix, ".animation%u", j);
        const std::string name = geometry.GetLoadPath() + suffix;
        AnimationTrack* track = nullptr;
        bool added = false;
        if (animations) {
            track = dynamic_cast<AnimationTrack*>(animations->GetByName(name));
            if (track) {
                // An existing track of this name is emptied and refilled in place; only a newly
                // created track is attached to the geometry below.
                track->UnloadImpl();
            } else {
                track = dynamic_cast<AnimationTrack*>(animations->Create(name));
                added = track != nullptr;
            }
        }
        // When the manager supplies no track, a scratch track owned here takes the data and is
        // destroyed at the end of the iteration.
        std::unique_ptr<AnimationTrack> scratch;
        if (!track) {
            scratch = std::make_unique<AnimationTrack>(nullptr, name, "", 0);
            track = scratch.get();
        }
        if (added)
            geometry.AddAnimation(SharedPtr<CResource>(track));
        // The bone value the track reader returns is not used here.
        std::uint32_t bone = 0;
        if (!IOAnimationBin::Read(*track, bone, stream))
            return false;
    }
    return true;
}

// Whether the record's part table is whole: one part is a scale, a translation and a rotation,
// so lists of different lengths leave parts without a placement, whose meshes the model would
// never show; a placement not a number or infinite hides its part as well.
bool PartTableWhole(const GeometryChunkRecord& record, const char* name) {
    const std::size_t scales = record.scales.size();
    if (scales != record.translations.size() || scales != record.rotations.size()) {
        LogTyped(LOG_ENGINE_INIT,
                 "IOGeometryBin::Read: the part table of %s holds %zu scales, %zu translations "
                 "and %zu rotations",
                 name, scales, record.translations.size(), record.rotations.size());
        return false;
    }
    // Every component of every vector must be finite; an empty list passes.
    const auto finite = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& v) {
            return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
        });
    };
    if (!finite(record.scales) || !finite(record.translations) || !finite(record.rotations)) {
        LogTyped(LOG_ENGINE_INIT,
                 "IOGeometryBin::Read: the part table of %s holds values out of range", name);
        return false;
    }
    return true;
}

}  // namespace

// Fails on the first bad record, part, track or material name; parts and tracks read before that
// stay on the geometry.
bool Read(Geometry& geometry, IZelStream* stream, const std::string& directory) {
    GeometryChunkRecord record;
    if (!ReadRecord(record, stream) || !PartTableWhole(record, stream->GetName().c_str()))
        return false;
    // Only an object of exactly type Geometry takes the resource word from this chunk;
    // IOGeometrySkinBin::Read sets a GeometrySkin's word from its own skin chunk before calling
    // here.
    if (typeid(geometry) == typeid(Geometry))
        geometry.SetResourceWord(record.resourceWord);
    ApplyRecord(geometry, record);
    const char* name = stream->GetName().c_str();
    // A part count the stream cannot hold at the smallest part size fails before any mesh is
    // added.
    if (!CountFits(stream, record.partCount, kPartChunkMin)) {
        LogTyped(LOG_ENGINE_INIT, "IOGeometryBin::Read: %u parts run past the end of %s",
                 record.partCount, name);
        return false;
    }
    for (std::uint32_t i = 0; i < record.partCount; ++i) {
        // The mesh type of the part AddMesh creates chooses the reader. The static casts below
        // depend on types 1, 2 and 3 being a Skin, a DeformedMesh and a ClothMeshData object.
        Mesh* part = geometry.AddMesh();
        const std::uint32_t type = part->GetMeshType();
        bool ok = false;
        if (type == 0) {
            ok = IOMeshBin::Read(*part, stream);
        } else if (type == 1) {
            ok = IOSkinBin::Read(static_cast<Skin&>(*part), stream);
        } else if (type == 2) {
            ok = IODeformedMeshBin::Read(static_cast<DeformedMesh&>(*part), stream);
        } else if (type == 3) {
            ok = IOClothMeshDataBin::Read(static_cast<ClothMeshData&>(*part), stream);
        } else {
            LogTyped(LOG_ENGINE_INIT,
                     "IOGeometryBin::Read: part %u of %s has mesh type %u, which cannot be read "
                     "yet",
                     i, name, type);
        }
        // An unknown type leaves ok false, so the read stops at that part.
        if (!ok)
            return false;
        // Cloth mesh data carries a sort key of its own.
        if (type != 3)
            part->SetSortKey(i);
        // A model with a part table shows each mesh through the part its group names.
        const std::size_t tableParts = record.scales.size();
        // With a table of 4 placements, group words 0 to 3 pass and 4 fails. A model with no table
        // skips this check.
        if (tableParts > 0 && part->GetGroupWord() >= tableParts) {
            LogTyped(LOG_ENGINE_INIT,
                     "IOGeometryBin::Read: mesh %u of %s belongs to part %u of a table of %zu", i,
                     name, part->GetGroupWord(), tableParts);
            return false;
        }
    }
    // Tracks follow all parts in the stream, and material names follow the tracks.
    if (!ReadAnimations(geometry, record.animationCount, stream))
        return false;
    return ReadMaterialFiles(record.materialFileCount, stream, directory,
                             geometry.GetMaterialFiles());
}

// Fields come from fixed record offsets: box minimum at 4, maximum at 16, ten header words from 28
// to 67, sixteen 64-byte matrices from 68, then seven counts from 1092 to 1116.
bool ReadRecord(GeometryChunkRecord& geometry, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOGeometryBin::Read");
    ChunkRecord chunk;
    if (!chunk.ReadHeader(stream, ID_GEOMETRY, site, "IOGeometryBin::Read时遇到未知的Tag"))
        return false;
    // The resource word comes from the chunk header, not from the record.
    geometry.resourceWord = chunk.GetResourceWord();
    chunk.ReadRecord(stream, ChunkRecordSize::kGeometry, false, site);
    geometry.partCount = chunk.U32(0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        geometry.boxMin[i] = chunk.F32(4 + 4 * i);
        geometry.boxMax[i] = chunk.F32(16 + 4 * i);
    }
    for (std::uint32_t i = 0; i < 10; ++i) geometry.headerWords[i] = chunk.U32(28 + 4 * i);
    for (std::uint32_t i = 0; i < 16; ++i)
        chunk.ColumnMajorMatrix(kMatrixTable + 64 * i, geometry.matrices[i].data());
    geometry.matrixCount = chunk.U32(1092);
    const std::uint32_t extraWordCount = chunk.U32(1096);
    const std::uint32_t scaleCount = chunk.U32(1100);
    const std::uint32_t translationCount = chunk.U32(1104);
    const std::uint32_t rotationCount = chunk.U32(1108);
    geometry.animationCount = chunk.U32(1112);
    geometry.materialFileCount = chunk.U32(1116);
    // Sizes are summed in 64 bits so large counts cannot wrap. For example, 2 words, 3 scales, 3
    // translations and 3 rotations need 8 + 36 + 36 + 48 = 128 bytes, and all of them must fit
    // before any list is read.
    const std::uint64_t listBytes = 4ull * extraWordCount + 12ull * scaleCount +
                                    12ull * translationCount + 16ull * rotationCount;
    // The lists follow the record in this order: extra words, scales of 3 floats, translations of
    // 3 floats, rotations of 4 floats.
    if (!CountFits(stream, listBytes, 1) ||
        !ReadU32Array(stream, extraWordCount, geometry.extraWords) ||
        !ReadFloatList(stream, scaleCount, geometry.scales) ||
        !ReadFloatList(stream, translationCount, geometry.translations) ||
        !ReadFloatList(stream, rotationCount, geometry.rotations)) {
        LogTyped(LOG_ENGINE_INIT,
                 "IOGeometryBin::Read: lists of %u words, %u scales, %u translations and %u "
                 "rotations run past the end of %s",
                 extraWordCount, scaleCount, translationCount, rotationCount,
                 stream->GetName().c_str());
        return false;
    }
    return true;
}

// Names are appended, each joined to the directory, so entries the caller already put in the list
// are kept. A failed name stops the loop, and the names read before it stay added.
bool ReadMaterialFiles(std::uint32_t count, IZelStream* stream, const std::string& directory,
                       std::vector<std::string>& materialFiles) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!ReadShortString(stream, name)) {
            ReportChunkAssert(ZEL_CHUNK_SITE("Zel::IOGeometryBin::Read"),
                              "IOGeometryBin::Read时读取材质文件名字符串失败");
            return false;
        }
        materialFiles.push_back(JoinLibraryPath(directory, name));
    }
    return true;
}

}  // namespace IOGeometryBin
}  // namespace Zel
