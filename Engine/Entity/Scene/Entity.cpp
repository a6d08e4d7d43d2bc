/*
 * Entity turns a loaded geometry into drawn pieces, one sub-entity per mesh, each holding a single
 * material reference. A geometry with a part table becomes a tree of child entities instead, each
 * acquired from the entity factory and linked through AddChildEntity. Each frame, Update advances
 * up to two animation states, and UpdateLocal multiplies their poses into the local matrix.
 * UpdatePlacement then rebuilds the world box from the geometry bounds or the piece boxes, plus
 * the child entities' boxes. The queue, shadow and pipe hooks push the pieces into render queues,
 * and allSubEntities_ caches the own pieces followed by each direct child's, so every change to
 * pieces or children clears it and the parent's copy. Release runs Reset, which tears down the
 * parts, pieces and geometry, sends the entity back to the factory that matches its class id, then
 * runs a resource collection under the main lock.
 */
#include "Entity/Scene/Entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CollectionDeferral.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/XMLManager.h"
#include "Core/threadmng.h"
#include "Entity/Geometry/Animation.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/EntityOctreeNode.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/RenderCorePipeline.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/Shadow.h"
#include "Entity/Scene/SimpLevel.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/TextureManager.h"
#include "Math/Matrix4.h"
#include "Math/Ray.h"

namespace Zel {
namespace {

// Global switch 52: models are not created (every load succeeds without work).
constexpr std::uint32_t kSkipModelsSwitch = 52;
// Global switch 40: every mesh draws with the default material.
constexpr std::uint32_t kMeshDefaultMaterialSwitch = 40;

// Null when the globals hold no scene manager; every caller checks before use.
SceneManager* EntityScene() {
    return Globals::Find(&Globals::GetSceneManager);
}

Factory<SubEntity>* SubEntities() {
    return Globals::Find(&Globals::GetSubEntityFactory);
}

// While this switch is on, Load, LoadGeometry and BuildFromGeometry report success without
// touching any geometry, and ResolveMaterials reports no failures.
bool ModelsSkipped() {
    return IsGlobalSwitchOn(kSkipModelsSwitch);
}

// The static_cast relies on the caller pairing the getter with the entity's class id, as
// ReleaseToOwnFactory does case by case; a null factory releases nothing.
template <class T>
void ReleaseToFactory(Globals* globals, Factory<T>* (Globals::*getter)(), Entity* entity) {
    if (Factory<T>* factory = (globals->*getter)())
        factory->Release(static_cast<T*>(entity));
}

// One pass over every manager a released entity may have been the last to hold from.
void CollectionPass(Globals* globals) {
    CollectThenPurge(globals->GetXMLManager());
    if (MaterialManager* materials = globals->GetMaterialManager()) {
        materials->Collect();
        materials->UnloadGarbage();
    }
    CollectThenPurge(globals->GetGpuProgramManager());
    if (TextureManager* textures = globals->GetTextureManager())
        textures->PurgeUnused();
    CollectThenPurge(globals->GetImageManager());
    CollectThenPurge(globals->GetGeometryManager());
}

// What every released entity may have been the last to hold; on a worker or inside a host
// listener it waits for the host's next pump.
void CollectResources(Globals* globals) {
    // A true return means the pass was deferred. The callback looks up whatever globals exist when
    // it runs rather than keeping this pointer, so a deferred pass never runs on globals that are
    // gone.
    if (CollectionLeftToLater(nullptr, [] {
            if (Globals* existing = Globals::GetExisting())
                CollectResources(existing);
        }))
        return;
    RunCollectionPasses(globals, &CollectionPass);
}

// The animation recorded for a part of the geometry: the one that moves that scene object.
Animation* PartAnimation(const Geometry& geometry, std::uint32_t part) {
    // Resources that are not Animation objects fail the dynamic_cast and are skipped. The first
    // animation whose object index equals the part wins, and null means the part gets no animation
    // state.
    for (const SharedPtr<CResource>& resource : geometry.GetAnimations()) {
        auto* animation = dynamic_cast<Animation*>(resource.Get());
        if (animation && animation->GetObjectIndex() == part)
            return animation;
    }
    return nullptr;
}

// Used only to choose between the default material and the default skeleton material while global
// switch 40 forces defaults.
bool IsSkeletal(const Entity& entity) {
    const std::uint32_t id = entity.GetClassId();
    return id == ClassId::SkeletonModel || id == ClassId::Actor || id == ClassId::NewActor;
}

// In queued mode a resource that only its manager still holds leaves the manager.
template <class T>
void DropIfOnlyManagerHolds(T* resource, CResourceManager* manager) {
    // Outside queued mode, or with either pointer null, nothing happens; the caller's reference
    // must already be given back for the manager to be the only holder.
    if (resource && manager && IsQueueMode())
        manager->RemoveIfHeld(resource);
}

}  // namespace

Entity::Entity() = default;

Entity::Entity(std::string_view name) : SceneNode(name) {}

// States go first, then the pieces return to the sub-entity factory, then the entity leaves its
// parent's child list.
Entity::~Entity() {
    DeleteStates();
    RemoveAllSubEntities();
    // A factory deletes what it still holds in any order: each side of an attachment unlinks
    // itself from the other, so that whichever goes second finds no stale pointer.
    LeaveAttachingEntity();
    // The children are only unlinked here, not destroyed; ReleaseChildEntities in Reset is what
    // destroys them.
    for (Entity* child : childEntities_) child->SetParentLink(nullptr);
}

// Only an Entity parent that lists this one as a child entity is touched; a node added with
// AddChild is left alone. Because HasChildEntity passed, the find below always hits. The parent's
// flattened cache is cleared because it lists this entity's pieces.
void Entity::LeaveAttachingEntity() {
    auto* parent = dynamic_cast<Entity*>(GetParent());
    if (!parent || !parent->HasChildEntity(this))
        return;
    auto& siblings = parent->childEntities_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent->allSubEntities_.clear();
    SetParentLink(nullptr);
}

// --- Per-frame update ---------------------------------------------------------------------------

void Entity::AdvanceIfEnabled(float dt, const std::unique_ptr<AnimationState>& state, float* time,
                              std::uint32_t bit) {
    // Does nothing without a state or with the bit off. AdvanceAnimationState may clear the bit
    // when a non-looping track ends, which stops later calls here.
    if (state && (animationFlags_ & bit))
        AdvanceAnimationState(dt, state.get(), time, &animationFlags_, bit);
}

// Order: negative dt clamped to 0, this entity's two tracks advanced, child entities updated with
// the same dt, then the node update, and last the piece render marks cleared for the next frame's
// queues.
void Entity::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    if (dt < 0.0f)
        dt = 0.0f;
    AdvanceIfEnabled(dt, firstState_, &firstTime_, ENTITY_ANIMATION);
    AdvanceIfEnabled(dt, secondState_, &secondTime_, ENTITY_SECOND_ANIMATION);
    for (Entity* child : childEntities_) child->Update(counter, dt, frameId);
    SceneNode::Update(counter, dt, frameId);
    ClearRenderMarks();
}

