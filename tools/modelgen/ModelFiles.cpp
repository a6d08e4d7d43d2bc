/*
 * Builds whole model files from their descriptions and returns the finished bytes with their
 * sections. Each writer is built from the caller's FaultPlan. The six chunk files share WriteRoot,
 * which only differs in the root chunk name and the chunk writer it calls. The LOD companion walks
 * meshes in the order CompanionMeshes gathers them. The plain action file writes its track entries
 * first and patches each entry's offset once that track's block starts.
 */
#include "modelgen/ModelFiles.h"

#include <stdexcept>

#include "modelgen/ChunkTags.h"
#include "modelgen/ChunkWriters.h"

namespace ZelModelGen {

namespace {

// Byte length of a plain track record, from word0 through the trailing 68 zero bytes;
// WritePlainActionFile checks every record against it.
constexpr std::size_t kPlainTrackRecordSize = 184;

template <typename Desc, typename Writer>
WrittenFile WriteRoot(const Desc& desc, const FaultPlan& faults, const char* root, Writer write) {
    // A fresh writer per call, so no stream state carries from one file to the next.
    ChunkStreamWriter w(faults);
    write(w, desc, root);
    return w.Finish();
}

}  // namespace

WrittenFile WriteGeometryFile(const GeometryDesc& g, const FaultPlan& faults) {
    return WriteRoot(g, faults, "geometry", WriteGeometryChunk);
}

WrittenFile WriteSkinnedGeometryFile(const SkinnedGeometryDesc& s, const FaultPlan& faults) {
    return WriteRoot(s, faults, "skinnedGeometry", WriteSkinnedGeometryChunk);
}

WrittenFile WriteActionLibraryFile(const ActionDesc& action, const FaultPlan& faults) {
    return WriteRoot(action, faults, "actionChunk", WriteActionChunk);
}

WrittenFile WriteBodyPartFile(const BodyPartDesc& part, const FaultPlan& faults) {
    return WriteRoot(part, faults, "bodyPart", WriteBodyPartChunk);
}

WrittenFile WriteMorphGeometryFile(const MorphGeometryDesc& m, const FaultPlan& faults) {
    return WriteRoot(m, faults, "morphGeometry", WriteMorphGeometryChunk);
}

WrittenFile WriteClothGeometryFile(const ClothGeometryDesc& c, const FaultPlan& faults) {
    return WriteRoot(c, faults, "clothGeometry", WriteClothGeometryChunk);
}

WrittenFile WriteLodCompanion(const std::vector<const MeshDesc*>& meshes,
                              const FaultPlan& faults) {
    ChunkStreamWriter w(faults);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const MeshDesc& mesh = *meshes[i];
        // Enter names the block "mesh0", "mesh1" and so on; the matching Leave below closes it
        // before the next mesh.
        w.Enter(Indexed("mesh", i));
        w.Mark(SectionKind::Block, w.Path());
        // The total counts main groups plus LOD groups. With 3 main groups and 2 LOD groups it is
        // 5, and the LOD chunks are named lod3 and lod4.
        w.U32("stripTotal", Count32(mesh.groups.size() + mesh.lodGroups.size()));
        // Companion groups carry on the numbering of the main file's groups.
        for (std::size_t k = 0; k < mesh.lodGroups.size(); ++k)
            WriteLodStripChunk(w, mesh.lodGroups[k], Indexed("lod", mesh.groups.size() + k));
        if (mesh.writeIndexBuffer) {
            w.BeginChunk("indexBuffer", kTagIndexBuffer, kSizeIndexBuffer);
            w.U32("lodIndexCount", Count32(mesh.lodIndices.size()));
            // An explicit lodBaseIndexCount overrides the default, which is the main file's index
            // count.
            w.U32("baseIndexCount", mesh.lodBaseIndexCount ? *mesh.lodBaseIndexCount
                                                           : Count32(mesh.indices.size()));
            w.U32("clearBytes", mesh.lodClearBytes);
            w.U32("word0", mesh.lodWords[0]);
            w.U32("word1", mesh.lodWords[1]);
            // Closes the five-word record so the LOD index array follows it inside the same chunk.
            w.EndRecord();
            w.U32Array("indices", mesh.lodIndices);
            w.EndChunk();
        }
        w.Leave();
    }
    return w.Finish();
}

