/*
 * A vertex buffer kept in system memory: it takes its vertex declaration from the mesh buffer
 * manager and owns a zeroed byte array only while kOwnsBuffer is set.
 */
#include "Entity/Geometry/VertexBufferByFormatSysMem.h"

#include <new>

#include "Core/LogDispatch.h"
#include "Device/HardwareBufferManager.h"
#include "Entity/Geometry/MeshData.h"

namespace Zel {

VertexBufferByFormatSysMem::VertexBufferByFormatSysMem(VertexData* vertexData, std::uint32_t mask)
    : VertexBufferByFormat(vertexData, mask) {
    manager_ = MeshBufferManager();
    if (manager_)
        declaration_ = manager_->GetVertexDeclaration(mask);
}

VertexBufferByFormatSysMem::~VertexBufferByFormatSysMem() {
    FreeArray();
    declaration_ = nullptr;
}

void VertexBufferByFormatSysMem::FreeArray() {
    // Only an owned array is deleted; the pointer and the flag are cleared either way.
    if (flags_ & kOwnsBuffer)
        delete[] array_;
    array_ = nullptr;
    flags_ &= ~kOwnsBuffer;
}

bool VertexBufferByFormatSysMem::AllocateArray(std::uint32_t bytes) {
    // The old array goes first, so a failed allocation leaves no array and answers false.
    FreeArray();
    array_ = new (std::nothrow) std::uint8_t[bytes]();
    if (!array_) {
        LogError("VertexBufferByFormatSysMem: out of memory for %u bytes", bytes);
        return false;
    }
    flags_ |= kOwnsBuffer;
    return true;
}

}  // namespace Zel