void Entity::AdvanceAnimationState(float dt, AnimationState* state, float* time,
                                   std::uint32_t* flags, std::uint32_t bit) {
    if (!state || !time || !flags)
        return;
    Animation* animation = state->GetAnimation();
    const float length = animation ? animation->GetLength() : 0.0f;
    *time += dt;
    if (*time > length) {
        if (!state->IsLooping()) {
            *flags &= ~bit;
            return;
        }
        // A track without length has nowhere to loop to, and a time without end neither.
        // Subtracting the length one turn at a time would never end for them, nor for a time so
        // large that the length no longer changes it: the turns go in one step, the time staying
        // in (0, length] as the turn-by-turn wrap leaves it.
        if (length > 0.0f && std::isfinite(*time)) {
            *time = std::fmod(*time, length);
            if (*time == 0.0f)
                *time = length;
        } else {
            *time = 0.0f;
        }
    }
    // Entity::TransformChanged passes the change to every child entity, so the newly sampled pose
    // reaches their matrices as well as this node's.
    state->Sample(*time, nullptr);
    TransformChanged();
}

// Runs only while the local matrix is dirty. SceneNode builds it from position, orientation and
// scale, then the second track's pose is multiplied on, then the first track's. Swapping the two
// blocks changes the result whenever both poses rotate or translate.
void Entity::UpdateLocal() {
    if (!(GetState() & NODE_LOCAL_DIRTY))
        return;
    SceneNode::UpdateLocal();
    const bool second = IsSecondAnimationEnabled();
    const bool first = IsAnimationEnabled();
    if (!second && !first)
        return;
    float* local = MutableLocalMatrix();
    float pose[16], product[16];
    if (second) {
        secondState_->GetPoseMatrix(pose);
        MultiplyMatrices4(local, pose, product);
        std::memcpy(local, product, sizeof product);
    }
    if (first) {
        firstState_->GetPoseMatrix(pose);
        MultiplyMatrices4(local, pose, product);
        std::memcpy(local, product, sizeof product);
    }
}

// Child entities are reached through childEntities_ rather than the node's own children, so each
// node notification is passed on to them after the node's handling; TransformChanged and
// AddToLevel do the same.
void Entity::ParentMoved() {
    SceneNode::ParentMoved();
    for (Entity* child : childEntities_) child->ParentMoved();
}

void Entity::TransformChanged() {
    SceneNode::TransformChanged();
    for (Entity* child : childEntities_) child->TransformChanged();
}

void Entity::AddToLevel() {
    SceneNode::AddToLevel();
    for (Entity* child : childEntities_) child->AddToLevel();
}

// Box sources, in order: the geometry's bounds through the world matrix when the entity has its
// own geometry and is not a parts-only model; otherwise the union of its pieces' boxes; and in
// both cases the union with every non-empty child entity box. Dirty children are placed first so
// that their boxes are current.
void Entity::UpdatePlacement() {
    if (GetState() & NODE_BOUNDS_DIRTY) {
        // Start empty: a box that only ever grows would keep where the entity has been.
        AABB box;
        box.SetEmpty();
        bool known = false;
        Geometry* geometry = geometry_.Get();
        // A model of several parts keeps no piece of its own: the geometry's bounds lie round the
        // parts' meshes as the file holds them, not where the parts stand.
        const bool partsOnly = subEntities_.empty() && !childEntities_.empty();
        if (geometry && !partsOnly) {
            // Bounds not yet known keep the box there is: an empty box carried through the world
            // matrix would come out as a point at the node's place.
            if (!geometry->GetBounds().IsEmpty()) {
                box.Assign(geometry->GetBounds());
                box.Transform(GetWorldMatrix());
                known = true;
            }
        } else if (!subEntities_.empty()) {
            SetPlacementSuppressed(true);
            for (SubEntity* subEntity : subEntities_) box.Merge(subEntity->GetBoundingBox());
            known = true;
        }
        // The child entities are drawn only with this one (its push adds them): its box holds
        // them wherever they stand, so that it is culled where any of them can be seen.
        for (Entity* child : childEntities_) {
            if (child->GetState() & NODE_BOUNDS_DIRTY)
                child->UpdatePlacement();
            const AABB& childBox = child->GetBoundingBox();
            if (!childBox.IsEmpty()) {
                box.Merge(childBox);
                known = true;
            }
        }
        // When nothing contributed, the box already stored stays, for example the unit box
        // BuildFromGeometry set.
        if (known)
            SetBoundingBox(box);
    }
    SceneNode::UpdatePlacement();
}

// --- Queue hooks --------------------------------------------------------------------------------

template <class Fn>
void Entity::ForEachSubEntity(Fn fn) const {
    for (SubEntity* subEntity : subEntities_) fn(*subEntity);
}

void Entity::ClearRenderMarks() {
    ForEachSubEntity([](SubEntity& s) { s.SetRenderMark(0); });
}

void Entity::ClearOncePerFrameMarks() {
    ForEachSubEntity([](SubEntity& s) { s.SetOncePerFrameMark(0); });
}

// A plain pipe clears the marks on every call. Other pipes clear them once per frame id, so a
// second pipe in frame 7 finds marksFrame_ already 7 and keeps the marks the first pipe set.
void Entity::ClearMarksForPipe(std::uint32_t frame, bool plainPipe) {
    if (!plainPipe && marksFrame_ == frame)
        return;
    marksFrame_ = frame;
    ClearRenderMarks();
    ClearOncePerFrameMarks();
}

// Skipped entirely when the entity is invisible or the queue is null. Within the list, null pieces
// and pieces without index data are skipped; add selects which SubEntity queue method each
// remaining piece receives.
void Entity::QueuePieces(const std::vector<SubEntity*>& pieces, RenderQueue* queue, Light* light,
                         Material* material,
                         void (SubEntity::*add)(RenderQueue*, Light*, Material*)) {
    if (!IsVisible() || !queue)
        return;
    for (SubEntity* s : pieces)
        if (s && s->HasIndexData())
            (s->*add)(queue, light, material);
}

