/*
 * Loads a level geometry into one sub-entity per mesh, then builds an octree over its triangles, a
 * record per occluder quad and the model parts the geometry lists. Each frame, Cull classifies the
 * octree, the occluders and every mesh against the camera, after carrying the camera into the
 * level's own space. It then gathers the camera's index runs. Lights gather their own run tables
 * the same way. Each mesh's index buffer holds one viewer's runs at a time, and meshFilledFrom_
 * records which table filled it, so ShowRunsFor refills a mesh only when the viewer changes. Loads
 * raise loading_ and the never-pushed flag; for a queued load, only EndQueuedLoad on the host's
 * thread clears the flag again.
 */
#include "Entity/Scene/Level.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/IRenderSystem.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/StaticGeometry.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/OctreeNode.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Math/Frustum.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

// Whether the level's placement (16 floats) is the identity: its octree, mesh bounds and occluders
// then lie in the world as they are.
bool StandsWhereBuilt(const float* world) {
    // std::equal compares exactly, so a placement off the identity by any rounding error takes the
    // level-space path.
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::equal(world, world + 16, kIdentity);
}

// The geometry kind asked of the geometry manager for level files, and the global switch numbers
// this file tests.
constexpr std::uint32_t kStaticGeometryKind = 3;
constexpr std::uint32_t kEmptyLevelSwitch = 47;
constexpr std::uint32_t kDrawLevelSwitch = 9;
constexpr std::uint32_t kNoSceneMaterialsSwitch = 57;
constexpr std::uint32_t kUpdateSceneSwitch = 24;

// The classification a cull of the whole tree starts from.
int ClassifyTree(const BoundingVolume& viewer, const OctreeNode& tree) {
    // The viewer's result against the root box; Cull and the light queries pass it to the octree
    // as the starting classification.
    return viewer.Intersect(tree.GetBox());
}

}  // namespace

Level::Level() = default;

Level::~Level() = default;

Geometry* Level::GetGeometry() const {
    return staticGeometry_.Get();
}

// The octree was built over pointers into the geometry's position and triangle arrays, and the
// occluder records point into its occluder list. Both go before the geometry reference is dropped.
void Level::ReleaseLevelData() {
    octree_.reset();
    showsRuns_ = false;
    lightRuns_.clear();
    cameraRuns_.clear();
    occluders_.clear();
    culledMeshes_.clear();
    meshPieces_.clear();
    meshFilledFrom_.clear();
    staticGeometry_.Assign(nullptr);
}

Entity* Level::GetPart(std::uint32_t i) const {
    if (i >= parts_.size())
        return nullptr;
    const PartLink& link = parts_[i];
    // A part released since the level made it has a different release count, so its stale pointer
    // is never handed out.
    return link.entity->GetReleaseCount() == link.releaseCount ? link.entity : nullptr;
}

void Level::ReleaseParts() {
    // Without a scene manager no part is released, but the list is still cleared below.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // A part released elsewhere is no longer the level's: it must not go back to its factory
    // twice, nor be taken from whoever the pool handed it to since.
    for (std::uint32_t i = 0; i < parts_.size(); ++i)
        if (Entity* part = GetPart(i); part && scene)
            scene->ReleaseRegisteredEntity(part);
    parts_.clear();
}

void Level::DropLoadedLevel() {
    ReleaseParts();
    // The sub-entities point into the geometry's meshes: they go before the geometry may.
    RemoveAllSubEntities();
    ReleaseLevelData();
}

// Parts are released after Entity::Reset here. The render system's unused resources are purged
// last, once the geometry reference is gone.
void Level::Reset() {
    ReleaseLevelData();
    Entity::Reset();
    occlusionEnabled_ = true;
    cullParameter_ = -1;
    std::fill(std::begin(hostValues_), std::end(hostValues_), 0);
    loadTask_ = 0;
    loading_.store(false, std::memory_order_release);
    queuedLoad_.store(false, std::memory_order_release);
    ReleaseParts();
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (IRenderSystem* system = scene ? scene->GetRenderSystem() : nullptr)
        system->PurgeUnusedResources();
}

