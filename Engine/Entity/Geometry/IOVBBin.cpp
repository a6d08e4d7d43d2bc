/*
 * Reads a vertex-buffer chunk and its pool chunks from a chunk stream into plain records, then
 * turns those records into vertex components. Read checks the buffer's header and record, then
 * calls ReadPool once per pool. Apply is a separate later step: it clears a VertexData and adds
 * one component per pool record, so the records can be read and checked before any vertex data is
 * touched. Counts taken from the stream go through CountFits before any vector is sized from them.
 */
#include "Entity/Geometry/IOVBBin.h"

#include <algorithm>
#include <cstring>

#include "Core/ChunkStream.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Entity/Geometry/ChunkRecord.h"
#include "Entity/Geometry/ChunkTags.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"

namespace Zel {
namespace IOVertexBufferBin {
namespace {
// The smallest pool chunk: header and record.
constexpr std::uint64_t kPoolChunkMin = 12 + ChunkRecordSize::kVertexBufferPool;
}  // namespace

bool Read(VertexBufferRecord& record, std::vector<VertexPoolRecord>& pools, IZelStream* stream,
          VertexElementSizeOf elementSize) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOVertexBufferBin::Read");
    ChunkRecord chunk;
    if (!chunk.ReadHeader(stream, ID_VERTEXBUFFER, site, "IOVertexBufferBin::Read时Tag错误"))
        return false;
    // The record's three words are vertexCount, poolCount and kind, at byte offsets 0, 4 and 8.
    chunk.ReadRecord(stream, ChunkRecordSize::kVertexBuffer, true, site);
    record.vertexCount = chunk.U32(0);
    record.poolCount = chunk.U32(4);
    record.kind = chunk.U32(8);
    // The vector is cleared before the count check, so a failed read never leaves pools from an
    // earlier call.
    pools.clear();
    if (!CountFits(stream, record.poolCount, kPoolChunkMin)) {
        LogTyped(LOG_ENGINE_INIT, "IOVertexBufferBin::Read: %u pools run past the end of %s",
                 record.poolCount, stream->GetName().c_str());
        return false;
    }
    pools.resize(record.poolCount);
    for (VertexPoolRecord& pool : pools) {
        // The first pool that fails ends the read with false, and pools already read stay in the
        // vector.
        if (!ReadPool(pool, stream, elementSize))
            return false;
    }
    return true;
}

bool ReadPool(VertexPoolRecord& pool, IZelStream* stream, VertexElementSizeOf elementSize) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOVertexBufferBin::ReadPool");
    ChunkRecord chunk;
    if (!chunk.ReadHeader(stream, ID_VERTEXBUFFERPOOL, site,
                          "IOVertexBufferBin::ReadPool 读取到的Tag错误"))
        return false;
    chunk.ReadRecord(stream, ChunkRecordSize::kVertexBufferPool, true, site);
    pool.elementCount = chunk.U32(0);
    pool.dataSize = chunk.U32(4);
    pool.semantic = chunk.U32(8);
    pool.elementType = chunk.U32(12);
    pool.furtherWord = chunk.U32(16);
    // This is the number of bytes that the element type and count call for. CheckedByteCount fails
    // rather than wrap when their product leaves 32 bits.
    std::uint32_t capacity = 0;
    if (!CheckedByteCount(elementSize(pool.elementType), pool.elementCount, capacity) ||
        !CountFits(stream, capacity, 1) || !CountFits(stream, pool.dataSize, 1)) {
        LogTyped(LOG_ENGINE_INIT,
                 "IOVertexBufferBin::ReadPool: %u elements of type %u (%u data bytes) run past "
                 "the end of %s",
                 pool.elementCount, pool.elementType, pool.dataSize, stream->GetName().c_str());
        return false;
    }
    pool.data.assign(capacity, 0);
    // A size mismatch is reported, but the pool is still kept.
    if (pool.dataSize != capacity)
        ReportChunkAssert(site, "Exp Failed!");
    // The data always holds capacity bytes, whatever the file's size says. With capacity 120 and
    // dataSize 128, 120 bytes are read and 8 are skipped. With dataSize 100, 100 bytes are read
    // and the last 20 stay zero.
    const std::uint32_t taken = std::min(pool.dataSize, capacity);
    if (taken)
        stream->Read(pool.data.data(), taken);
    if (pool.dataSize > taken)
        stream->Seek(pool.dataSize - taken, STREAM_SEEK_CUR);
    return true;
}

bool Apply(VertexData& data, const VertexBufferRecord& record,
           std::vector<VertexPoolRecord>& pools) {
    // Existing components go first, so the data ends up holding only the pools' components. A
    // failed AddComponent returns false with the earlier pools already added.
    data.ClearComponents();
    data.SetVertexCount(record.vertexCount);
    data.SetDirty(true);
    for (VertexPoolRecord& pool : pools) {
        VertexComponentDataPool* component =
            data.AddComponent(pool.semantic, pool.elementType, pool.elementCount, pool.data);
        if (!component)
            return false;
        component->extra = pool.furtherWord;
    }
    return true;
}

}  // namespace IOVertexBufferBin
}  // namespace Zel
