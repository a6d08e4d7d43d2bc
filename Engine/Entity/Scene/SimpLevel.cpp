/*
 * Loads a simplified level's static geometry by name, binds its meshes, and records each mesh's
 * full draw count. Each cull then sets a mesh's draw count to zero when it lies outside the
 * camera, and back to the recorded count otherwise. Reset drops the geometry and the counts.
 */
#include "Entity/Scene/SimpLevel.h"

#include "Core/GlobalConfigManager.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Scene/Camera.h"

namespace Zel {

namespace {

constexpr std::uint32_t kSimpStaticGeometryKind = 19;

}  // namespace

bool SimpLevel::ProcessLoadLevelGeometry(const std::string& name) {
    // The previous level is dropped first, so a failed load leaves no geometry bound.
    DropLoadedLevel();
    auto* geometry =
        dynamic_cast<SimpStaticGeometry*>(LoadLevelGeometry(name, kSimpStaticGeometryKind));
    geometry_.Assign(geometry);
    if (!geometry) {
        EndLoading();
        return false;
    }
    // A simplified level always looks its materials up by name.
    BindMeshes(*geometry, false);
    // The counts are taken before any cull has zeroed them; Cull can only restore the values
    // stored here.
    fullDrawCounts_.clear();
    for (std::uint32_t i = 0; i < geometry->GetMeshCount(); ++i)
        fullDrawCounts_.push_back(geometry->GetMeshDrawCount(i));
    EndLoading();
    return true;
}

void SimpLevel::Cull(Camera* camera) {
    SimpStaticGeometry* geometry = geometry_.Get();
    if (!geometry || !camera)
        return;
    const bool culling = IsGlobalSwitchOn(kLevelCullingSwitch);
    Camera* viewer = CameraInLevelSpace(camera);
    // Only meshes counted at load are touched; a missing mesh is treated as outside and drawn with
    // zero.
    for (std::uint32_t i = 0; i < fullDrawCounts_.size(); ++i) {
        const Mesh* mesh = geometry->GetMesh(i);
        const bool outside =
            !mesh || (culling && viewer->Intersect(mesh->GetBounds()) == INTERSECT_DISJOINT);
        // With the culling switch off every present mesh gets its full count back, undoing earlier
        // culls.
        geometry->SetMeshDrawCount(i, outside ? 0 : fullDrawCounts_[i]);
    }
    SetStateBits(NODE_VISIBLE);
}

void SimpLevel::Reset() {
    geometry_.Assign(nullptr);
    fullDrawCounts_.clear();
    Level::Reset();
}

}  // namespace Zel
