/*
 * Reads index buffer chunks into an IndexBufferRecord and applies a record to IndexData. The
 * one-stream Read takes the index list from the main file. The two-stream Read also takes a chunk
 * from a LOD companion stream and appends its indices after the main ones. It flags a mismatch
 * when the companion was built against a different main index count. Apply moves the indices into
 * the IndexData and can create the device buffer.
 */
#include "Entity/Geometry/IOIndexBufferBin.h"

#include <algorithm>
#include <cstring>

#include "Core/ChunkStream.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/ChunkRecord.h"
#include "Entity/Geometry/ChunkTags.h"
#include "Entity/Geometry/GeometrySceneView.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/MeshData.h"

namespace Zel {
namespace IOIndexBufferBin {
namespace {

// The header of the main chunk; false after the report on a wrong tag.
bool ReadMainHeader(ChunkRecord& chunk, IZelStream* stream) {
    return chunk.ReadHeader(stream, ID_INDEXBUFFER, ZEL_CHUNK_SITE("Zel::IOIndexBufferBin::Read"),
                            "IOIndexBufferBin::Read读取到错误的Tag");
}

// The index count at offset 0 is read by the callers; the mismatch flag is cleared for each new
// record.
void TakeRecord(const ChunkRecord& chunk, IndexBufferRecord& record) {
    record.bufferOffset = chunk.U32(4);
    record.usage = chunk.U32(12);
    record.flags = chunk.U32(16);
    record.lodMismatch = false;
}

bool ReadIndices(IZelStream* stream, std::uint32_t count, std::vector<std::uint32_t>& indices) {
    if (ReadU32Array(stream, count, indices))
        return true;
    LogTyped(LOG_ENGINE_INIT, "IOIndexBufferBin::Read: %u indices run past the end of %s", count,
             stream->GetName().c_str());
    return false;
}

}  // namespace

bool Read(IndexBufferRecord& record, IZelStream* stream) {
    ChunkRecord chunk;
    if (!ReadMainHeader(chunk, stream))
        return false;
    chunk.ReadRecord(stream, ChunkRecordSize::kIndexBuffer, false, ChunkSite{});
    TakeRecord(chunk, record);
    return ReadIndices(stream, chunk.U32(0), record.indices);
}

bool Read(IndexBufferRecord& record, IZelStream* stream, IZelStream* companion) {
    ChunkRecord main;
    if (!ReadMainHeader(main, stream))
        return false;
    ChunkRecord lod;
    // The companion header is read without a tag check. A wrong tag is reported, and the companion
    // is then ignored, leaving a record with main indices only.
    lod.ReadHeader(companion);
    const bool withLod = lod.GetTag() == ID_INDEXBUFFER;
    if (!withLod)
        ReportChunkAssert(ZEL_CHUNK_SITE("Zel::IOIndexBufferBin::Read"),
                          "IOIndexBufferBin::Read读取到错误的Lod的Tag");
    main.ReadRecord(stream, ChunkRecordSize::kIndexBuffer, false, ChunkSite{});
    TakeRecord(main, record);
    const std::uint32_t mainCount = main.U32(0);
    if (!ReadIndices(stream, mainCount, record.indices))
        return false;
    if (!withLod)
        return true;
    lod.ReadRecord(companion, ChunkRecordSize::kIndexBuffer, false, ChunkSite{});
    const std::uint32_t lodCount = lod.U32(0);
    // At offset 4 the companion records the main index count it was built against.
    const std::uint32_t baseCount = lod.U32(4);
    std::vector<std::uint32_t> lodIndices;
    if (!ReadIndices(companion, lodCount, lodIndices))
        return false;
    if (mainCount != baseCount) {
        // Up to lod.U32(8) bytes of the LOD indices are zeroed, capped at their size: with 6 LOD
        // indices and a value of 40, 24 bytes (all 6 indices) are cleared.
        const std::size_t clear = std::min<std::uint64_t>(lod.U32(8), std::uint64_t(lodCount) * 4);
        if (clear)
            std::memset(lodIndices.data(), 0, clear);
        ReportChunkAssert(ZEL_CHUNK_SITE("Zel::IOIndexBufferBin::Read"),
                          "发现LOD文件的Index数据和原始文件不匹配");
        record.lodMismatch = true;
    }
    // LOD indices always follow the main ones in the combined list.
    record.indices.insert(record.indices.end(), lodIndices.begin(), lodIndices.end());
    return true;
}

bool Apply(IndexData& data, IndexBufferRecord& record, bool makeHardwareBuffer) {
    data.TakeIndices(record.indices);
    // The leading word is set from the index count after the indices are taken over.
    data.SetLeadingWord(data.GetIndexCount());
    data.SetBufferOffset(record.bufferOffset);
    if (record.lodMismatch) {
        if (GeometrySceneView* scene = GeometrySceneView::Find())
            scene->SetLodMismatch(1);
    }
    if (!makeHardwareBuffer)
        return true;
    // The index width follows DeviceUses32BitIndices: 32-bit when it is true, 16-bit otherwise.
    return data.CreateBuffer(DeviceUses32BitIndices() ? IS_32BIT : IS_16BIT,
                             BU_STATIC | BU_WRITE_ONLY);
}

}  // namespace IOIndexBufferBin
}  // namespace Zel