void Entity::AddSubEntitiesForLight(RenderQueue* queue, Light* light, Material* material) {
    QueuePieces(subEntities_, queue, light, material, &SubEntity::AddToRenderQueueForLight);
}

void Entity::AddSubEntitiesToQueue(RenderQueue* queue, Light* light, Material* material) {
    QueuePieces(subEntities_, queue, light, material, &SubEntity::AddToRenderQueue);
}

// Appends without clearing out, so a caller can gather the casters of several entities into one
// list.
void Entity::TakeShadowPieces(std::vector<SubEntity*>& out) const {
    out.insert(out.end(), subEntities_.begin(), subEntities_.end());
}

// None for a piece without its own material, without indices, or whose material lacks
// MF_SHADOW_MAP. Otherwise skinned when the mesh has the skin mesh type, else static.
ShadowCast Entity::GetShadowCast(SubEntity& piece) const {
    const Material* own = piece.GetMaterial();
    if (!own || !piece.HasIndexData() || !(own->flags & MF_SHADOW_MAP))
        return SHADOW_CAST_NONE;
    const Mesh* mesh = piece.GetMesh();
    return mesh && mesh->GetMeshType() == kSkinMeshType ? SHADOW_CAST_SKINNED : SHADOW_CAST_STATIC;
}

// A fake shadow ignores the pieces and is drawn from the box alone. Pieces and casts are paired by
// index, and the shorter span bounds the loop. A skinned piece uses the static caster material
// when the shadow offers no skin caster.
void Entity::QueueShadowCasters(std::span<SubEntity* const> pieces,
                                std::span<const ShadowCast> casts, const AABB& box,
                                RenderQueue* queue, Shadow* shadow) {
    if (!IsVisible() || !queue || !shadow || pieces.empty())
        return;
    if (shadow->GetKind() == SHADOW_KIND_FAKE) {
        QueueFakeShadow(queue, shadow, box);
        return;
    }
    // How each piece casts was taken with it: a material the host gave the piece since changes
    // the shadows from the next frame, as it changes the piece's own draw.
    Material* staticCaster = shadow->GetCasterMaterial(0);
    Material* skinCaster = shadow->GetCasterMaterial(1);
    bool queued = false;
    for (std::size_t i = 0; i < pieces.size() && i < casts.size(); ++i) {
        SubEntity* s = pieces[i];
        if (!s || casts[i] == SHADOW_CAST_NONE)
            continue;
        const bool skinned = casts[i] == SHADOW_CAST_SKINNED && skinCaster;
        queue->AddRenderable(s, nullptr, RENDER_GROUP_SHADOW_CASTERS, 0,
                             skinned ? skinCaster : staticCaster);
        queued = true;
    }
    // The shadow learns about the entity only when at least one piece was queued, so an entity
    // whose pieces all cast nothing adds no caster box.
    if (queued)
        shadow->AddQueuedCaster(this, box);
}

// Only pieces whose own material has MF_FLOOR receive; they are drawn with the given material in
// the entity receivers group, not with their own.
void Entity::AddShadowReceivers(RenderQueue* queue, Material* material) {
    if (!IsVisible() || !queue)
        return;
    ForEachSubEntity([&](SubEntity& s) {
        Material* own = s.GetMaterial();
        if (own && s.HasIndexData() && (own->flags & MF_FLOOR))
            queue->AddRenderable(&s, nullptr, RENDER_GROUP_ENTITY_RECEIVERS, 0, material);
    });
}

// The value is cut to 8 bits for each piece, so 300 becomes 44, and the same value goes down every
// level of child entities.
void Entity::SetSubEntityTag(std::uint32_t value) {
    ForEachSubEntity([value](SubEntity& s) { s.SetTag(static_cast<std::uint8_t>(value)); });
    for (Entity* child : childEntities_) child->SetSubEntityTag(value);
}

// Kind 0 is per-light and kind 2 is lit; every other kind, 1 included, falls to the unlit group.
std::uint32_t Entity::GetRenderGroup(std::uint32_t kind) const {
    switch (kind) {
        case 0:
            return RENDER_GROUP_ENTITY_PER_LIGHT;
        case 2:
            return RENDER_GROUP_ENTITY_LIT;
        default:
            return RENDER_GROUP_ENTITY_UNLIT;
    }
}

// --- Children -----------------------------------------------------------------------------------

Entity* Entity::CreateEntity(const std::string& name) {
    SceneManager* scene = EntityScene();
    return scene ? scene->CreateEntity(name) : nullptr;
}

Entity* Entity::CreateEntity() {
    SceneManager* scene = EntityScene();
    return scene ? scene->CreateEntity() : nullptr;
}

namespace {

// Places a new entity; attach makes it a child entity, else a child node.
Entity* PlaceNew(Entity* parent, Entity* entity, const float* position, const float* orientation,
                 bool attach) {
    // A null entity, because there is no scene manager or creation failed, returns null with
    // nothing placed. Orientation is four floats with w last, as kIdentity below shows.
    if (!entity)
        return nullptr;
    entity->SetPosition(position);
    entity->SetOrientation(orientation);
    if (attach)
        parent->AddChildEntity(entity);
    else
        parent->AddChild(entity);
    return entity;
}

}  // namespace

Entity* Entity::CreateChildEntity(const float* position, const float* orientation) {
    return PlaceNew(this, CreateEntity(), position, orientation, false);
}

Entity* Entity::CreateChildEntity(const std::string& name, const float* position,
                                  const float* orientation) {
    return PlaceNew(this, CreateEntity(name), position, orientation, false);
}

Entity* Entity::CreateAttachedEntity(const float* position, const float* orientation) {
    return PlaceNew(this, CreateEntity(), position, orientation, true);
}

Entity* Entity::CreateAttachedEntity(const std::string& name, const float* position,
                                     const float* orientation) {
    return PlaceNew(this, CreateEntity(name), position, orientation, true);
}

// Null, self and an entity already listed are ignored, so no child is ever listed twice. The
// flattened cache is cleared because the new child's pieces belong in it.
void Entity::AddChildEntity(Entity* entity) {
    if (!entity || entity == this || HasChildEntity(entity))
        return;
    childEntities_.push_back(entity);
    entity->SetParentLink(this);
    allSubEntities_.clear();
}

