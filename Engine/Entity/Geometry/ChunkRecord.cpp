/*
 * Reads a chunk's header of three words, checks its tag, and keeps the chunk's body as a byte
 * record. Little-endian words, floats and a 4x4 matrix are then read from that record by offset.
 * The size check in ReadRecord compares against the header's size word, so a ReadHeader call must
 * come first.
 */
#include "Entity/Geometry/ChunkRecord.h"

#include <cstring>

#include "Core/ChunkStream.h"
#include "Core/IZelStream.h"

namespace Zel {

void ChunkRecord::ReadHeader(IZelStream* stream) {
    ReadThreeInts(tag_, sizeWord_, resourceWord_, stream);
}

bool ChunkRecord::ReadHeader(IZelStream* stream, std::uint32_t tag, const ChunkSite& site,
                             const char* report) {
    ReadHeader(stream);
    if (tag_ == tag)
        return true;
    ReportChunkAssert(site, "%s", report);
    return false;
}

void ChunkRecord::ReadRecord(IZelStream* stream, std::uint32_t size, bool checkSize,
                             const ChunkSite& site) {
    // A size mismatch is only reported: the record is still read with the caller's size, not the
    // header's.
    if (checkSize && sizeWord_ != size)
        ReportChunkAssert(site, "Exp Failed!");
    record_.assign(size, 0);
    if (size)
        stream->Read(record_.data(), size);
}

std::uint32_t ChunkRecord::U32(std::uint32_t offset) const {
    // The sum is taken in 64 bits, so an offset near 2^32 cannot wrap past the check; a read past
    // the record answers 0.
    if (static_cast<std::uint64_t>(offset) + 4 > record_.size())
        return 0;
    const std::uint8_t* b = record_.data() + offset;
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

float ChunkRecord::F32(std::uint32_t offset) const {
    const std::uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Element (r, c) sits at column c, row r of the stored order, so (1, 0) is read from offset + 4
// and (0, 1) from offset + 16.
void ChunkRecord::ColumnMajorMatrix(std::uint32_t offset, float rowMajor[16]) const {
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c) rowMajor[4 * r + c] = F32(offset + 4 * (4 * c + r));
}

}  // namespace Zel