void Level::ReturnUncollected(Globals& globals) {
    Entity::ReturnUncollected(globals);
    // This object is back in its pool now: only process-wide state below.
    if (threadio* worker = threadmng::GetInstance()->GetThread(0))
        worker->GetRecycler().Clear();
}

void Level::BeginLoading() {
    // loading_ is raised before the flag, so IsBeingLoaded already answers true while the level is
    // being taken out of the pipes.
    loading_.store(true, std::memory_order_release);
    SetAnimationFlags(GetAnimationFlags() | ENTITY_NEVER_PUSHED);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (IRenderSystem* system = scene ? scene->GetRenderSystem() : nullptr)
        system->PurgeUnusedResources();
}

bool Level::LoadsEmpty() {
    return IsGlobalSwitchOn(kEmptyLevelSwitch);
}

bool Level::Load(const std::string& name) {
    if (LoadsEmpty())
        return true;
    BeginLoading();
    // For example, "town.lvl" ends in 'l' and is loaded, while "town.obj" is refused. An empty
    // name reads as '\0' and is refused too.
    const char last = name.empty() ? '\0' : name.back();
    if (last == 'l' || last == 'L')
        return ProcessLoadLevelGeometry(name);
    // A refused name must not leave the level hidden from the pipes for good.
    EndLoading();
    return false;
}

std::uint32_t Level::LoadAsync(const std::string& name, ZelI::ILevel** result,
                               std::uint32_t priority) {
    if (LoadsEmpty())
        return 0;
    // This must be set before the task is created. Otherwise the step could run, see no queued
    // load, and clear the flag off the host's thread.
    queuedLoad_.store(true, std::memory_order_release);
    BeginLoading();
    const std::uint32_t id = QueueLoadTask(name, result, priority);
    // A failed queue stores 0 here, so a later EndQueuedLoad for an older task id is ignored.
    loadTask_ = id;
    // Only the task ends a load; without one the level must not stay hidden.
    if (id == 0) {
        queuedLoad_.store(false, std::memory_order_release);
        EndLoading();
    }
    return id;
}

std::uint32_t Level::QueueLoadTask(const std::string& name, ZelI::ILevel** result,
                                   std::uint32_t priority) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return 0;
    // A cut name would load another file than the one asked for.
    if (name.size() > LevelLoadTaskParameter::kMaxNameLength) {
        LogTyped(LOG_ENGINE_INIT, "Level::QueueLoadTask: level name longer than %u characters: %s",
                 static_cast<unsigned>(LevelLoadTaskParameter::kMaxNameLength), name.c_str());
        return 0;
    }
    LevelLoadTaskParameter parameter;
    // copy writes no terminator. The record is zero-filled, though, and the name is at most 255
    // characters, so name[255] always stays zero.
    name.copy(parameter.name, name.size());
    parameter.level = this;
    parameter.result = result;
    return worker->CreateTask(kLevelLoadTaskType, &parameter, priority);
}

void Level::EndLoading() {
    // The host's frames read the flag without a lock: a queued load's step, on the loading
    // thread, leaves it to the task's end on the host's thread.
    if (!queuedLoad_.load(std::memory_order_acquire))
        SetAnimationFlags(GetAnimationFlags() & ~std::uint32_t(ENTITY_NEVER_PUSHED));
    loading_.store(false, std::memory_order_release);
}

void Level::EndQueuedLoad(std::uint32_t task) {
    // A zero id, an id other than the last queued one (a later LoadAsync superseded it), or a load
    // already ended leaves everything as it is.
    if (task == 0 || task != loadTask_ || !queuedLoad_.load(std::memory_order_acquire))
        return;
    queuedLoad_.store(false, std::memory_order_release);
    SetAnimationFlags(GetAnimationFlags() & ~std::uint32_t(ENTITY_NEVER_PUSHED));
    loading_.store(false, std::memory_order_release);
}