bool Entity::HasChildEntity(const Entity* entity) const {
    return std::find(childEntities_.begin(), childEntities_.end(), entity) != childEntities_.end();
}

// The children only lose their link and stay alive. The cache is cleared here and in this entity's
// parent, since both flattened lists held those pieces.
void Entity::DetachChildEntities() {
    if (childEntities_.empty())
        return;
    for (Entity* child : childEntities_) child->SetParentLink(nullptr);
    childEntities_.clear();
    InvalidateSubEntityCache();
}

// The list is swapped out and each link cleared before Destroy. A child's Reset calls
// LeaveAttachingEntity, which then finds no parent and never erases from a vector being walked
// here.
void Entity::ReleaseChildEntities() {
    std::vector<Entity*> children;
    children.swap(childEntities_);
    for (Entity* child : children) {
        child->SetParentLink(nullptr);
        child->Destroy();
    }
    allSubEntities_.clear();
}

// Clears one level up only, matching GetAllSubEntities, which flattens direct children and no
// deeper.
void Entity::InvalidateSubEntityCache() {
    allSubEntities_.clear();
    // The parent's cache lists this entity's sub-entities too.
    if (auto* parent = dynamic_cast<Entity*>(GetParent()); parent && parent->HasChildEntity(this))
        parent->allSubEntities_.clear();
}

// --- Sub-entities -------------------------------------------------------------------------------

void Entity::TakeSubEntity(SubEntity* subEntity) {
    // From here on the entity owns the piece: RemoveAllSubEntities and RemoveSubEntity give it
    // back to the sub-entity factory.
    subEntities_.push_back(subEntity);
    InvalidateSubEntityCache();
}

// Ownership passes to the caller; the entity no longer releases these pieces.
std::vector<SubEntity*> Entity::TakeAllSubEntities() {
    std::vector<SubEntity*> taken;
    taken.swap(subEntities_);
    InvalidateSubEntityCache();
    return taken;
}

void Entity::RemoveAllSubEntities() {
    Factory<SubEntity>* factory = SubEntities();
    for (SubEntity* subEntity : subEntities_) {
        if (factory)
            factory->Release(subEntity);
    }
    subEntities_.clear();
    InvalidateSubEntityCache();
}

// A piece this entity does not list is ignored, not released.
void Entity::RemoveSubEntity(SubEntity* subEntity) {
    auto it = std::find(subEntities_.begin(), subEntities_.end(), subEntity);
    if (it == subEntities_.end())
        return;
    subEntities_.erase(it);
    if (Factory<SubEntity>* factory = SubEntities())
        factory->Release(subEntity);
    InvalidateSubEntityCache();
}

SubEntity* Entity::GetSubEntity(std::uint32_t index) const {
    return index < subEntities_.size() ? subEntities_[index] : nullptr;
}

// One piece per non-null mesh; a failed acquire skips that mesh, so the piece count can be below
// the mesh count. Material order: switch 40 forces the default (skeletal or not); failing that,
// the mesh's named material; if none is found, the fallback name; last, the plain default.
void Entity::AddSubEntities(const std::vector<Mesh*>& meshes) {
    Factory<SubEntity>* factory = SubEntities();
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!factory)
        return;
    for (Mesh* mesh : meshes) {
        if (!mesh)
            continue;
        SubEntity* subEntity = factory->Acquire();
        if (!subEntity)
            continue;
        subEntity->SetOwner(this);
        subEntity->SetMesh(mesh);
        // FindMaterial's reference is the caller's: it is given back once the sub-entity holds
        // its own, so that a sub-entity accounts for exactly one reference.
        Material* found =
            materials ? materials->FindMaterial(mesh->GetMaterialName(), true) : nullptr;
        Material* material = found;
        if (materials && IsGlobalSwitchOn(kMeshDefaultMaterialSwitch))
            material = materials->GetDefaultMaterial(IsSkeletal(*this));
        if (!material) {
            LogTyped(LOG_ENGINE_INIT, "Entity::AddSubEntities;找不到材质球 : %s",
                     mesh->GetMaterialName().c_str());
            const std::string fallback = GetFallbackMaterialName();
            if (materials && !fallback.empty())
                material = materials->FindMaterial(fallback, false);
            if (materials && !material)
                material = materials->GetDefaultMaterial(false);
        }
        subEntity->SetMaterial(material);
        if (found)
            found->DecRef();
        TakeSubEntity(subEntity);
    }
    // New pieces make the box stale; the next UpdatePlacement merges them in.
    SetStateBits(NODE_BOUNDS_DIRTY);
}

// Appends pieces for the geometry's meshes without removing the existing ones; does nothing
// without a geometry.
void Entity::RebuildSubEntities() {
    Geometry* geometry = geometry_.Get();
    if (!geometry)
        return;
    std::vector<Mesh*> meshes;
    for (std::uint32_t i = 0; i < geometry->GetMeshCount(); ++i)
        if (Mesh* mesh = geometry->GetMesh(i))
            meshes.push_back(mesh);
    AddSubEntities(meshes);
}

// Any earlier first-track state is dropped. A new one is sampled at time 0 so the pose is valid
// before the first Update advances it. ENTITY_BUILT is set even when no mesh yields a piece.
void Entity::SetupFromMeshes(const std::vector<Mesh*>& meshes, Animation* animation) {
    firstState_.reset();
    if (animation) {
        firstState_ = animation->CreateAnimationState();
        firstState_->SetEnabled(true);
        float start = 0.0f;
        firstState_->Sample(start, nullptr);
        animationFlags_ |= ENTITY_ANIMATION;
    } else {
        animationFlags_ &= ~std::uint32_t(ENTITY_ANIMATION);
    }
    animationFlags_ |= ENTITY_BUILT;
    AddSubEntities(meshes);
    lodFactor_ = 0.0f;
}

// Built lazily whenever the cache is empty, so an entity with no pieces anywhere rebuilds it on
// each call. Order: own pieces, then each direct child's in child order. With 2 own pieces and a
// first child holding 3, index 3 is that child's second piece.
const std::vector<SubEntity*>& Entity::GetAllSubEntities() {
    if (allSubEntities_.empty()) {
        allSubEntities_ = subEntities_;
        for (const Entity* child : childEntities_)
            allSubEntities_.insert(allSubEntities_.end(), child->subEntities_.begin(),
                                   child->subEntities_.end());
    }
    return allSubEntities_;
}

