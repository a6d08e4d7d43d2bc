/*
 * Keeps a system-memory vertex array and a 16-bit index array for the host. The vertex format and
 * default stride are chosen at construction. Allocate sizes each block only once: the first call
 * allocates it, and later calls only report whether the request still fits the recorded size.
 * Release drops both blocks, after which the accessors answer null and IsValid answers false.
 */
#include "Host/IVBImplRC.h"

#include "Device/RenderCodes.h"
#include "Entity/Geometry/IndexDataSysMem.h"
#include "Entity/Geometry/VertexBufferByFormatSysMem.h"

namespace Zel {
namespace {

constexpr std::uint32_t kFixedFunctionFormat = VF_POSITION | VF_TEXCOORD0 | VF_DIFFUSE;
constexpr std::uint32_t kShaderFormat = VF_POSITION | VF_COLOUR | VF_TEXCOORD0;
static_assert(kFixedFunctionFormat == 0x10011 && kShaderFormat == 0x15);

}  // namespace

IVBImplRC::IVBImplRC(bool fixedFunction)
    : format_(fixedFunction ? kFixedFunctionFormat : kShaderFormat),
      stride_(fixedFunction ? 24 : 36) {
    // Only the buffer object is made here; Allocate finds its array still absent and allocates it
    // then.
    vertices_ = std::make_unique<VertexBufferByFormatSysMem>(nullptr, format_);
    vertices_->SetFlag(true);
    indices_ = std::make_unique<IndexDataSysMem>();
    indices_->SetUsedCount(0);
}

IVBImplRC::~IVBImplRC() {
    Release();
}

int IVBImplRC::Release() {
    vertices_.reset();
    indices_.reset();
    return 0;
}

bool IVBImplRC::IsValid() {
    return vertices_ && indices_ && vertices_->GetVertexArray() && indices_->GetShortIndices();
}

void* IVBImplRC::GetVertexData() {
    return vertices_ ? vertices_->GetVertexArray() : nullptr;
}

std::uint16_t* IVBImplRC::GetIndexData() {
    return indices_ ? indices_->GetShortIndices() : nullptr;
}

void* IVBImplRC::Lock(std::int32_t which, std::intptr_t, std::uint32_t stride) {
    if (which == 0) {
        if (!vertices_)
            return nullptr;
        // The stride passed with a vertex lock replaces the constructor's, so GetStride reports
        // the layout the caller last locked with.
        stride_ = stride;
        return vertices_->GetVertexArray();
    }
    return which == 1 ? GetIndexData() : nullptr;
}

bool IVBImplRC::Allocate(std::uint32_t vertexBytes, std::uint32_t indexCount, std::intptr_t,
                         std::intptr_t, std::intptr_t, std::intptr_t) {
    if (!vertices_ || !indices_)
        return false;
    // A block already allocated is never regrown. With 1000 vertex bytes recorded, a request for
    // 1200 answers false and one for 800 answers true, and the recorded sizes stay as they were.
    bool fits = true;
    if (!vertices_->GetVertexArray()) {
        if (!vertices_->AllocateArray(vertexBytes))
            return false;
        vertexBytes_ = vertexBytes;
    } else if (vertexBytes > vertexBytes_) {
        fits = false;
    }
    if (!indices_->GetShortIndices()) {
        indices_->AllocateShortIndices(indexCount);
        indices_->SetUsedCount(0);
        indexCount_ = indexCount;
    } else if (indexCount > indexCount_) {
        fits = false;
    }
    return fits;
}

}  // namespace Zel