Geometry* Level::LoadLevelGeometry(const std::string& name, std::uint32_t kind) {
    GeometryManager* manager = Globals::Find(&Globals::GetGeometryManager);
    Geometry* geometry = manager ? manager->GetOrLoadByKind(name, name, kind) : nullptr;
    // Held beyond the manager's own reference, the geometry is another level's: its meshes'
    // index buffers hold that level's visible runs each frame, so this level loads its own.
    if (geometry && geometry->GetRefCount() > 1)
        if (Geometry* own = manager->CreateUnique(name, name, kind)) {
            own->Load(name);
            geometry = own;
        }
    if (geometry && geometry->IsLoadSucceeded())
        return geometry;
    LogTyped(LOG_ENGINE_INIT, " Can't Load Static Mesh : %s", name.c_str());
    return nullptr;
}

void Level::BindMeshes(Geometry& geometry, bool defaultMaterialSwitch) {
    std::vector<Material*> collected;
    // The materials collected here are handed to UnLoadMaterials once every piece holds its own.
    ResolveMaterials(&collected, true);
    Factory<SubEntity>* factory = Globals::Find(&Globals::GetSubEntityFactory);
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    const bool defaultOnly = defaultMaterialSwitch && IsGlobalSwitchOn(kNoSceneMaterialsSwitch);
    for (std::uint32_t i = 0; factory && i < geometry.GetMeshCount(); ++i) {
        Mesh* mesh = geometry.GetMesh(i);
        // A null mesh, or an exhausted factory, leaves that mesh without a piece and its
        // meshPieces_ slot null.
        SubEntity* piece = mesh ? factory->Acquire() : nullptr;
        if (!piece)
            continue;
        piece->SetOwner(this);
        piece->SetMesh(mesh);
        // The piece's mesh index: a null mesh has no piece, so list positions can differ from it.
        piece->SetUserWord(i);
        // This only runs once a piece was acquired. If none was, meshPieces_ stays empty and
        // ShowRunsFor ignores every piece.
        meshPieces_.resize(geometry.GetMeshCount());
        meshPieces_[i] = piece;
        Material* found = nullptr;
        if (materials && !defaultOnly) {
            found = materials->FindMaterial(mesh->GetMaterialName(), true);
            if (!found)
                LogTyped(LOG_ENGINE_INIT, "ProcessLoadLevelGeometry;Can't find Material : %s",
                         mesh->GetMaterialName().c_str());
        }
        // Fallback order: the named material, then the library's default, then null when there is
        // no material manager.
        piece->SetMaterial(found       ? found
                           : materials ? materials->GetDefaultMaterial(false)
                                       : nullptr);
        // FindMaterial's reference was the lookup's: the piece now holds its own.
        if (found)
            found->DecRef();
        AppendSubEntity(piece);
    }
    if (materials)
        materials->UnLoadMaterials(collected);
    AABB box = geometry.GetBounds();
    // The geometry's level-space box is carried into the world by the placement. The dirty bit
    // lets UpdatePlacement recompute it later.
    box.Transform(GetWorldMatrix());
    SetBoundingBox(box);
    SetStateBits(NODE_BOUNDS_DIRTY);
}

bool Level::ProcessLoadLevelGeometry(const std::string& name) {
    DropLoadedLevel();
    // A geometry of another type casts to null and is handled as a failed load.
    auto* geometry = dynamic_cast<StaticGeometry*>(LoadLevelGeometry(name, kStaticGeometryKind));
    staticGeometry_.Assign(geometry);
    if (!geometry) {
        EndLoading();
        return false;
    }
    BindMeshes(*geometry, true);
    // The per-mesh vectors are sized to the mesh count before any cull or run pass indexes them.
    culledMeshes_.assign(geometry->GetMeshCount(), false);
    meshFilledFrom_.assign(geometry->GetMeshCount(), nullptr);
    BuildOctree();
    cameraRuns_.assign(geometry->GetMeshCount(), {});
    BuildOccluders();
    // Parts come after BuildOctree: InsertNode only lists a node in the tree when an octree
    // exists.
    CreateParts();
    EndLoading();
    return true;
}