std::uint32_t Entity::GetAllSubEntityCount() {
    return static_cast<std::uint32_t>(GetAllSubEntities().size());
}

Material* Entity::GetSubEntityMaterial(std::uint32_t index) {
    const auto& all = GetAllSubEntities();
    return index < all.size() ? all[index]->GetMaterial() : nullptr;
}

// The pointer is into the mesh's own name string and stays valid only while that mesh lives and
// keeps its name.
const char* Entity::GetSubEntityMeshName(std::uint32_t index) {
    const auto& all = GetAllSubEntities();
    if (index >= all.size() || !all[index]->GetMesh())
        return nullptr;
    return all[index]->GetMesh()->GetName().c_str();
}

// Sums the counters of this entity's own pieces only.
std::uint32_t Entity::GetSubEntityCounterSum() const {
    std::uint32_t sum = 0;
    ForEachSubEntity([&sum](SubEntity& s) { sum += s.GetCounter(); });
    return sum;
}

void Entity::CollectSubEntityMeshes(std::vector<Mesh*>& meshes) const {
    ForEachSubEntity([&meshes](SubEntity& s) { meshes.push_back(s.GetMesh()); });
}

// --- Loading ------------------------------------------------------------------------------------

bool Entity::LoadGeometry(const std::string& fileName) {
    if (ModelsSkipped())
        return true;
    // Asks for the geometry kind this class reports, so a deformed model requests kind 7. A failed
    // load leaves any previously held geometry in place.
    GeometryManager* manager = Globals::Find(&Globals::GetGeometryManager);
    Geometry* geometry =
        manager ? manager->GetOrLoadByKind(fileName, fileName, GetGeometryKind()) : nullptr;
    if (!geometry || !geometry->IsLoadSucceeded())
        return false;
    geometry_.Assign(geometry);
    return true;
}

bool Entity::Load(const std::string& fileName, std::uint32_t mode) {
    if (ModelsSkipped())
        return true;
    // Modes above 1 are refused. Unlike LoadGeometry, kind 0 is always requested and the result is
    // assigned even when null, so a failed load drops the previous geometry.
    if (mode > 1)
        return false;
    GeometryManager* manager = Globals::Find(&Globals::GetGeometryManager);
    geometry_.Assign(manager ? manager->GetOrLoadByKind(fileName, fileName, 0) : nullptr);
    if (!geometry_.Get() || !geometry_->IsLoadSucceeded())
        return false;
    return BuildFromGeometry();
}

bool Entity::BuildFromGeometry() {
    if (ModelsSkipped())
        return true;
    Geometry* geometry = geometry_.Get();
    if (!geometry || !geometry->IsLoadSucceeded())
        return false;
    const auto& translations = geometry->GetTranslations();
    const auto& rotations = geometry->GetRotations();
    const auto& scales = geometry->GetScales();
    // The part count is the shortest of the three tables: 3 translations, 3 rotations and 2 scales
    // give 2 parts.
    const std::size_t parts = std::min({translations.size(), rotations.size(), scales.size()});
    const auto placePart = [&](Entity& entity, std::size_t i) {
        entity.SetPosition(translations[i].data());
        entity.SetScale(scales[i].data());
        entity.SetOrientation(rotations[i].data());
    };
    std::vector<Mesh*> meshes;
    if (parts <= 1) {
        // A geometry without a part table is one part of all its meshes.
        if (parts == 0) {
            for (std::uint32_t i = 0; i < geometry->GetMeshCount(); ++i)
                if (Mesh* mesh = geometry->GetMesh(i))
                    meshes.push_back(mesh);
        } else {
            geometry->CollectMeshesByGroup(meshes, 0);
        }
        SetupFromMeshes(meshes, PartAnimation(*geometry, 0));
        if (parts == 1)
            placePart(*this, 0);
    } else {
        static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
        static constexpr float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        static constexpr float kUnit[3] = {1.0f, 1.0f, 1.0f};
        std::vector<Entity*> partEntities(parts, nullptr);
        Factory<Entity>* factory = Globals::Find(&Globals::GetEntityFactory);
        // Each part is acquired at identity and set up from its mesh group and animation. Its box
        // is computed at once, and only afterwards does it receive its file placement and parent
        // below. A failed acquire leaves a null slot.
        for (std::size_t i = 0; i < parts && factory; ++i) {
            Entity* part = factory->Acquire();
            if (!part)
                continue;
            part->SetPosition(kOrigin);
            part->SetOrientation(kIdentity);
            part->SetScale(kUnit);
            meshes.clear();
            geometry->CollectMeshesByGroup(meshes, static_cast<std::uint32_t>(i));
            part->SetupFromMeshes(meshes, PartAnimation(*geometry, static_cast<std::uint32_t>(i)));
            part->SetStateBits(NODE_BOUNDS_DIRTY);
            part->UpdatePlacement();
            partEntities[i] = part;
        }
        const auto& parents = geometry->GetParentIndices();
        // Negative indices, indices past the part count and a missing table entry all mean no
        // parent, -1.
        const auto parentOf = [&](std::size_t i) -> std::int64_t {
            const std::int32_t parent = i < parents.size() ? parents[i] : -1;
            return parent >= 0 && static_cast<std::size_t>(parent) < parts ? parent : -1;
        };
        // Whether the part's chain of parents comes back to it: parts that name each other
        // would hang from one another and never from this entity, so they are never drawn.
        const auto inRing = [&](std::size_t i) {
            // At most parts steps. Example: parts 0 and 1 naming each other gives walk 1, then 0,
            // which equals i, so true. Part 2 naming part 0 never comes back to 2 and stops after
            // the step limit, so it hangs from part 0.
            std::int64_t walk = parentOf(i);
            for (std::size_t step = 0; walk >= 0 && step < parts; ++step) {
                if (static_cast<std::size_t>(walk) == i)
                    return true;
                walk = parentOf(static_cast<std::size_t>(walk));
            }
            return false;
        };
        std::size_t ringParts = 0;
        for (std::size_t i = 0; i < parts; ++i) {
            Entity* part = partEntities[i];
            if (!part)
                continue;
            placePart(*part, i);
            const std::int64_t parent = parentOf(i);
            // A parent index that names no part, the part itself or a ring of parts through it
            // hangs the part from this entity rather than leaving it unattached.
            Entity* owner = this;
            // A parent slot left null by a failed acquire also hangs the part from this entity.
            if (parent >= 0 && static_cast<std::size_t>(parent) != i && partEntities[parent]) {
                if (inRing(i))
                    ++ringParts;
                else
                    owner = partEntities[parent];
            }
            owner->AddChildEntity(part);
        }
        if (ringParts > 0)
            LogWarning(
                "model %s: the parents of %zu parts name each other in a ring; they hang "
                "from the model",
                geometry->GetName().c_str(), ringParts);
    }
    SetPlacementSuppressed(false);
    static constexpr float kMin[3] = {-1.0f, -1.0f, -1.0f};
    static constexpr float kMax[3] = {1.0f, 1.0f, 1.0f};
    SetBoundingBox(AABB(kMin, kMax));
    // A stand-in until the next placement works the box out from the geometry.
    SetStateBits(NODE_BOUNDS_DIRTY);
    // Marked built whichever branch ran, including one whose parts all failed to acquire.
    animationFlags_ |= ENTITY_BUILT;
    return true;
}

