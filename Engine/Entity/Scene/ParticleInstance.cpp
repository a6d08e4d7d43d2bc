#include "Entity/Scene/ParticleInstance.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/ParticleVB.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/RenderableGroup.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/MathUtil.h"

namespace Zel {
namespace {

std::vector<ParticleInstance*>& FrameInstances() {
    static std::vector<ParticleInstance*> instances;
    return instances;
}

// The frame begin's scratch: the instances it gives back, and the same as pieces in address
// order for the groups' look-ups. Empty between frame begins; the capacity stays.
struct GivenBack {
    std::vector<ParticleInstance*> instances;
    std::vector<Renderable*> pieces;
};

GivenBack& FrameGivenBack() {
    static GivenBack given;
    return given;
}

}  // namespace

ParticleInstance::ParticleInstance() {
    const float min[3] = {-1.0f, -1.0f, -1.0f}, max[3] = {1.0f, 1.0f, 1.0f};
    box_.SetMinMax(min, max);
}

void ParticleInstance::SetParticleVB(ParticleVB* buffer) {
    buffer_ = buffer;
    vertexData_ = buffer ? buffer->GetVertexData() : nullptr;
    indexData_ = buffer ? buffer->GetIndexData() : nullptr;
    binding_ = buffer ? buffer->GetVertexBinding() : nullptr;
    capacity_ = buffer ? buffer->GetCapacity() : 0;
}

IndexData* ParticleInstance::GetIndexData() const {
    return buffer_ ? indexData_ : nullptr;
}

VertexData* ParticleInstance::GetVertexData() const {
    return buffer_ ? vertexData_ : nullptr;
}

const float* ParticleInstance::GetWorldMatrix() {
    return IdentityMatrix();
}

std::int32_t ParticleInstance::GetSortKey() const {
    return material_ ? material_->GetSortKey() : 100;
}

std::uint32_t ParticleInstance::FillRenderOperation(Pass* pass, std::uint32_t /*group*/) {
    record_.Reset();
    if (!buffer_)
        return 0;
    // A run past the end of the buffer would draw vertices and indices it does not hold.
    const std::uint32_t first = std::min(first_, capacity_);
    const std::uint32_t count = std::min(count_, capacity_ - first);
    record_.indexData = indexData_;
    record_.vertexData = vertexData_;
    record_.vertexBinding = binding_;
    record_.primitiveType = PT_TRIANGLE_LIST;
    record_.baseVertex = static_cast<std::int32_t>(4 * first);
    record_.vertexCount = 4 * count;
    record_.startIndex = 0;
    record_.indexCount = 6 * count;
    // The program of the pass queued, which keeps the one it was made for once its material has
    // taken another definition inside the frame.
    if (pass)
        record_.program = pass->GetProgram();
    else if (material_)
        record_.program = material_->GetProgram();
    return count > 0 && record_.vertexBinding ? 1 : 0;
}

void ParticleInstance::Reset() {
    material_ = nullptr;
    SetParticleVB(nullptr);
    first_ = count_ = 0;
    record_.Reset();
}

void QueueParticleInstance(ParticleInstance* instance) {
    if (instance)
        FrameInstances().push_back(instance);
}

void ReleaseFrameParticleInstances() {
    GivenBack& given = FrameGivenBack();
    // The frame's list starts again on the scratch's storage.
    std::vector<ParticleInstance*>& listed = given.instances;
    listed.swap(FrameInstances());
    // A run given after the last frame's pipes were cleaned is still in its group, the blended
    // group for a blending material. It goes with the instance: left there, it would draw
    // whatever run the pool hands the instance to next, a second time. Only the runs go: a pipe
    // the host processed since then, for the next frame to draw, keeps its pieces.
    SceneManager* scene = listed.empty() ? nullptr : Globals::Find(&Globals::GetSceneManager);
    if (RenderQueue* queue = scene ? scene->GetRenderQueue() : nullptr) {
        std::vector<Renderable*>& pieces = given.pieces;
        pieces.assign(listed.begin(), listed.end());
        std::sort(pieces.begin(), pieces.end(), std::less<>());
        if (auto* unlit =
                dynamic_cast<RenderableGroupSolid*>(queue->FindGroup(RENDER_GROUP_ENTITY_UNLIT)))
            unlit->Remove(pieces);
        if (auto* blended = dynamic_cast<RenderableGroupTransparent*>(
                queue->FindGroup(RENDER_GROUP_ENTITY_TRANSPARENT)))
            blended->Remove(pieces);
        queue->LetGoOfMaterialsWhenEmpty();
        pieces.clear();
    }
    if (Factory<ParticleInstance>* factory =
            Globals::Find(&Globals::GetParticleInstanceFactory))
        for (ParticleInstance* instance : listed) factory->Release(instance);
    listed.clear();
}

std::size_t GetQueuedParticleInstanceCount() {
    return FrameInstances().size();
}

bool FrameListsParticleVertices(const VertexData* vertices) {
    return vertices && std::any_of(FrameInstances().begin(), FrameInstances().end(),
                                   [vertices](const ParticleInstance* instance) {
                                       return instance->GetVertexData() == vertices;
                                   });
}

}  // namespace Zel