void Level::BuildOctree() {
    octree_.reset();
    if (!staticGeometry_)
        return;
    OctreeData data;
    // Positions are 3 floats and triangles 3 indices each: for example, 300 floats give 100
    // vertices.
    data.vertexCount = static_cast<std::uint32_t>(staticGeometry_->GetPositions().size() / 3);
    data.triangleCount = static_cast<std::uint32_t>(staticGeometry_->GetTriangles().size() / 3);
    data.positions = staticGeometry_->GetPositions().data();
    data.triangles = staticGeometry_->GetTriangles().data();
    data.geometry = staticGeometry_.Get();
    octree_ = std::make_unique<OctreeNode>();
    octree_->Build(data);
    octree_->FinishBuild();
}

void Level::BuildOccluders() {
    occluders_.clear();
    if (!staticGeometry_)
        return;
    for (const LevelOccluder& quad : staticGeometry_->GetOccluders())
        occluders_.push_back(OccluderRecord{&quad, {}});
}

void Level::CreateParts() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!staticGeometry_ || !scene)
        return;
    for (const LevelPart& record : staticGeometry_->GetParts()) {
        Entity* part = scene->CreateModel(record.name);
        if (!part)
            continue;
        part->SetLocalMatrix(record.matrix);
        std::uint32_t visits = 0;
        // One update at time step 0 in the scene's current update frame, so the part is inserted
        // with its matrix applied.
        part->Update(&visits, 0.0f, scene->GetUpdateFrameId());
        // The release count is taken now; GetPart compares against it later.
        parts_.push_back(PartLink{part, part->GetReleaseCount()});
        InsertNode(part);
    }
}

void Level::InsertNode(SceneNode* node) {
    if (!node)
        return;
    // The node leaves any cell first, so it is never listed in two cells. Without an octree it
    // stays out of every cell.
    DetachNode(node);
    if (!octree_)
        return;
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    octree_->Insert(node, false, true, scene ? scene->NextSpatialStamp() : 0);
}

void Level::DetachNode(SceneNode* node) {
    if (SpatialNode* cell = node ? node->GetSpatialCell() : nullptr) {
        cell->Remove(node);
        node->SetSpatialCell(nullptr);
    }
}

void Level::PlaceNode(SceneNode* node) {
    if (SpatialNode* cell = node ? node->GetSpatialCell() : nullptr)
        cell->Place(node);
}

void Level::Cull(Camera* camera) {
    if (!staticGeometry_ || !camera)
        return;
    const bool culling = IsGlobalSwitchOn(kLevelCullingSwitch);
    Camera* viewer = CameraInLevelSpace(camera);
    if (octree_) {
        // With culling off, the whole tree counts as inside, the occlusion marks are cleared and
        // no mesh is culled below.
        octree_->Cull(*viewer, culling ? ClassifyTree(*viewer, *octree_) : INTERSECT_INSIDE,
                      cullParameter_);
        BuildOccluderVolumes(culling ? viewer : nullptr);
        GatherCameraRuns();
    }
    // The loop is bounded by both vectors, so a table sized before a reload never indexes past
    // culledMeshes_.
    for (std::uint32_t i = 0; i < cameraRuns_.size() && i < culledMeshes_.size(); ++i) {
        const Mesh* mesh = staticGeometry_->GetMesh(i);
        culledMeshes_[i] =
            culling && mesh && viewer->Intersect(mesh->GetBounds()) == INTERSECT_DISJOINT;
    }
    // The level is marked visible even without an octree; AddShadowReceivers depends on this bit.
    SetStateBits(NODE_VISIBLE);
}