std::vector<std::string> Entity::GetMaterialEntries() const {
    const Geometry* geometry = GetGeometry();
    return geometry ? geometry->GetMaterialFiles() : std::vector<std::string>{};
}

// Loads every material library the geometry lists, then recurses into child entities. The count
// holds this entity's own failed libraries only; the children's results are not added.
std::uint32_t Entity::ResolveMaterials(std::vector<Material*>* collected, bool hold) {
    if (ModelsSkipped())
        return 0;
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    std::uint32_t failures = 0;
    for (const std::string& library : GetMaterialEntries()) {
        bool success = false;
        if (!materials || !materials->LoadMaterialLib(library, success, collected, hold))
            ++failures;
    }
    for (Entity* child : childEntities_) child->ResolveMaterials(collected, hold);
    return failures;
}

// --- Animation ----------------------------------------------------------------------------------

bool Entity::IsAnimationEnabled() const {
    // Enabled needs both a state and the flag: setting the flag without a state still reads false.
    return firstState_ && (animationFlags_ & ENTITY_ANIMATION);
}

bool Entity::IsSecondAnimationEnabled() const {
    return secondState_ && (animationFlags_ & ENTITY_SECOND_ANIMATION);
}

// Only the flag changes; a disabled track keeps its state and time, and resumes from them when
// enabled again.
void Entity::EnableAnimation(bool on) {
    animationFlags_ = on ? animationFlags_ | ENTITY_ANIMATION
                         : animationFlags_ & ~std::uint32_t(ENTITY_ANIMATION);
}

void Entity::EnableSecondAnimation(bool on) {
    animationFlags_ = on ? animationFlags_ | ENTITY_SECOND_ANIMATION
                         : animationFlags_ & ~std::uint32_t(ENTITY_SECOND_ANIMATION);
}

// The name is not used. The old state and time go first; a null animation leaves the second track
// off. The new state is not sampled until the next Update advances it.
void Entity::SetSecondAnimation(const std::string& /*name*/, Animation* animation) {
    secondState_.reset();
    secondAnimation_.Assign(animation);
    animationFlags_ &= ~std::uint32_t(ENTITY_SECOND_ANIMATION);
    secondTime_ = 0.0f;
    if (!animation)
        return;
    secondState_ = animation->CreateAnimationState();
    secondState_->SetEnabled(true);
    animationFlags_ |= ENTITY_SECOND_ANIMATION;
}

void Entity::DeleteStates() {
    firstState_.reset();
    secondState_.reset();
}

// --- Materials ----------------------------------------------------------------------------------

void Entity::SetMaterialAll(Material* material) {
    // Covers the flattened list: own pieces and the direct children's.
    for (SubEntity* s : GetAllSubEntities()) s->SetMaterial(material);
}

// Matches by the piece's own material name, so pieces without an own material are never replaced.
void Entity::ReplaceMaterialByName(Material* material, const std::string& materialName) {
    for (SubEntity* s : GetAllSubEntities()) {
        Material* current = s->GetOwnMaterial();
        if (current && current->GetName() == materialName)
            s->SetMaterial(material);
    }
}

void Entity::SetMaterialByMeshName(Material* material, const std::string& meshName) {
    for (SubEntity* s : GetAllSubEntities())
        if (s->GetMesh() && s->GetMesh()->GetName() == meshName)
            s->SetMaterial(material);
}

// Null, with a log line, when the library cannot be loaded or does not define the name.
Material* Entity::FindLibraryMaterial(const std::string& libraryFile,
                                      const std::string& materialName) {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    bool success = false;
    if (!materials || !materials->LoadMaterialLib(libraryFile, success, nullptr, false)) {
        LogTyped(LOG_ENGINE_INIT, "SetShaderFromFile: OpenMaterialLib %s failed",
                 libraryFile.c_str());
        return nullptr;
    }
    Material* material = materials->FindMaterial(materialName, false);
    if (!material)
        LogTyped(LOG_ENGINE_INIT, "SetShaderFromFile: no material %s in %s", materialName.c_str(),
                 libraryFile.c_str());
    return material;
}

void Entity::SetShaderFromFile(const std::string& libraryFile, const std::string& materialName) {
    // The generation is read before the library load and compared after it; when it differs,
    // nothing is replaced.
    const std::uint32_t life = GetGeneration();
    if (Material* material = FindLibraryMaterial(libraryFile, materialName);
        material && GetGeneration() == life)
        ReplaceMaterialByName(material, materialName);
}

void Entity::SetSubEntityShaderFromFile(const std::string& libraryFile,
                                        const std::string& materialName,
                                        const std::string& meshName) {
    const std::uint32_t life = GetGeneration();
    if (Material* material = FindLibraryMaterial(libraryFile, materialName);
        material && GetGeneration() == life)
        SetMaterialByMeshName(material, meshName);
}

void Entity::SetShiftColorByMaterialName(const std::string& materialName, float r, float g, float b,
                                         float a, float ratio) {
    // Own pieces only; child entities keep their shift colours.
    ForEachSubEntity([&](SubEntity& s) {
        Material* current = s.GetOwnMaterial();
        if (current && current->GetName() == materialName)
            s.SetShiftColor(r, g, b, a, ratio);
    });
}

void Entity::SetShiftColor(float r, float g, float b, float a, float ratio) {
    ForEachSubEntity([&](SubEntity& s) { s.SetShiftColor(r, g, b, a, ratio); });
}

