#include "Entity/Scene/ParticleVB.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderCodes.h"
#include "Device/VertexBufferBinding.h"
#include "Device/VertexBufferDeclaration.h"
#include "Device/VertexBufferStream.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/MeshData.h"
#include "Entity/Geometry/VertexBufferByFormat.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {
namespace {

constexpr std::uint32_t kVertexUsage = BU_DYNAMIC | BU_WRITE_ONLY;
constexpr std::uint32_t kIndexUsage = BU_STATIC | BU_WRITE_ONLY;

// A vertex buffer the particle store fills itself: the declaration and binding of the layout
// around one buffer it made, with no vertex components to interleave (so the draw's build and
// refresh leave the host's vertices alone).
class ParticleVertexBinding : public VertexBufferByFormat {
public:
    ParticleVertexBinding(HardwareBufferManager* manager, std::uint32_t mask)
        : VertexBufferByFormat(nullptr, mask) {
        manager_ = manager;
        built_ = true;
    }

    // The declaration of the elements and a buffer of `bytes` bound with `stride`; false when
    // the manager refuses any of them.
    bool Make(const VertexBufferStream& stream, std::uint32_t stride, std::uint32_t bytes) {
        declaration_ = manager_->CreateVertexDeclaration();
        binding_ = manager_->CreateVertexBufferBinding();
        if (!declaration_ || !binding_)
            return false;
        declaration_->SetStream(0, stream, true);
        stride_ = stride;
        if (bytes == 0)
            return true;
        HardwareVertexBuffer* buffer =
            manager_->CreateVertexBuffer(bytes, kVertexUsage, false, true);
        if (!buffer)
            return false;
        SetFlag(true);
        binding_->SetBinding(0, buffer, stride, 0);
        return true;
    }
};

IRenderSystem* SceneRenderSystem() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? scene->GetRenderSystem() : nullptr;
}

void RecreateParticles(void* object) {
    static_cast<ParticleVB*>(object)->Recreate();
}

}  // namespace

ParticleVB::~ParticleVB() {
    ReleaseBuffers();
    if (hooked_)
        if (IRenderSystem* system = SceneRenderSystem())
            system->RemoveRecreateHook(this);
}

std::uint32_t ParticleVB::GetVertexSize() const {
    return binding_ ? binding_->GetStride() : 0;
}

bool ParticleVB::FrameHoldsBuffers() const {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene && scene->FrameHoldsObjects() && FrameListsParticleVertices(vertexData_);
}

void ParticleVB::LetGoOfBuffers() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!FrameHoldsBuffers() || !scene) {
        ReleaseBuffers();
        return;
    }
    // The runs the frame queued draw from these until it lets go of them.
    scene->ReleaseWhenFrameLetsGo(
        [binding = binding_, vertexData = vertexData_, indexData = indexData_] {
            delete binding;
            delete vertexData;
            delete indexData;
        });
    binding_ = nullptr;
    vertexData_ = nullptr;
    indexData_ = nullptr;
}

void ParticleVB::ReleaseBuffers() {
    delete binding_;
    binding_ = nullptr;
    delete vertexData_;
    vertexData_ = nullptr;
    delete indexData_;
    indexData_ = nullptr;
}