Camera* Level::CameraInLevelSpace(Camera* camera) {
    const float* world = GetWorldMatrix();
    if (!camera || StandsWhereBuilt(world))
        return camera;
    if (!levelSpaceCamera_)
        levelSpaceCamera_ = std::make_unique<Camera>();
    float view[16];
    // The view matrix is combined with the level's placement, so points in the level's own space
    // map straight into the camera's view.
    MultiplyMatrices4(camera->GetViewMatrix()->m, world, view);
    levelSpaceCamera_->SetViewMatrices(view, camera->GetProjectionMatrix()->m);
    // levelSpaceCamera_ is reused, so the pointer returned only holds this camera's volume until
    // the next call.
    return levelSpaceCamera_.get();
}

const BoundingVolume& Level::LightInLevelSpace(Light* light) {
    const BoundingVolume& reach = light->GetInfluenceVolume();
    const float* world = GetWorldMatrix();
    if (StandsWhereBuilt(world))
        return reach;
    if (const auto* view = dynamic_cast<const Frustum*>(&reach)) {
        if (!levelSpaceLightView_)
            levelSpaceLightView_ = std::make_unique<Camera>();
        float inLevel[16];
        MultiplyMatrices4(view->GetViewMatrix()->m, world, inLevel);
        levelSpaceLightView_->SetViewMatrices(inLevel, view->GetProjectionMatrix()->m);
        // The frustum and the sphere each have their own member, so the reference returned stays
        // valid until the next call for the same kind of volume.
        return *levelSpaceLightView_;
    }
    const auto* sphere = dynamic_cast<const Sphere*>(&reach);
    float inverse[16];
    std::copy(world, world + 16, inverse);
    // A reach that is neither a frustum nor a sphere, or a placement that cannot be inverted, is
    // returned in world space unchanged.
    if (!sphere || !Matrix4::Inverse(inverse))
        return reach;
    // The centre carried back through the inverse placement. A scaled level sees the sphere
    // scaled by its smallest axis, so the sphere never reaches less of it than in the world.
    const float* c = sphere->GetCenter();
    float centre[3];
    for (int row = 0; row < 3; ++row) {
        const float* r = inverse + 4 * row;
        centre[row] = r[0] * c[0] + r[1] * c[1] + r[2] * c[2] + r[3];
    }
    float scale[3];
    Matrix4::ExtractScale(world, scale);
    const float smallest = std::min({scale[0], scale[1], scale[2]});
    levelSpaceLightSphere_.SetCenter(centre);
    // For example, a level scaled (2, 2, 4) gives smallest 2, so a radius of 10 becomes 5. A zero
    // or negative smallest axis keeps the radius as it is.
    levelSpaceLightSphere_.SetRadius(smallest > 0.0f ? sphere->GetRadius() / smallest
                                                     : sphere->GetRadius());
    return levelSpaceLightSphere_;
}

void Level::BuildOccluderVolumes(Camera* camera) {
    if (!octree_)
        return;
    // Without a camera (culling switched off) nothing is hidden behind an occluder.
    if (!occlusionEnabled_ || !camera) {
        octree_->ClearOccludedShallow();
        return;
    }
    const float* eye = camera->GetWorldPosition();
    // Every occlusion mark is cleared before the records mark cells again for this eye.
    octree_->SetOccluded(false);
    for (OccluderRecord& record : occluders_) {
        OccluderVolume::Build(record, eye);
        octree_->CullByOccluder(record);
    }
}

void Level::GatherCameraRuns() {
    if (!octree_)
        return;
    // Meshes filled from the old runs must refill at their next pass; clearing alone would leave
    // them marked as holding the table.
    ForgetFillsFrom(cameraRuns_);
    ClearRunTable(cameraRuns_);
    octree_->CollectVisibleRuns(cameraRuns_);
}

void Level::PrepareCameraRuns() {
    // The table is sized lazily, for a level whose camera runs were never assigned.
    if (cameraRuns_.empty() && staticGeometry_)
        cameraRuns_.resize(staticGeometry_->GetMeshCount());
    ForgetFillsFrom(cameraRuns_);
    ClearRunTable(cameraRuns_);
}

