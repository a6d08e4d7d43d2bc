// A particle vertex store the host creates, fills and draws from: room for a fixed number of
// particles, each a quad of four vertices (position, colour, texture coordinate 0) with the fixed
// six-index pattern 4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3. The host locks the vertices, writes them and
// unlocks; ParticleInstance draws runs of them. The colour is packed (24-byte vertices) on the
// fixed-function path and four floats (36 bytes) on the shader path, chosen when the buffers are
// built. After a device reset the render system's re-creation list rebuilds the buffers, which
// keep the vertices the host wrote.
// Pooled in its factory in Globals. Host thread.
#pragma once

#include <cstdint>

#include "Core/RCInterfaceCarrier.h"
#include "Core/RecycledObject.h"

namespace ZelI {
class IParticleVB;
}  // namespace ZelI

namespace Zel {

class HardwareVertexBuffer;
class IndexData;
class VertexBufferByFormat;
class VertexData;

class ParticleVB : public RCInterfaceCarrier<ZelI::IParticleVB>, public RecycledObject {
public:
    // With 16-bit indices a buffer addresses at most 65536 vertices.
    static constexpr std::uint32_t kMaxParticles16 = 16384;

    ParticleVB() = default;
    // Releases the buffers and leaves the re-creation list.
    ~ParticleVB() override;
    ParticleVB(const ParticleVB&) = delete;
    ParticleVB& operator=(const ParticleVB&) = delete;

    // Makes the buffers for `capacity` particles, releasing any made before: 4 x capacity
    // vertices and 6 x capacity indices (32-bit when the device takes them; otherwise the
    // capacity is held to 16384, logged). Answers false (logged) when the buffer manager cannot
    // make them; the capacity is then 0.
    bool BuildVertexStream(std::uint32_t capacity);
    // Locks the first `vertexCount` vertices for writing, discarding the old contents; null
    // without a buffer, for more than 4 x capacity vertices (logged) or when the device refuses.
    // Unlock before drawing.
    void* Lock(std::uint32_t vertexCount);
    void Unlock();
    // Builds the buffers again with the same capacity (after a device reset), holding the
    // vertices the host wrote last.
    void Recreate();
    // Capacity 0, buffers released, out of the re-creation list, host wrapper unbound. A build
    // under way keeps what it makes aside and lets it go when it ends.
    void Reset() override;

    std::uint32_t GetCapacity() const { return capacity_; }
    // Bytes per vertex of the current buffers (0 without them).
    std::uint32_t GetVertexSize() const;
    // The layout key: POSITION | packed colour | TEXCOORD0 (fixed function) or
    // POSITION | float colour | TEXCOORD0.
    std::uint32_t GetLayoutKey() const { return layoutKey_; }
    VertexData* GetVertexData() const { return vertexData_; }
    IndexData* GetIndexData() const { return indexData_; }
    // The vertex buffer with its declaration, as the draw binds it; null without buffers.
    VertexBufferByFormat* GetVertexBinding() const { return binding_; }

private:
    void ReleaseBuffers();
    // The vertex buffer of the binding's stream 0; null without buffers.
    HardwareVertexBuffer* GetVertexBuffer() const;
    // Whether a run the frame still holds draws from the current buffers.
    bool FrameHoldsBuffers() const;
    // Releases the buffers, or leaves them to the frame while it holds a run of them.
    void LetGoOfBuffers();

    IndexData* indexData_ = nullptr;           // owned
    VertexData* vertexData_ = nullptr;         // owned
    VertexBufferByFormat* binding_ = nullptr;  // owned
    std::uint32_t capacity_ = 0;
    std::uint32_t layoutKey_ = 0;
    bool hooked_ = false;  // in the render system's re-creation list
    // Whether a build of the current life is making its buffers: host listeners are being told
    // of them.
    bool IsBuilding() const { return buildingLife_ == std::int64_t{GetGeneration()}; }

    // The life whose build is making its buffers (-1: none). The build makes them aside and
    // takes them only while its life lasts: a listener may give the run back and the pool hand
    // it to a new user, whose own builds then go on as a new run's do.
    std::int64_t buildingLife_ = -1;
};

}  // namespace Zel
