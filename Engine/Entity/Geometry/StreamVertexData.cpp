/*
 * Owns a fixed-capacity staging array, one dynamic vertex buffer and a binding that puts it in
 * stream 0. Upload copies staged vertices into the buffer, and RefillAfterReset repeats the last
 * upload when the buffer asks for it. vertexCount_ holds the capacity, and is 0 when the staging
 * setup fails.
 */
#include "Entity/Geometry/StreamVertexData.h"

#include <cstring>
#include <new>

#include "Core/LogDispatch.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/RenderCodes.h"
#include "Device/VertexBufferBinding.h"
#include "Entity/Geometry/MeshData.h"

namespace Zel {

StreamVertexData::StreamVertexData(std::uint32_t mask, std::uint32_t stride, std::uint32_t capacity)
    : VertexData(nullptr, BU_DYNAMIC | BU_WRITE_ONLY, true), stride_(stride) {
    SetComponentCount(vertexCount_, capacity);
    // Computed in 64 bits: 100,000 vertices of 64 bytes (6,400,000) fit, but a product above 32
    // bits is refused and vertexCount_ set to 0, so any nonzero upload is then reported.
    const std::uint64_t bytes = std::uint64_t(stride) * capacity;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) {
        LogError("StreamVertexData: %u vertices of %u bytes cannot be staged", capacity, stride);
        vertexCount_ = 0;
        return;
    }
    // Non-throwing new with () gives a zero-filled array or null.
    staging_.reset(new (std::nothrow) std::uint8_t[bytes]());
    manager_ = MeshBufferManager();
    if (!staging_ || !manager_) {
        LogError("StreamVertexData: no staging array or buffer manager for %llu bytes",
                 static_cast<unsigned long long>(bytes));
        vertexCount_ = 0;
        return;
    }
    declaration_ = manager_->GetVertexDeclaration(mask);
    binding_ = manager_->CreateVertexBufferBinding();
    buffer_ = manager_->CreateVertexBuffer(static_cast<std::uint32_t>(bytes), usage_, false, false);
    if (!binding_ || !buffer_) {
        LogError("StreamVertexData: cannot create a vertex buffer of %llu bytes",
                 static_cast<unsigned long long>(bytes));
        return;
    }
    binding_->SetBinding(0, buffer_, stride_, 0);
}

StreamVertexData::~StreamVertexData() {
    // A manager that is gone (Globals shut down) took its objects with it.
    if (!manager_ || manager_ != MeshBufferManager())
        return;
    if (binding_)
        binding_->SetBinding(0, nullptr, 0, 0);
    manager_->DestroyVertexBuffer(buffer_);
    manager_->DestroyVertexBufferBinding(binding_);
}

bool StreamVertexData::Upload(std::uint32_t count) {
    // vertexCount_ is the capacity, so count * stride_ below stays within the bytes the
    // constructor checked.
    if (count > vertexCount_) {
        ReportMeshDataCheck("count <= m_vertexCount", __LINE__, __func__);
        return false;
    }
    if (!buffer_ || count == 0)
        return false;
    const std::uint32_t offset = binding_->GetSlot(0).offset;
    void* locked = buffer_->Lock(offset, count * stride_, LO_DISCARD);
    if (!locked) {
        LogError("StreamVertexData: cannot lock %u vertices of the vertex buffer", count);
        return false;
    }
    std::memcpy(locked, staging_.get(), std::size_t(count) * stride_);
    buffer_->Unlock();
    buffer_->SetRefillFlag(0);
    // Remembered so RefillAfterReset can repeat this upload.
    uploaded_ = count;
    return true;
}

bool StreamVertexData::RefillAfterReset() {
    if (!buffer_ || uploaded_ == 0)
        return false;
    // A buffer without a refill request still holds the vertices and nothing is written; otherwise
    // the last upload is repeated.
    return buffer_->GetRefillFlag() == 0 || Upload(uploaded_);
}

std::uint32_t StreamVertexData::GetMemorySize() const {
    return buffer_ ? buffer_->GetSizeInBytes() : 0;
}

}  // namespace Zel