std::vector<const MeshDesc*> CompanionMeshes(const BodyPartDesc& part) {
    std::vector<const MeshDesc*> out;
    for (const BodyPartSkinDesc& skin : part.skins) {
        // Appending skin by skin keeps the meshes in the order the main file's reader meets them.
        std::vector<const MeshDesc*> meshes = MeshesInReadOrder(skin.skin.geometry);
        out.insert(out.end(), meshes.begin(), meshes.end());
    }
    return out;
}

std::vector<const MeshDesc*> CompanionMeshes(const ClothGeometryDesc& cloth) {
    return MeshesInReadOrder(cloth.geometry);
}

WrittenFile WritePlainActionFile(const PlainActionDesc& action, const FaultPlan& faults) {
    RecordWriter w(faults);
    w.Enter("action");
    w.Mark(SectionKind::Block, "action#header");
    // Five reserved zero words; with trackCount the header is 24 bytes.
    w.Zeros(20);
    w.U32("trackCount", Count32(action.tracks.size()));
    w.Mark(SectionKind::Data, "action#entries");
    std::vector<std::size_t> entryOffsets;
    for (std::size_t i = 0; i < action.tracks.size(); ++i) {
        w.Mark(SectionKind::Data, w.PathOf(Indexed("entry", i)));
        w.Raw32(0);
        // Remembers where this entry's offset word sits, 4 bytes into the 72-byte entry, so it can
        // be patched later.
        entryOffsets.push_back(w.Size());
        w.Raw32(0);  // the track block's offset, known once the block is placed
        w.Zeros(64);
    }
    w.Mark(SectionKind::Block, "action#action");
    w.F32("length", action.length);
    w.Raw32(0);
    w.U32("boneCount", Count32(action.boneIndices.size()));
    // With length, the zero word and boneCount this makes the 84-byte action block.
    w.Zeros(72);
    w.U32Array("boneIndices", action.boneIndices);
    for (std::size_t i = 0; i < action.tracks.size(); ++i) {
        const AnimTrackDesc& t = action.tracks[i];
        // The current size is where this track's block begins, so the patch must come before
        // anything of the track is written.
        w.PatchField(entryOffsets[i], w.PathOf(Indexed("entry", i)), "offset",
                     Count32(w.Size()));
        w.Enter(Indexed("track", i));
        w.Mark(SectionKind::Block, w.Path());
        w.Zeros(24);
        w.Mark(SectionKind::Record, w.Path() + "#record");
        std::size_t recordStart = w.Size();
        w.U32("word0", t.word0);
        w.F32("value0", t.value0);
        w.F32("value1", t.value1);
        w.U32("word1", t.word1);
        w.U32("frameCount", t.frameCount);
        w.U32("flags", t.flags);
        w.Vec(t.vector1);
        for (float v : t.vectors23) w.RawF(v);
        w.U32("boneIndex", t.boneIndex);
        w.Raw32(0);
        w.U32("frameCountCopy", t.frameCount);
        for (std::uint32_t word : t.keys.words) w.Raw32(word);
        w.U32("positionCount", Count32(t.keys.positions.size()));
        w.U32("rotationCount", Count32(t.keys.rotations.size()));
        w.Zeros(68);
        // Guards the record layout: if the vector or key-word counts in the description change the
        // record length, writing stops with a logic_error.
        if (w.Size() - recordStart != kPlainTrackRecordSize)
            throw std::logic_error("plain track record is not 184 bytes");
        WriteKeyArrays(w, t.keys, t.frameCount, false);
        w.Leave();
    }
    w.Leave();
    return w.Finish();
}

}  // namespace ZelModelGen