RunTable& Level::GetLightRunTable(const Light* light) {
    auto it = lightRuns_.find(light);
    if (it == lightRuns_.end())
        it = lightRuns_
                 .emplace(light, RunTable(staticGeometry_ ? staticGeometry_->GetMeshCount() : 0))
                 .first;
    return it->second;
}

void Level::ForgetLight(const Light* light) {
    const auto it = lightRuns_.find(light);
    if (it == lightRuns_.end())
        return;
    // Marks are forgotten before the erase, so no meshFilledFrom_ entry points at a destroyed
    // table.
    ForgetFillsFrom(it->second);
    lightRuns_.erase(it);
}

void Level::ClearRunTable(RunTable& table) {
    for (auto& runs : table) runs.clear();
}

void Level::CullForLight(Light* light, RenderQueue* queue) {
    if (!light)
        return;
    RunTable& table = GetLightRunTable(light);
    ForgetFillsFrom(table);
    ClearRunTable(table);
    // The light's entities are queued before its runs are gathered.
    AddSubEntitiesForLight(queue, light, nullptr);
    QueryLight(light, queue, table);
}

void Level::QueryLight(Light* light, RenderQueue* queue, RunTable& table) {
    if (!octree_ || !light)
        return;
    // The sphere follows the light's current position and range, and the level's placement.
    const BoundingVolume& reach = LightInLevelSpace(light);
    // A light of kind 0 starts from inside, with no test against the root box.
    const int code = light->GetKind() == 0 ? INTERSECT_INSIDE : ClassifyTree(reach, *octree_);
    octree_->CullForLight(light, reach, queue, table, code);
}

void Level::GatherLightRuns(SceneNode* node) {
    auto* light = dynamic_cast<Light*>(node);
    if (!light)
        return;
    // The table is created even when there is no octree to fill it.
    RunTable& table = GetLightRunTable(light);
    if (!octree_)
        return;
    ForgetFillsFrom(table);
    ClearRunTable(table);
    const BoundingVolume& reach = LightInLevelSpace(light);
    octree_->CollectRunsForLight(light, reach, table, ClassifyTree(reach, *octree_));
}

void Level::UpdateVisibleRuns(SceneNode* viewer) {
    if (auto* light = dynamic_cast<Light*>(viewer)) {
        GatherLightRuns(light);
        // Only unblended pieces' meshes are refilled here; meshes of blended pieces stay hidden.
        RebuildMeshesFromRuns(GetLightRunTable(light), false);
        return;
    }
    GatherCameraRuns();
    RebuildMeshesFromRuns(cameraRuns_, false);
}

void Level::RebuildMeshesFromRuns(const RunTable& table, bool blended) {
    if (!staticGeometry_)
        return;
    showsRuns_ = true;
    // The mesh count is taken from cameraRuns_. Light tables are created at the same size, so one
    // index serves both.
    const auto meshes = static_cast<std::uint32_t>(cameraRuns_.size());
    for (std::uint32_t i = 0; i < meshes; ++i) {
        staticGeometry_->HideMesh(i);
        if (i < meshFilledFrom_.size())
            meshFilledFrom_[i] = nullptr;
    }
    for (SubEntity* piece : GetSubEntities()) {
        const std::uint32_t i = piece->GetUserWord();
        Material* material = piece->GetMaterial();
        const bool pieceBlended = material && material->HasBlendedPass();
        // For example, with blended false, a mesh whose material has a blended pass stays hidden
        // after the loop above.
        if (i < meshes && !IsMeshCulled(i) && pieceBlended == blended)
            FillMeshFrom(table, i);
    }
}

void Level::FillMeshFrom(const RunTable& table, std::uint32_t i) {
    if (!staticGeometry_)
        return;
    staticGeometry_->RebuildVisibleIndices(table, i);
    if (i < meshFilledFrom_.size())
        meshFilledFrom_[i] = &table;
}