// Packed as ARGB: 0x80FF4020 unpacks to r 1.0, g 0x40/255 (about 0.251), b 0x20/255 (about 0.125)
// and a 0x80/255 (about 0.502). Zero means untinted white rather than transparent black. The tint
// repeats down every level of child entities.
void Entity::SetMaterialColorFactor(std::uint32_t packedColour) {
    // The colour tints this model's own draws: the library material its pieces share with other
    // models keeps its colours.
    const auto channel = [packedColour](int shift) {
        return float((packedColour >> shift) & 0xFF) / 255.0f;
    };
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float unpacked[4] = {channel(16), channel(8), channel(0), channel(24)};
    const float* tint = packedColour == 0 ? white : unpacked;
    TintOwnPieces(tint);
    for (Entity* child : childEntities_) child->SetMaterialColorFactor(packedColour);
}

void Entity::TintOwnPieces(const float rgba[4]) {
    ForEachSubEntity([rgba](SubEntity& s) { s.SetTint(rgba); });
}

// True as soon as one drawn piece's own material has a blended pass, searching child entities
// after this one.
bool Entity::HasTransparentMaterial() {
    // The pieces the entity draws: an actor's are those of its body-part slots.
    for (const SubEntity* s : GetDrawnSubEntities()) {
        const Material* material = s->GetOwnMaterial();
        if (material && material->HasBlendedPass())
            return true;
    }
    return std::any_of(childEntities_.begin(), childEntities_.end(),
                       [](Entity* child) { return child->HasTransparentMaterial(); });
}

void Entity::SetTransparencyMode(std::uint32_t kind) {
    ForEachSubEntity([kind](SubEntity& s) { s.SetTransparencyKind(kind); });
}

void Entity::CollectTextures(std::set<TextureBase*>& textures) const {
    ForEachSubEntity([&textures](SubEntity& s) { s.CollectTextures(textures); });
}

// --- Drawing values -----------------------------------------------------------------------------

void Entity::SetRenderFlag(bool on) {
    if (on)
        SetStateBits(ENTITY_STATE_RENDER_FLAG);
    else
        ClearStateBits(ENTITY_STATE_RENDER_FLAG);
}

// Copies as many floats as colour_ holds, so rgba must provide that many.
void Entity::SetColour(const float* rgba) {
    std::memcpy(colour_, rgba, sizeof colour_);
}

// Walks every ancestor, skipping non-Entity nodes, and stops at the first entity carrying the
// hidden flag.
bool Entity::IsHiddenByHost() const {
    for (const SceneNode* node = this; node; node = node->GetParent())
        if (const auto* entity = dynamic_cast<const Entity*>(node);
            entity && (entity->GetFlags() & kEntityHiddenFlag))
            return true;
    return false;
}

void Entity::AddToPipe(RenderCorePipeline* pipe) {
    if (pipe)
        ForEachPiped([pipe](Entity& entity) { pipe->AddItem(&entity); });
}

void Entity::AddCastersToPipe(RenderCorePipeline* pipe, const std::function<bool(Entity&)>& casts) {
    if (pipe)
        ForEachPiped([pipe, &casts](Entity& entity) {
            if (casts(entity))
                pipe->AddCaster(&entity);
        });
}

// Each child's visible bit is set before recursing, so a child entity is pushed whenever its
// parent is, whatever its own bit said.
void Entity::ForEachPiped(const std::function<void(Entity&)>& fn) {
    // A model the host hid is drawn by no pipe, its child entities with it, also when the host
    // pushes one of them on its own; nor does it cast.
    if (!IsVisible() || IsHiddenByHost())
        return;
    fn(*this);
    for (Entity* child : childEntities_) {
        child->SetStateBits(NODE_VISIBLE);
        child->ForEachPiped(fn);
    }
}

// --- Picking ------------------------------------------------------------------------------------

std::uint32_t Entity::PickBox(const Ray& ray, float* out) const {
    // A result of 2 from IntersectRay is a miss here. On a hit, out receives five floats: 0, the
    // hit point's three coordinates, then the distance.
    float point[3];
    float distance = 0.0f;
    if (GetBoundingBox().IntersectRay(ray, point, &distance) == 2)
        return 0;
    if (out) {
        out[0] = 0.0f;
        std::memcpy(out + 1, point, sizeof point);
        out[4] = distance;
    }
    return 1;
}

bool Entity::IntersectsRay(const float* origin, const float* direction) const {
    const Ray ray(origin, direction);
    // The same box test as PickBox, with no point or distance reported.
    return GetBoundingBox().IntersectRay(ray) != 2;
}

void Entity::BuildPickOctree() {
    // Always a fresh tree built from this entity's current pieces, replacing any earlier one.
    pickOctree_ = std::make_unique<EntityOctreeNode>();
    pickOctree_->Build(this);
}

void Entity::ReleasePickOctree() {
    pickOctree_.reset();
}

EntityOctreeNode* Entity::CurrentPickOctree() {
    // The shape is shown first, because ShowShapeForPick may drop the tree. A tree is rebuilt when
    // there is none or IsBuiltFrom rejects it for this entity.
    ShowShapeForPick();
    if (!pickOctree_ || !pickOctree_->IsBuiltFrom(*this))
        BuildPickOctree();
    return pickOctree_.get();
}

// --- Clone, release -----------------------------------------------------------------------------

void Entity::Destroy() {
    // Without a scene manager nothing is released.
    if (SceneManager* scene = EntityScene())
        scene->ReleaseEntity(this);
}

// Makes a plain entity through the scene manager; null when it cannot be made.
SceneNode* Entity::Clone(bool withParent) {
    std::string name;
    MakeCloneName(name);
    Entity* entity = CreateEntity(name);
    if (entity)
        CopyTo(entity, withParent);
    return entity;
}

