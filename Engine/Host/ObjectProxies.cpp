/*
 * Figures that tools read from models, skeleton models and actors. ModelProxyCore, instantiated
 * for the three proxy interfaces, keeps the host object and its entity. It sums meshes, vertices,
 * indices and skin entries from the entity's geometry, and counts distinct textures. It also asks
 * the host once for a material proxy table, which the proxy releases when it goes. Skeleton-model
 * and actor proxies add bone counts and an action's length and name. An actor's figures add up
 * only the body parts in slots 0 to 7 that hold sub-entities.
 */
#include "Host/ObjectProxies.h"

#include <iterator>
#include <set>

#include "Entity/Character/Actor.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Texture/TextureBase.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"

namespace Zel {
namespace {

// Texture type codes a tool shows as made by the renderer rather than loaded.
constexpr int kGeneratedTypeA = 6;
constexpr int kGeneratedTypeB = 10;

// Adds to counts rather than resetting them, so the actor figures can sum several parts into one
// Counts. Null meshes are skipped without being counted. skinEntries grows by the size of the
// geometry's scales once per geometry, not per mesh.
template <class Counts>
void AddGeometry(Geometry* geometry, Counts& counts) {
    if (!geometry)
        return;
    for (std::uint32_t i = 0; i < geometry->GetMeshCount(); ++i) {
        Mesh* mesh = geometry->GetMesh(i);
        if (!mesh)
            continue;
        ++counts.meshes;
        if (VertexData* vertices = mesh->GetVertexData())
            counts.vertices += vertices->GetVertexCount();
        if (IndexData* indices = mesh->GetIndexData())
            counts.indices += indices->GetIndexCount();
        counts.firstWords += mesh->GetFaceCount();
        counts.secondWords += mesh->GetVertexCount();
    }
    counts.skinEntries += static_cast<std::uint32_t>(geometry->GetScales().size());
}

template <class T>
T* Unwrap(ZelI::IMoveObject* object) {
    return UnwrapInterface<T, ZelI::IMoveObject>(object);
}

// A set, so a texture drawn by several meshes counts once. The set is rebuilt on every call and
// ordered by pointer value.
std::set<TextureBase*> TexturesOf(const Entity* entity) {
    std::set<TextureBase*> textures;
    if (entity)
        entity->CollectTextures(textures);
    return textures;
}

}  // namespace

template <class Base>
ModelProxyCore<Base>::ModelProxyCore(ZelI::IMoveObject* host, Entity* entity)
    : host_(host), entity_(entity) {}

template <class Base>
ModelProxyCore<Base>::~ModelProxyCore() {
    // The table came from the host's CreateMatProxyTable and belongs to this proxy.
    if (table_)
        table_->Release();
}

template <class Base>
ZelI::IMatProxyTable* ModelProxyCore<Base>::Table() {
    if (!GetEntity())
        return nullptr;
    // tableAsked_ is set before asking, so a null answer is not retried and the table stays null
    // for this proxy's life. Without an entity the host is never asked.
    if (!tableAsked_ && host_) {
        tableAsked_ = true;
        table_ = host_->CreateMatProxyTable();
    }
    return table_;
}

template <class Base>
typename ModelProxyCore<Base>::Counts ModelProxyCore<Base>::Figures() {
    Counts counts;
    if (Entity* entity = GetEntity())
        AddGeometry(entity->GetGeometry(), counts);
    return counts;
}

template <class Base>
std::uint32_t ModelProxyCore<Base>::GetSubEntityCount() {
    // Attached entities' pieces count with the model's; an actor's live in its slots.
    Entity* entity = GetEntity();
    return entity ? entity->GetAllSubEntityCount() : 0;
}

template <class Base>
std::int32_t ModelProxyCore<Base>::GetMaterialCount() {
    ZelI::IMatProxyTable* table = Table();
    return table ? table->GetCount() : 0;
}

template <class Base>
ZelI::IMatProxy* ModelProxyCore<Base>::GetMaterial(std::int32_t index) {
    ZelI::IMatProxyTable* table = Table();
    return table ? table->GetAt(index) : nullptr;
}

template <class Base>
std::uint32_t ModelProxyCore<Base>::GetTextureCount() {
    return static_cast<std::uint32_t>(TexturesOf(GetEntity()).size());
}

template <class Base>
bool ModelProxyCore<Base>::IsTextureGenerated(std::uint32_t index) {
    // The index walks the same pointer-ordered set that GetTextureCount measures, so it matches
    // only while the entity's textures are unchanged; with 3 textures, index 3 answers false.
    const std::set<TextureBase*> textures = TexturesOf(GetEntity());
    if (index >= textures.size())
        return false;
    const TextureBase* texture = *std::next(textures.begin(), index);
    // A null texture takes type 0 and so is never reported as generated.
    const int type = texture ? texture->GetType() : 0;
    return type == kGeneratedTypeA || type == kGeneratedTypeB;
}

// The template's members are defined only in this file, so each proxy base that is used must be
// instantiated here.
template class ModelProxyCore<ZelI::IModelProxy>;
template class ModelProxyCore<ZelI::ISklModelProxy>;
template class ModelProxyCore<ZelI::IActorProxy>;

IModelProxyImpl::IModelProxyImpl(ZelI::IModel* model)
    : ModelProxyCore<ZelI::IModelProxy>(model, Unwrap<Entity>(model)) {}

ISklModelProxyImpl::ISklModelProxyImpl(ZelI::ISkeletonModel* model)
    : ModelProxyCore<ZelI::ISklModelProxy>(model, Unwrap<SkeletonModel>(model)) {}

SkeletonModel* ISklModelProxyImpl::GetModel() const {
    // The cast relies on the constructor having stored the entity unwrapped as a SkeletonModel.
    return static_cast<SkeletonModel*>(GetEntity());
}

std::uint32_t ISklModelProxyImpl::GetBoneCount() {
    SkeletonModel* model = GetModel();
    Skeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    return skeleton ? skeleton->GetBoneCount() : 0;
}

float ISklModelProxyImpl::GetActionLength() {
    SkeletonModel* model = GetModel();
    Action* action = model ? model->GetMainAction() : nullptr;
    return action ? action->GetLength() : 0.0f;
}

const char* ISklModelProxyImpl::GetActionName() {
    SkeletonModel* model = GetModel();
    Action* action = model ? model->GetMainAction() : nullptr;
    return action ? action->GetName().c_str() : nullptr;
}

IActorProxyImpl::IActorProxyImpl(ZelI::IActor* actor)
    : ModelProxyCore<ZelI::IActorProxy>(actor, Unwrap<Actor>(actor)) {}

Actor* IActorProxyImpl::GetActor() const {
    return static_cast<Actor*>(GetEntity());
}

namespace {

// Slots 0 to 7 hold the counted body parts; slot 8 and the cloth slots never count.
constexpr std::uint32_t kCountedSlots = 8;

template <class Visit>
void ForEachCountedPart(Actor* actor, Visit visit) {
    if (!actor)
        return;
    // A slot with no sub-entities is skipped even when it has body-part geometry.
    for (std::uint32_t slot = 0; slot < kCountedSlots; ++slot) {
        if (actor->GetSlotSubEntities(slot).empty())
            continue;
        if (GeometryBodyPart* part = actor->GetBodyPartGeometry(slot))
            visit(*part);
    }
}

}  // namespace

IActorProxyImpl::Counts IActorProxyImpl::Figures() {
    Counts counts;
    ForEachCountedPart(GetActor(),
                       [&counts](GeometryBodyPart& part) { AddGeometry(&part, counts); });
    return counts;
}

std::uint32_t IActorProxyImpl::GetPartLinkCount() {
    std::uint32_t links = 0;
    ForEachCountedPart(GetActor(), [&links](GeometryBodyPart& part) {
        links += static_cast<std::uint32_t>(part.GetLinkRecords().size());
    });
    return links;
}

std::uint32_t IActorProxyImpl::GetBoneCount() {
    Actor* actor = GetActor();
    Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
    return skeleton ? skeleton->GetBoneCount() : 0;
}

float IActorProxyImpl::GetActionLength() {
    Actor* actor = GetActor();
    // Only channel 0 is read; its total length is answered, or 0 without an actor or channel.
    AnimationChannel* channel = actor ? actor->GetChannel(0) : nullptr;
    return channel ? channel->GetTotalLength() : 0.0f;
}

const char* IActorProxyImpl::GetActionName() {
    Actor* actor = GetActor();
    AnimationChannel* channel = actor ? actor->GetChannel(0) : nullptr;
    Action* action = channel ? channel->GetCurrentAction() : nullptr;
    if (!action)
        return nullptr;
    // The name is copied into the proxy, so the pointer handed out stays readable until the next
    // call on this proxy, even if the action changes.
    actionName_ = action->GetName();
    return actionName_.c_str();
}

}  // namespace Zel