void Level::ForgetFillsFrom(const RunTable& table) {
    for (const RunTable*& filled : meshFilledFrom_)
        if (filled == &table)
            filled = nullptr;
}

void Level::ShowRunsFor(const Renderable& piece, const Light* viewer) {
    const std::uint32_t i = piece.GetUserWord();
    // Comparing against meshPieces_ rejects a piece of another level whose user word happens to be
    // a valid index here.
    if (!showsRuns_ || !staticGeometry_ || i >= meshPieces_.size() || meshPieces_[i] != &piece ||
        i >= meshFilledFrom_.size())
        return;
    if (IsMeshCulled(i)) {
        staticGeometry_->HideMesh(i);
        meshFilledFrom_[i] = nullptr;
        return;
    }
    // A light with no table yet gets an empty one, so its mesh is filled with no runs.
    const RunTable& table = viewer ? GetLightRunTable(viewer) : cameraRuns_;
    if (meshFilledFrom_[i] != &table)
        FillMeshFrom(table, i);
}

void Level::ShowCameraRunsAgain() {
    for (std::uint32_t i = 0; i < meshFilledFrom_.size(); ++i)
        if (meshFilledFrom_[i] && meshFilledFrom_[i] != &cameraRuns_)
            FillMeshFrom(cameraRuns_, i);
}

void Level::AddSubEntitiesToQueue(RenderQueue* queue, Light* light, Material* material) {
    if (IsGlobalSwitchOn(kDrawLevelSwitch))
        Entity::AddSubEntitiesToQueue(queue, light, material);
}

void Level::AddShadowReceivers(RenderQueue* queue, Material* material) {
    // An invisible level queues nothing, and Cull is what sets NODE_VISIBLE.
    if (!queue || !(GetState() & NODE_VISIBLE))
        return;
    for (SubEntity* piece : GetSubEntities()) {
        Material* own = piece->GetMaterial();
        if (own && (own->flags & MF_FLOOR) && piece->HasIndexData())
            queue->AddRenderable(piece, nullptr, RENDER_GROUP_LEVEL_RECEIVERS, 0, material);
    }
}

std::uint32_t Level::GetRenderGroup(std::uint32_t kind) const {
    switch (kind) {
        case 0:
            return RENDER_GROUP_LEVEL_PER_LIGHT;
        case 2:
            return RENDER_GROUP_LEVEL_LIT;
        default:
            return RENDER_GROUP_LEVEL_UNLIT;
    }
}

void Level::UpdatePlacement() {
    // With scene updates off, the dirty bit stays set, so the box is recomputed once they are on
    // again.
    if (!(GetState() & NODE_BOUNDS_DIRTY) || !IsGlobalSwitchOn(kUpdateSceneSwitch))
        return;
    SetPlacementSuppressed(true);
    if (Geometry* geometry = GetGeometry()) {
        AABB box = geometry->GetBounds();
        box.Transform(GetWorldMatrix());
        SetBoundingBox(box);
    }
    ClearStateBits(NODE_BOUNDS_DIRTY);
}

void Level::QueueShadowReceivers(Material* material) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!scene)
        return;
    AddShadowReceivers(scene->GetRenderQueue(), material);
    // Adding, drawing and clearing happen in this order, so the receivers queued here are not left
    // for the next pass.
    scene->RenderShadowReceivers();
    scene->ClearShadowReceivers();
}

IRenderSystem* Level::DebugRenderSystem() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? scene->GetRenderSystem() : nullptr;
}

namespace {

constexpr float kYellow[4] = {1, 1, 0, 1};

// The quad's outline: c0-c1, c1-c3, c3-c2, c2-c0.
void DrawOccluderOutline(IRenderSystem& system, const LevelOccluder& quad) {
    static constexpr int kLoop[5] = {0, 1, 3, 2, 0};
    // kLoop returns to corner 0, so k + 1 never reads past its fifth entry.
    for (int k = 0; k < 4; ++k)
        system.DrawWireFrame(quad.corners[kLoop[k]], quad.corners[kLoop[k + 1]], kYellow);
}

}  // namespace