// Pieces are cloned and owned by the target. Child entities are cloned and linked to it directly.
// Animation states are recreated from the same animations and then copied, so the target animates
// independently.
void Entity::CopyTo(SceneNode* targetNode, bool withParent) {
    auto* target = dynamic_cast<Entity*>(targetNode);
    if (!target || target == this)
        return;
    SceneNode::CopyTo(target, withParent);
    target->geometry_ = geometry_;
    for (SubEntity* s : subEntities_) {
        if (SubEntity* copy = s->Clone(false)) {
            copy->SetOwner(target);
            target->TakeSubEntity(copy);
        }
    }
    for (Entity* child : childEntities_) {
        auto* copy = dynamic_cast<Entity*>(child->Clone(false));
        if (!copy)
            continue;
        target->childEntities_.push_back(copy);
        copy->SetParentLink(target);
        target->allSubEntities_.clear();
    }
    target->DeleteStates();
    const auto copyState = [](const std::unique_ptr<AnimationState>& from,
                              std::unique_ptr<AnimationState>& to) {
        if (!from || !from->GetAnimation())
            return;
        to = from->GetAnimation()->CreateAnimationState();
        from->CopyTo(*to);
    };
    copyState(firstState_, target->firstState_);
    target->secondAnimation_ = secondAnimation_;
    copyState(secondState_, target->secondState_);
    target->firstTime_ = firstTime_;
    target->secondTime_ = secondTime_;
    target->animationFlags_ = animationFlags_;
    target->entityFlags_ = entityFlags_;
    target->transparencyAlpha_ = transparencyAlpha_;
    target->lodFactor_ = lodFactor_;
    // The node's state word brought the render switch along: the colour it draws with goes too.
    std::memcpy(target->colour_, colour_, sizeof colour_);
}

void Entity::ReturnToFactory() {
    ReturnToFactories({this});
}

// Every entity is reset and returned first, then one collection runs for the whole batch instead
// of one per entity.
void Entity::ReturnToFactories(const std::vector<Entity*>& entities) {
    Globals* globals = Globals::GetExisting();
    if (!globals || entities.empty())
        return;
    // The resets give back the entities' resources and the collection unloads what nothing else
    // holds: never while a worker step loads (it runs under the main lock, and a resource it has
    // just made is not counted by its caller yet). Re-entrant for the steps themselves.
    ScopedLock guard(threadmng::kMainLock);
    for (Entity* entity : entities) entity->ReturnUncollected(*globals);
    CollectResources(globals);
}

void Entity::ReleaseToOwnFactory(Globals& globals) {
    // Each kind goes back to the factory that made it; the class id tells them apart exactly.
    switch (GetClassId()) {
        case ClassId::DeformedModel:
            ReleaseToFactory(&globals, &Globals::GetDeformedModelFactory, this);
            break;
        case ClassId::Level:
            ReleaseToFactory(&globals, &Globals::GetLevelFactory, this);
            break;
        case ClassId::SimpLevel:
            ReleaseToFactory(&globals, &Globals::GetSimpLevelFactory, this);
            break;
        case ClassId::BillBoard:
            ReleaseToFactory(&globals, &Globals::GetBillBoardFactory, this);
            break;
        case ClassId::Decal:
            ReleaseToFactory(&globals, &Globals::GetDecalFactory, this);
            break;
        default:
            ReleaseToFactory(&globals, &Globals::GetEntityFactory, this);
            break;
    }
}

void Entity::ForgetToolTintOfDefaults() {
    // A file's material is read again for its next user, which forgets a tool's tint; the
    // manager's defaults, which a model whose file names no material it can find draws with, are
    // never read again: the tint and the definition a tool gave them through this entity go with
    // the entity. What was given through another entity, or to the material itself, stays.
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!materials)
        return;
    const Material* defaults[] = {materials->FindMaterial("Default", false),
                                  materials->FindMaterial("DefaultSkeleton", false)};
    // Walks the flattened list, so the defaults used by direct child entities' pieces are covered
    // too.
    for (std::uint32_t i = 0; i < GetAllSubEntityCount(); ++i) {
        Material* material = GetSubEntityMaterial(i);
        if (material &&
            std::find(std::begin(defaults), std::end(defaults), material) != std::end(defaults)) {
            material->ForgetEditorColorGivenBy(GetSerialId());
            material->ForgetDefinitionGivenBy(GetSerialId());
        }
    }
}

void Entity::Reset() {
    // Runs first because it reads materials through the piece list, which the steps below empty.
    ForgetToolTintOfDefaults();
    // An entity released on its own leaves the entity it was attached to.
    LeaveAttachingEntity();
    ReleaseChildEntities();
    // The sub-entities point into the geometry's meshes: they go before the geometry may.
    RemoveAllSubEntities();
    allSubEntities_.clear();
    Geometry* geometry = geometry_.Get();
    geometry_.Reset();
    // The raw pointer was taken before the reference went, so the manager can still be asked to
    // drop a geometry only it holds.
    if (geometry)
        DropIfOnlyManagerHolds(geometry, Globals::Find(&Globals::GetGeometryManager));
    DeleteStates();
    secondAnimation_.Reset();
    firstTime_ = secondTime_ = 0.0f;
    animationFlags_ = 0;
    entityFlags_ = 0;
    // The reset values a fresh entity starts from: transparency 0.1, tune 1 and white colour.
    transparencyAlpha_ = 0.1f;
    transparencyTune_ = 1.0f;
    for (float& c : colour_) c = 1.0f;
    lodFactor_ = 0.0f;
    explicitLod_ = 0;
    hostInteger_ = 0;
    hostFloat_ = 0.0f;
    pickOctree_.reset();
    attachments_.clear();
    // Counts the lives this object has gone through in its factory pool.
    ++releaseCount_;
    SceneNode::Reset();
}

namespace {

// Keeps null meshes in place, unlike RebuildSubEntities, so positions match the geometry's mesh
// indices.
std::vector<Mesh*> MeshesOf(const Geometry& geometry) {
    std::vector<Mesh*> meshes;
    for (std::uint32_t i = 0; i < geometry.GetMeshCount(); ++i)
        meshes.push_back(geometry.GetMesh(i));
    return meshes;
}

}  // namespace

// True once both entities have a geometry; the weld's own result is not passed on.
bool WeldDeformedSeams(Entity* a, Entity* b) {
    Geometry* ga = a ? a->GetGeometry() : nullptr;
    Geometry* gb = b ? b->GetGeometry() : nullptr;
    if (!ga || !gb)
        return false;
    WeldDeformedSeams(MeshesOf(*ga), MeshesOf(*gb));
    return true;
}

// Null pieces and pieces without a mesh are skipped; the weld's result is returned.
bool WeldDeformedSeamsToParts(const std::vector<Mesh*>& a, const std::vector<SubEntity*>& parts) {
    std::vector<Mesh*> meshes;
    for (const SubEntity* part : parts)
        if (part && part->GetMesh())
            meshes.push_back(part->GetMesh());
    return WeldDeformedSeams(a, meshes);
}

}  // namespace Zel