bool ParticleVB::BuildVertexStream(std::uint32_t capacity) {
    // A build from a listener told of a buffer the running build makes would take that build's
    // buffers away from under it.
    if (IsBuilding()) {
        LogError("ParticleVB::BuildVertexStream: called while the run builds its buffers; refused");
        return false;
    }
    // A second build replaces the buffers of the first instead of losing them.
    LetGoOfBuffers();
    capacity_ = 0;
    HardwareBufferManager* manager = MeshBufferManager();
    if (!manager) {
        LogError("ParticleVB::BuildVertexStream: no hardware buffer manager");
        return false;
    }
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    const bool wideIndices = caps && (caps->featureFlags & DEVICE_INDEX_32);
    if (!wideIndices && capacity > kMaxParticles16) {
        LogTyped(LOG_ENGINE_INIT,
                 "ParticleVB::BuildVertexStream: %u particles need 32-bit indices; held to %u",
                 capacity, kMaxParticles16);
        capacity = kMaxParticles16;
    }
    // 32-bit indices still address vertices with 32-bit counts: keep 6 x capacity in range.
    capacity = std::min<std::uint32_t>(capacity, 0x7FFFFFFFu / 36u / 4u);

    const bool fixedFunction = SceneIsDX7Mode();
    VertexBufferStream stream;
    stream.AddElement(VF_POSITION, VET_FLOAT3);
    if (fixedFunction)
        stream.AddElement(VF_DIFFUSE, VET_COLOUR);
    else
        stream.AddElement(VF_COLOUR, VET_FLOAT4);
    stream.AddElement(VF_TEXCOORD0, VET_FLOAT2);
    const std::uint32_t stride = fixedFunction ? 24 : 36;
    const std::uint32_t layoutKey =
        VF_POSITION | (fixedFunction ? VF_DIFFUSE : VF_COLOUR) | VF_TEXCOORD0;

    // Made aside: the run's members change only once the buffers are made and the run is still
    // the life that asked for them.
    auto vertexData = std::make_unique<VertexData>(nullptr, kVertexUsage, true, 0);
    vertexData->SetVertexCount(capacity * 4);
    auto binding = std::make_unique<ParticleVertexBinding>(manager, layoutKey);
    auto indexData = std::make_unique<IndexData>(0);
    std::vector<std::uint32_t> indices(std::size_t(capacity) * 6);
    for (std::uint32_t k = 0; k < capacity; ++k) {
        const std::uint32_t v = 4 * k;
        const std::uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        std::copy(quad, quad + 6, indices.begin() + std::ptrdiff_t(6) * k);
    }
    indexData->TakeIndices(indices);
    // The buffer manager tells the host's listeners of each buffer made; one may give this run
    // back meanwhile (Reset) and take it again as a new run, which builds on its own.
    const std::uint32_t life = GetGeneration();
    const std::int64_t outerBuild = std::exchange(buildingLife_, std::int64_t{life});
    const bool made = binding->Make(stream, stride, capacity * 4 * stride) &&
                      indexData->CreateBuffer(wideIndices ? IS_32BIT : IS_16BIT, kIndexUsage);
    buildingLife_ = outerBuild;
    if (GetGeneration() != life) {
        LogError(
            "ParticleVB::BuildVertexStream: the run was given back while it built; no buffers "
            "kept");
        return false;
    }
    if (!made) {
        LogError("ParticleVB::BuildVertexStream: cannot make the buffers for %u particles",
                 capacity);
        return false;
    }
    layoutKey_ = layoutKey;
    vertexData_ = vertexData.release();
    binding_ = binding.release();
    indexData_ = indexData.release();
    capacity_ = capacity;
    if (!hooked_)
        if (IRenderSystem* system = SceneRenderSystem()) {
            system->AddRecreateHook(&RecreateParticles, this);
            hooked_ = true;
        }
    return true;
}

HardwareVertexBuffer* ParticleVB::GetVertexBuffer() const {
    return binding_ && binding_->GetBinding() ? binding_->GetBinding()->GetSlot(0).buffer.Get()
                                              : nullptr;
}

void* ParticleVB::Lock(std::uint32_t vertexCount) {
    HardwareVertexBuffer* buffer = GetVertexBuffer();
    if (!buffer)
        return nullptr;
    // Less room than asked for would have the host write past the buffer.
    if (vertexCount > capacity_ * 4) {
        LogError("ParticleVB::Lock: %u vertices asked for, the buffer holds %u", vertexCount,
                 capacity_ * 4);
        return nullptr;
    }
    // The contents are discarded: while a frame still draws a run of these vertices, the host
    // writes fresh buffers of the same room and the frame keeps what it queued.
    if (FrameHoldsBuffers()) {
        if (!BuildVertexStream(capacity_))
            return nullptr;
        return Lock(vertexCount);
    }
    const std::uint32_t offset = binding_->GetBinding()->GetSlot(0).offset;
    return buffer->Lock(offset, vertexCount * GetVertexSize(), LO_DISCARD);
}

void ParticleVB::Unlock() {
    if (HardwareVertexBuffer* buffer = GetVertexBuffer())
        buffer->Unlock();
}

void ParticleVB::Recreate() {
    // The reset's list was copied before a listener it told gave this run back (its buffers are
    // gone, nothing to rebuild), or the reset came from a listener told while this run builds:
    // the build in progress makes the buffers, and releasing them here would pull them from
    // under it.
    if (!hooked_ || IsBuilding())
        return;
    // The buffers are made anew for the host's next writes. Those the frame's runs were queued
    // from live in system memory and keep their vertices across the reset: the runs draw them
    // until the frame lets go of them (the build leaves them to the frame). The buffers made anew
    // take what the host wrote through the loss, so that a run the host wrote before the frame
    // whose start got the device back is drawn in that frame.
    std::vector<std::uint8_t> written;
    if (HardwareVertexBuffer* buffer = GetVertexBuffer()) {
        written.resize(buffer->GetSizeInBytes());
        buffer->ReadData(0, buffer->GetSizeInBytes(), written.data());
    }
    // A listener told of the new buffers may give the run back and take it again (the build then
    // fails): what this life wrote is not the new user's.
    if (!BuildVertexStream(capacity_))
        return;
    if (HardwareVertexBuffer* buffer = GetVertexBuffer(); buffer && !written.empty())
        buffer->WriteData(
            0, std::min(buffer->GetSizeInBytes(), static_cast<std::uint32_t>(written.size())),
            written.data(), true);
}

void ParticleVB::Reset() {
    DetachInterface();
    capacity_ = 0;
    layoutKey_ = 0;
    ReleaseBuffers();
    if (hooked_) {
        if (IRenderSystem* system = SceneRenderSystem())
            system->RemoveRecreateHook(this);
        hooked_ = false;
    }
}

}  // namespace Zel
