/*
 * Keeps a mesh's vertex components, one pool per semantic, and a map from layout mask to the
 * buffers built from them. CopyFrom rebuilds the components from another VertexData,
 * GetBufferByFormat answers a stored buffer or makes one, and InvalidateBuffers and NotifyOwner
 * pass changes on to the buffers and the owning mesh.
 */
#include "Entity/Geometry/VertexData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/MeshData.h"
#include "Entity/Geometry/VertexBufferByFormat.h"
#include "Entity/Geometry/VertexComponentDataPool.h"

namespace Zel {

VertexData::VertexData(Mesh* owner, std::uint32_t usage, bool dynamic, std::uint32_t kind)
    : usage_(usage), kind_(kind), dynamic_(dynamic), owner_(owner) {}

// The buffers go first: they read nothing of the components when released.
VertexData::~VertexData() {
    buffers_.clear();
    components_.clear();
}

std::uint32_t VertexData::GetMemorySize() const {
    std::uint64_t bytes = 0;
    for (const auto& [mask, buffer] : buffers_) bytes += buffer->GetSizeInBytes();
    for (const auto& component : components_) bytes += component->GetDataSize();
    // The sum runs in 64 bits and is clamped, so data beyond 4 GiB reports 0xFFFFFFFF instead of
    // wrapping.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

void VertexData::CopyFrom(const VertexData& other) {
    // Copies are made in this order whatever the source's order, and a source component whose
    // semantic is not listed is not copied.
    static constexpr std::uint32_t kCopyOrder[] = {
        VF_POSITION,  VF_NORMAL,    VF_DIFFUSE,   VF_SPECULAR,  VF_COLOUR,        VF_COLOUR2,
        VF_TEXCOORD0, VF_TEXCOORD1, VF_TEXCOORD2, VF_TEXCOORD3, VF_TEXCOORD4,     VF_TEXCOORD5,
        VF_TEXCOORD6, VF_TEXCOORD7, VF_BINORMAL,  VF_TANGENT,   VF_BLEND_WEIGHTS, VF_BLEND_INDICES};
    if (&other == this)
        return;
    vertexCount_ = other.vertexCount_;
    usage_ = other.usage_;
    dynamic_ = other.dynamic_;
    // Only the components are replaced; buffers_ is kept as it is, and dirty_ is set at the end.
    components_.clear();
    for (std::uint32_t semantic : kCopyOrder) {
        const VertexComponentDataPool* source = other.FindComponent(semantic);
        if (!source)
            continue;
        VertexComponentDataPool* copy = AddComponent(semantic, source->type, source->GetCount());
        // A failed AddComponent, already logged, leaves that semantic out of the copy and the loop
        // goes on.
        if (copy && source->GetDataSize() != 0)
            std::memcpy(copy->GetData(), source->GetData(), source->GetDataSize());
    }
    dirty_ = true;
}

VertexBufferByFormat* VertexData::GetBufferByFormat(std::uint32_t mask, bool buildNow) {
    // In DX7 mode only a buffer of exactly this mask serves. Otherwise the first stored buffer, in
    // map order, whose mask holds every requested bit serves, so a stored 0x7 serves a request for
    // 0x3.
    if (SceneIsDX7Mode()) {
        auto exact = buffers_.find(mask);
        if (exact != buffers_.end())
            return exact->second.get();
    } else {
        for (const auto& [stored, buffer] : buffers_)
            if ((stored & mask) == mask)
                return buffer.get();
    }
    std::unique_ptr<VertexBufferByFormat> made(new (std::nothrow) VertexBufferByFormat(this, mask));
    if (!made) {
        LogError("VertexData: out of memory for the buffer of layout 0x%x", mask);
        return nullptr;
    }
    if (buildNow)
        made->Build();
    VertexBufferByFormat* buffer = made.get();
    // The mask has no entry here in either mode, since an exact match would have been returned
    // above, so no buffer is replaced.
    buffers_[mask] = std::move(made);
    return buffer;
}

void VertexData::NotifyOwner() {
    if (owner_)
        owner_->OnVertexDataRebuilt(this);
}

void VertexData::InvalidateBuffers() {
    for (const auto& [mask, buffer] : buffers_) buffer->InvalidateDeviceStamp();
}

VertexComponentDataPool* VertexData::FindComponent(std::uint32_t semantic) const {
    for (const auto& component : components_)
        if (component && component->semantic == semantic)
            return component.get();
    return nullptr;
}

VertexComponentDataPool* VertexData::AddComponent(std::uint32_t semantic, std::uint32_t type,
                                                  std::uint32_t count) {
    std::vector<std::uint8_t> none;
    return AddComponent(semantic, type, count, none);
}

VertexComponentDataPool* VertexData::AddComponent(std::uint32_t semantic, std::uint32_t type,
                                                  std::uint32_t count,
                                                  std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<VertexComponentDataPool> component(new (std::nothrow)
                                                           VertexComponentDataPool(semantic, type));
    // Adopt takes bytes of exactly the needed size and empties the vector. Otherwise Allocate
    // gives zeroed elements and the copy below fills the smaller of the two sizes, so 40 given
    // bytes in a 48-byte component leave the last 8 zero.
    if (!component || (!component->Adopt(bytes, count) && !component->Allocate(count))) {
        LogError("VertexData: cannot add component 0x%x of %u elements", semantic, count);
        return nullptr;
    }
    if (!bytes.empty() && component->GetDataSize() != 0)
        std::memcpy(component->GetData(), bytes.data(),
                    std::min<std::size_t>(component->GetDataSize(), bytes.size()));
    // Nothing checks for an earlier component of this semantic; FindComponent then answers the
    // earlier one.
    components_.push_back(std::move(component));
    return components_.back().get();
}

}  // namespace Zel