bool Level::DrawOccluderDebug(std::uint32_t i) {
    if (!staticGeometry_ || i >= staticGeometry_->GetOccluders().size())
        return false;
    if (IRenderSystem* system = DebugRenderSystem())
        DrawOccluderOutline(*system, staticGeometry_->GetOccluders()[i]);
    return true;
}

std::uint32_t Level::DrawOctreeDebug() {
    // Predicate 1 (always) in white, predicate 3 (occluded) in red over it.
    static constexpr int kMode = 1, kAlways = 1, kOccluded = 3;
    // cullParameter_ is passed as the depth limit; it is -1 after construction or Reset.
    return octree_ ? octree_->DrawDebug(true, nullptr, kMode, kAlways, kOccluded, cullParameter_)
                   : 0;
}

bool Level::DrawOccluderVolumeDebug(std::uint32_t i, const float* eye) {
    if (!staticGeometry_ || !eye || i >= staticGeometry_->GetOccluders().size() ||
        i >= occluders_.size())
        return false;
    IRenderSystem* system = DebugRenderSystem();
    // As in DrawOccluderDebug, a valid index answers true even when nothing can be drawn.
    if (!system)
        return true;
    static constexpr float kGreen[4] = {0, 1, 0, 1};
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    static constexpr float kRayBeyondCorner = 300.0f;
    static constexpr float kNormalLength = 25.0f;
    const LevelOccluder& quad = staticGeometry_->GetOccluders()[i];
    for (const float* corner : quad.corners) {
        float direction[3] = {corner[0] - eye[0], corner[1] - eye[1], corner[2] - eye[2]};
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        // For example, a corner 100 units from the eye gives scale 3, so the ray ends 300 units
        // beyond the corner. At zero length the ray ends at the corner.
        const float scale = length > 0.0f ? kRayBeyondCorner / length : 0.0f;
        const float end[3] = {corner[0] + direction[0] * scale, corner[1] + direction[1] * scale,
                              corner[2] + direction[2] * scale};
        system->DrawWireFrame(eye, end, kYellow);
    }
    DrawOccluderOutline(*system, quad);
    // Each side plane runs along one edge of the loop the volume was built with.
    const OccluderRecord& record = occluders_[i];
    const float* loop[4];
    OccluderVolume::EdgeLoop(quad, eye, loop);
    for (int plane = 0; plane < 5; ++plane) {
        float from[3];
        if (plane == 0) {
            std::copy(quad.centre, quad.centre + 3, from);
        } else {
            const float* p = loop[plane - 1];
            // plane % 4 wraps the last side plane onto loop[3] and loop[0], closing the loop.
            const float* q = loop[plane % 4];
            // Side normals start from the centroid of the eye and the two edge ends; plane 0's
            // normal starts from the quad's centre.
            for (int k = 0; k < 3; ++k) from[k] = (eye[k] + p[k] + q[k]) / 3.0f;
        }
        const float to[3] = {from[0] + record.planes[plane][0] * kNormalLength,
                             from[1] + record.planes[plane][1] * kNormalLength,
                             from[2] + record.planes[plane][2] * kNormalLength};
        // Even planes (the quad's own and sides 2 and 4) are drawn green, odd sides white.
        system->DrawWireFrame(from, to, plane % 2 == 0 ? kGreen : kWhite);
    }
    return true;
}

void Level::RebuildMeshForCamera(std::uint32_t i) {
    FillMeshFrom(cameraRuns_, i);
}

void Level::RebuildMeshForLight(const Light* light, std::uint32_t i) {
    // GetLightRunTable creates an empty table for a light not yet seen, so this mesh is then
    // filled with no runs.
    FillMeshFrom(GetLightRunTable(light), i);
}

}  // namespace Zel
