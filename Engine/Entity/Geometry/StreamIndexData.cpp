/*
 * Streams indices from a staging array into one dynamic index buffer. Commit fixes how many staged
 * indices count and uploads them, recreating the buffer when it is missing or too small; Clear
 * drops the count, the staging array and the buffer.
 */
#include "Entity/Geometry/StreamIndexData.h"

#include <algorithm>

#include "Core/LogDispatch.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareIndexBuffer.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/MeshData.h"

namespace Zel {

void StreamIndexData::Commit(std::uint32_t count) {
    indexCount_ = std::min(count, static_cast<std::uint32_t>(staging_.size()));
    Upload();
}

void StreamIndexData::Upload() {
    // Clamped again against the staging array's current size; zero indices upload nothing.
    const std::uint32_t count = std::min(indexCount_, static_cast<std::uint32_t>(staging_.size()));
    if (count == 0)
        return;
    // The buffer is replaced only when it is too small, sized to exactly this count with the
    // device's index width.
    if (!buffer_ || buffer_->GetIndexCount() < count) {
        HardwareBufferManager* manager = MeshBufferManager();
        HardwareIndexBuffer* made =
            manager ? manager->CreateIndexBuffer(DeviceUses32BitIndices() ? IS_32BIT : IS_16BIT,
                                                 count, BU_DYNAMIC | BU_WRITE_ONLY, false, false)
                    : nullptr;
        SetBuffer(made);
        if (!made) {
            ReportMeshDataCheck("indexBufferPtr != NULL", __LINE__, __func__);
            return;
        }
    }
    void* locked = buffer_->Lock(LO_DISCARD);
    if (!locked) {
        LogError("StreamIndexData: cannot lock the index buffer");
        return;
    }
    // The lock discarded the old contents; WriteIndices writes the staged indices at the buffer's
    // index width.
    WriteIndices(locked, buffer_->Is32Bit(), staging_.data(), count);
    buffer_->Unlock();
    buffer_->SetRefillFlag(0);
}

std::uint32_t StreamIndexData::GetMemorySize() const {
    return buffer_ ? buffer_->GetSizeInBytes() : 0;
}

void StreamIndexData::Clear() {
    indexCount_ = 0;
    staging_ = {};
    ReleaseBuffer();
}

}  // namespace Zel
