/*
 * Implements the wrappers through which the host drives cameras, lights, decals, levels,
 * billboards and the model kinds, plus the helpers they share for updates, material proxies and
 * bone placement. Each wrapper method reaches its object through Node() and does nothing, or
 * answers null or zero, while the wrapper is unbound. Release and each kind's DetachStep give the
 * object back to the scene manager, or to the object itself when no manager is there. Calls on a
 * level that is still loading go through LevelLoadWait, which holds the main lock that loading
 * steps hold. BindSceneNodeInterface chooses a wrapper class for an object by its most-derived
 * kind.
 */
#include "Host/SceneNodeWrappers.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/HostFloat.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Geometry/ActionOwner.h"
#include "Entity/Geometry/Animation.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Host/ActorWrapper.h"
#include "Host/HostMainLock.h"
#include "Host/InterfaceBinders.h"
#include "Host/MaterialWrappers.h"
#include "Interface/IAnimation.h"
#include "Interface/ISkeleton.h"
#include "Math/AABB.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"
#include "Math/Ray.h"

namespace Zel {
namespace {

// Configuration switch 25: models (and the kinds built on them) take the host's updates.
constexpr std::uint32_t kUpdateModelsSwitch = 25;

// Counts the update into the frame's node-update slot, or into a throwaway local when there are no
// frame stats; the frame id is 0 when no scene manager exists.
void UpdateNode(SceneNode& node, float step) {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    FrameStats* stats = Globals::Find(&Globals::GetFrameStats);
    std::uint32_t spare = 0;
    node.UpdateDirectly(stats ? &(*stats)[FRAME_NODE_UPDATES] : &spare, step,
                        scene ? scene->GetUpdateFrameId() : 0);
}

}  // namespace

// False for a null node and for any node that is not a Level.
bool IsLevelBeingLoaded(const SceneNode* node) {
    const auto* level = dynamic_cast<const Level*>(node);
    return level && level->IsBeingLoaded();
}

// True, after logging, when either node is a level still loading; the caller is expected to refuse
// the link then. Either node may be null.
bool RefusedBesideLevelLoad(const char* call, const SceneNode* node, const SceneNode* other) {
    if (!IsLevelBeingLoaded(node) && !IsLevelBeingLoaded(other))
        return false;
    LogError("%s refused: the level is still loading and is linked to no other node until its "
             "load ends",
             call);
    return true;
}

// Takes the main lock only for a level that is loading and keeps it for this object's lifetime.
// Because loading steps hold that lock, taking it waits until the running step has let go.
LevelLoadWait::LevelLoadWait(const SceneNode* node, const char* call) {
    if (!IsLevelBeingLoaded(node))
        return;
    lock_.emplace(threadmng::kMainLock);
    // The load may have ended while this thread waited for the lock, so it is checked again before
    // logging; a null call name skips the message.
    if (call && IsLevelBeingLoaded(node))
        LogError("%s: the level is still loading; it answers as an empty level until its load "
                 "ends",
                 call);
}

// Runs only when a configuration manager exists, its RunUpdate holds and switch 25 is nonzero;
// with no configuration the node is not updated.
void UpdateNodeForFrame(SceneNode& node, float step) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config && config->RunUpdate() && config->GetValue(kUpdateModelsSwitch) != 0)
        UpdateNode(node, step);
}

void UpdateNodeWithSceneStep(SceneNode& node) {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    UpdateNode(node, scene ? scene->GetUpdateTimeStep() : 0.0f);
}

void SetEntityMaterial(Entity& entity, ZelI::IMaterial* material) {
    HostCallLock<"IMoveObject::SetMaterial"> lock;
    // A null material, or an interface that is not bound to a Material, leaves the entity as it
    // is.
    if (Material* unwrapped = UnwrapInterface<Material>(material))
        entity.SetMaterialAll(unwrapped);
}

// The list holds one entry per sub-entity, in sub-entity order, so entry i of the table is the
// material of sub-entity i.
ZelI::IMatProxyTable* NewEntityMaterialProxyTable(Entity& entity) {
    std::vector<Material*> materials;
    for (std::uint32_t i = 0; i < entity.GetAllSubEntityCount(); ++i)
        materials.push_back(entity.GetSubEntityMaterial(i));
    // A tint given through these proxies goes with the entity (Entity::Reset).
    return NewMaterialProxyTable(materials, kModelMaterialProxyKind, nullptr, entity.GetSerialId(),
                                 &entity);
}

namespace {

// Global switches read by the rows below.
constexpr std::uint32_t kNoMountSwitch = 34;
constexpr std::uint32_t kNoMountPlacementSwitch = 53;
constexpr std::uint32_t kQuietMissingBoneDirs = 1;

// The state's play value (when the entity has that state), then whether its animation runs.
void PlayState(Entity& entity, AnimationState* state, void (Entity::*enableFn)(bool), bool enable,
               float value) {
    // A missing state skips only the play value; the animation is still enabled or disabled.
    if (state)
        state->SetPlayValue(value);
    (entity.*enableFn)(enable);
}

}  // namespace

// Does nothing when either placement switch is nonzero, or when the model is not bound to an
// Entity.
void PlaceAtModelBone(ZelI::IMoveObject& object, ZelI::IModel* model, const char* bone) {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config &&
        (config->GetValue(kNoMountSwitch) != 0 || config->GetValue(kNoMountPlacementSwitch) != 0))
        return;
    auto* entity = UnwrapInterface<Entity, ZelI::IMoveObject>(model);
    if (!entity)
        return;
    auto* skinned = dynamic_cast<SkeletonModel*>(entity);
    Skeleton* skeleton = skinned ? skinned->GetSkeleton() : nullptr;
    // The index stays -1 for a model with no skeleton, as well as for a bone name the skeleton
    // lacks.
    const std::int32_t index = skeleton ? skeleton->GetBoneIndex(bone) : -1;
    if (index < 0) {
        // A model without geometry, or one whose configuration blocks kQuietMissingBoneDirs,
        // returns without the log line.
        if (entity->GetGeometry() && (!config || !config->HasBlockedDirs(kQuietMissingBoneDirs)))
            LogError("坐骑绑定的骨骼不存在：chr=%s,bonename=%s", entity->GetName().c_str(), bone);
        return;
    }
    // The bone's matrix is already in world space, the model's own turn included: it is the
    // placement as it stands, not a turn to add to the model's orientation.
    float rotation[4], position[3];
    // The scale part is dropped: only the four-float rotation and the three-float position are
    // taken.
    Matrix4::Decompose(skinned->GetBoneWorldMatrix(static_cast<std::uint32_t>(index)), nullptr,
                       rotation, position);
    object.SetOrientation(rotation);
    object.SetPositionAlt(position);
}

// Null when unbound or when any of the three vectors is missing; otherwise it returns the camera's
// own result.
const float* ICameraImplRC::LookAt(const float* eye, const float* target, const float* up) {
    if (!Node() || !eye || !target || !up)
        return nullptr;
    return Node()->LookAt(eye, target, up);
}

void ICameraImplRC::FaceTowards(const float* point) {
    if (Node() && point)
        Node()->FaceTowards(point);
}

void ICameraImplRC::Roll(float angle) {
    if (Node())
        Node()->Roll(angle);
}

void ICameraImplRC::Yaw(float angle) {
    if (Node())
        Node()->Yaw(angle);
}

void ICameraImplRC::Pitch(float angle) {
    if (Node())
        Node()->Pitch(angle);
}

void ICameraImplRC::Rotate(const float* axis, float angle) {
    if (Node() && axis)
        Node()->Rotate(axis, angle);
}

void ICameraImplRC::MoveAlongUp(float distance) {
    if (Node())
        Node()->MoveAlongUp(distance);
}

void ICameraImplRC::MoveAlongRight(float distance) {
    if (Node())
        Node()->MoveAlongRight(distance);
}

void ICameraImplRC::MoveAlongDirection(float distance) {
    if (Node())
        Node()->MoveAlongDirection(distance);
}

const float* ICameraImplRC::GetViewMatrix() {
    return Node() ? Node()->GetViewMatrix()->m : nullptr;
}

const float* ICameraImplRC::GetProjectionMatrix() {
    return Node() ? Node()->GetProjectionMatrix()->m : nullptr;
}

// box holds six floats, the minimum corner first and then the maximum corner, as the AABB built
// from box and box + 3 reads them.
int ICameraImplRC::IntersectBox(const float* box) {
    if (!Node() || !box)
        return 0;
    // The host may have moved the camera since the scene last updated it.
    Node()->UpdateView();
    return Node()->IntersectAABB(AABB(box, box + 3));
}

void ILightImplRC::SetPosition(const float* position) {
    Light* light = Node();
    // Does nothing unless TopLevel() holds and a position is given.
    if (!TopLevel() || !position)
        return;
    // Kind 0 takes the position as a direction pointing back to the origin: a position of (0, 10,
    // 0) becomes the direction (0, -10, 0).
    if (light->GetKind() == 0) {
        const float direction[3] = {-position[0], -position[1], -position[2]};
        SetDirection(direction);
        return;
    }
    light->SetPosition(position);
}

const float* ILightImplRC::GetPosition(float* out) {
    return Copy(Node() ? Node()->GetWorldPosition() : nullptr, out, 3);
}

void ILightImplRC::SetDirection(const float* direction) {
    Light* light = Node();
    if (!light || !direction)
        return;
    light->SetDirection(direction);
}

// Folds the light's kind into three answers: kind 1 gives 1, kinds 2 to 4 give 2, and any other
// kind, 0 included, gives 0, as does an unbound wrapper.
int ILightImplRC::GetLightType() {
    if (!Node())
        return 0;
    const std::int32_t kind = Node()->GetKind();
    if (kind == 1)
        return 1;
    return kind >= 2 && kind <= 4 ? 2 : 0;
}

const float* ILightImplRC::GetDiffuse(float* out) {
    return Copy(Node() ? Node()->GetDiffuse() : nullptr, out, 4);
}

const float* ILightImplRC::GetSpecular(float* out) {
    return Copy(Node() ? Node()->GetSpecular() : nullptr, out, 4);
}

const float* ILightImplRC::GetAmbient(float* out) {
    return Copy(Node() ? Node()->GetAmbient() : nullptr, out, 4);
}

void ILightImplRC::SetAmbient(const float* colour) {
    SetColour(0, colour);
}

void ILightImplRC::SetDiffuse(const float* colour) {
    SetColour(1, colour);
}

void ILightImplRC::SetSpecular(const float* colour) {
    SetColour(2, colour);
}

// which selects the colour to replace: 0 is ambient, 1 diffuse, 2 specular. The light only takes
// all three colours at once, so the current two are copied and passed back unchanged.
void ILightImplRC::SetColour(int which, const float* colour) {
    Light* light = Node();
    if (!light || !colour)
        return;
    float colours[3][4];
    std::copy(light->GetAmbient(), light->GetAmbient() + 4, colours[0]);
    std::copy(light->GetDiffuse(), light->GetDiffuse() + 4, colours[1]);
    std::copy(light->GetSpecular(), light->GetSpecular() + 4, colours[2]);
    std::copy(colour, colour + 4, colours[which]);
    light->SetColours(colours[0], colours[1], colours[2]);
}

void ILightImplRC::SetRange(float range) {
    if (Node())
        Node()->SetRangeAndScale(range);
}

float ILightImplRC::GetRange() {
    return Node() ? Node()->GetRange() : 0.0f;
}

// Called after the wrapper has forgotten the light. A light the scene manager holds is destroyed
// through the manager; otherwise, or with no manager at all, the light destroys itself.
void ILightImplRC::DetachStep(Light* light) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (scene && scene->Contains(light))
        scene->DestroyLight(light);
    else
        light->Destroy();
}

// The scene manager retires the decal when there is one; without it the decal goes straight back
// to its factory.
void IDecalImplRC::DetachStep(Decal* decal) {
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->RetireEntity(decal);
    else
        decal->ReturnToFactory();
}

// The interface of the material the decal holds; null when the wrapper is unbound.
ZelI::IObject* IDecalImplRC::GetResource() {
    return Node() ? MaterialInterface(Node()->GetHeldMaterial()) : nullptr;
}

// A level whose load task is still in the list of loading thread 0 is detached at once under the
// main lock, rather than through a queued release task. Every other case takes the common node
// release.
int ILevelImplRC::Release() {
    threadmng* threads = threadmng::GetInstance();
    const Level* level = Node();
    threadio* worker = threads->GetThread(0);
    // Under the main lock (a loading step, or a host call holding it) the release detaches at
    // once already, and the worker's lists are not this thread's to read.
    if (level && IsQueueMode() && !threads->CallerHoldsMainLock() && worker &&
        level->GetLoadTask() != 0 && worker->FindTask(level->GetLoadTask())) {
        ScopedLock guard(threadmng::kMainLock);
        Detach();
        return 0;
    }
    return ISceneNodeImplRC::Release();
}

// Acts on the level passed in through the static Level::DetachNode, not on this wrapper's level; a
// null or non-level argument does nothing.
void ILevelImplRC::DetachSpatial(ZelI::ILevel* other) {
    if (Level* level = UnwrapInterface<Level, ZelI::IMoveObject>(other))
        Level::DetachNode(level);
}

void ILevelImplRC::AttachSpatial(ZelI::ILevel* other) {
    if (Level* level = UnwrapInterface<Level, ZelI::IMoveObject>(other))
        Level::PlaceNode(level);
}

// Goes to the scene manager and does not depend on the bound level.
void ILevelImplRC::SetScenePoint(float x, float y, float z) {
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->SetScenePoint(x, y, z);
}

void ILevelImplRC::Cull(ZelI::ICamera* camera) {
    Camera* viewer = UnwrapInterface<Camera, ZelI::IMoveObject>(camera);
    if (!Node() || !viewer)
        return;
    // The host camera is updated through its own interface first, so that the cull sees its
    // current view.
    camera->Update();
    // No call name is given, so a wait here logs nothing.
    const LevelLoadWait wait(Node());
    Node()->Cull(viewer);
}

std::uint32_t ILevelImplRC::GetMaterialCount() {
    const LevelLoadWait wait(Node(), "ILevel::GetMaterialCount");
    return Node() ? Node()->GetAllSubEntityCount() : 0;
}

ZelI::IMatProxyTable* ILevelImplRC::CreateMatProxyTable() {
    const LevelLoadWait wait(Node(), "ILevel::CreateMatProxyTable");
    return Node() ? NewEntityMaterialProxyTable(*Node()) : nullptr;
}

// The placement as any node's, once the level's load lets go of it.
using LevelNodeImpl = ISceneNodeImplRC<ZelI::ILevel, Level, ILevelImplRC>;

// Answers the same box as GetWorldBox, with its own name in the log.
void ILevelImplRC::GetLevelBox(float* out) {
    const LevelLoadWait wait(Node(), "ILevel::GetLevelBox");
    LevelNodeImpl::GetWorldBox(out);
}

void ILevelImplRC::GetWorldBox(float* out) {
    const LevelLoadWait wait(Node(), "ILevel::GetWorldBox");
    LevelNodeImpl::GetWorldBox(out);
}

void ILevelImplRC::GetLocalBox(float* out) {
    const LevelLoadWait wait(Node(), "ILevel::GetLocalBox");
    LevelNodeImpl::GetLocalBox(out);
}

const float* ILevelImplRC::GetWorldMatrix() {
    const LevelLoadWait wait(Node());
    return LevelNodeImpl::GetWorldMatrix();
}

const float* ILevelImplRC::GetLocalMatrix() {
    const LevelLoadWait wait(Node());
    return LevelNodeImpl::GetLocalMatrix();
}

std::uint32_t ILevelImplRC::GetStateWord() {
    const LevelLoadWait wait(Node());
    return LevelNodeImpl::GetStateWord();
}

const float* ILevelImplRC::GetPosition(float* out) {
    const LevelLoadWait wait(Node());
    return LevelNodeImpl::GetPosition(out);
}

void ILevelImplRC::SetLocalMatrix(const float* matrix) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::SetLocalMatrix(matrix);
}

void ILevelImplRC::ForceLocalMatrix(const float* matrix) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::ForceLocalMatrix(matrix);
}

void ILevelImplRC::SetPosition(const float* position) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::SetPosition(position);
}

void ILevelImplRC::SetOrientation(const float* quaternion) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::SetOrientation(quaternion);
}

void ILevelImplRC::SetScale(const float* scale) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::SetScale(scale);
}

void ILevelImplRC::SetDirection(const float* direction) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::SetDirection(direction);
}

void ILevelImplRC::Update() {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::Update();
}

void ILevelImplRC::UpdateFrame(float step) {
    const LevelLoadWait wait(Node());
    LevelNodeImpl::UpdateFrame(step);
}

std::uint32_t ILevelImplRC::GetOccluderCount() {
    const LevelLoadWait wait(Node(), "ILevel::GetOccluderCount");
    return Node() ? Node()->GetOccluderCount() : 0;
}

void ILevelImplRC::DrawOctreeDebug() {
    const LevelLoadWait wait(Node());
    if (Node())
        Node()->DrawOctreeDebug();
}

std::uint32_t ILevelImplRC::GetPartCount() {
    const LevelLoadWait wait(Node(), "ILevel::GetPartCount");
    return Node() ? Node()->GetPartCount() : 0;
}

// Never links: it always logs and answers false.
bool ILevelImplRC::LinkLevel(ZelI::ILevel* other) {
    LogError("ILevel::LinkLevel: levels are not linked to each other; %s not linked",
             other ? "the level" : "no level");
    return false;
}

void ILevelImplRC::SetCullParameter(float value) {
    // A value TruncateToInt32 gives nothing for is logged and ignored, even when the wrapper is
    // unbound. Any other value is passed on as an integer depth.
    const std::optional<std::int32_t> depth = TruncateToInt32(value);
    if (!depth)
        LogWarning("ILevel::SetCullParameter: %g is no depth; ignored", double(value));
    else if (Node())
        Node()->SetCullParameter(*depth);
}

void ILevelImplRC::DrawOccluderDebug() {
    const LevelLoadWait wait(Node());
    if (!Node())
        return;
    // Draws every occluder by index, from 0 to one less than the count.
    for (std::uint32_t i = 0; i < Node()->GetOccluderCount(); ++i) Node()->DrawOccluderDebug(i);
}

const char* ILevelImplRC::GetPartName(std::uint32_t index) {
    const LevelLoadWait wait(Node(), "ILevel::GetPartName");
    Entity* part = Node() ? Node()->GetPart(index) : nullptr;
    // Points into the part's own name string, so it holds only as long as the part keeps its name.
    // Null for an unbound wrapper or a missing part.
    return part ? part->GetName().c_str() : nullptr;
}

void IBillBoardImplRC::SetColor(std::uint32_t abgr) {
    if (!Node())
        return;
    float colour[4];
    // The packed ABGR word is unpacked into four floats before the billboard takes it.
    ColorFromABGR(abgr, colour);
    Node()->SetColour(colour);
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::GetLocalBox(float* out) {
    Entity* entity = Node();
    Geometry* geometry = entity ? entity->GetGeometry() : nullptr;
    // The geometry's bounds take precedence; without geometry, or with no output pointer, the
    // common node box is used.
    if (geometry && out)
        WriteBox(geometry->GetBounds(), out);
    else
        ISceneNodeImplRC<IX, X, W>::GetLocalBox(out);
}

template <class IX, class X, class W>
ZelI::IGeometry* IModelImplRC<IX, X, W>::GetGeometry() {
    Geometry* geometry = Node() ? Node()->GetGeometry() : nullptr;
    // Each call hands the interface out once more, so each call needs a release of its own from
    // the host.
    return geometry ? geometry->HandOutInterface() : nullptr;
}

template <class IX, class X, class W>
std::uint32_t IModelImplRC<IX, X, W>::GetMaterialCount() {
    return Node() ? Node()->GetAllSubEntityCount() : 0;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetMaterial(ZelI::IMaterial* material) {
    if (Node())
        SetEntityMaterial(*Node(), material);
}

template <class IX, class X, class W>
ZelI::IMaterial* IModelImplRC<IX, X, W>::GetMaterial(std::uint32_t index) {
    return Node() ? MaterialInterface(Node()->GetSubEntityMaterial(index)) : nullptr;
}

template <class IX, class X, class W>
ZelI::IMatProxyTable* IModelImplRC<IX, X, W>::CreateMatProxyTable() {
    return Node() ? NewEntityMaterialProxyTable(*Node()) : nullptr;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetSubEntityShaderFromFile(const char* libraryFile,
                                                        const char* materialName,
                                                        const char* meshName) {
    // The host-call lock is taken before the argument checks, so even a call that does nothing
    // waits for it.
    HostCallLock<"IMoveObject::SetSubEntityShaderFromFile"> lock;
    if (Node() && libraryFile && materialName && meshName)
        Node()->SetSubEntityShaderFromFile(libraryFile, materialName, meshName);
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetShaderFromFile(const char* libraryFile, const char* materialName) {
    HostCallLock<"IMoveObject::SetShaderFromFile"> lock;
    if (Node() && libraryFile && materialName)
        Node()->SetShaderFromFile(libraryFile, materialName);
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetDiffuseColor(std::uint32_t argb) {
    if (Node())
        Node()->SetMaterialColorFactor(argb);
}

template <class IX, class X, class W>
bool IModelImplRC<IX, X, W>::HasTransparentMaterial() {
    return Node() && Node()->HasTransparentMaterial();
}

template <class IX, class X, class W>
int IModelImplRC<IX, X, W>::PushToPipe() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (Node() && scene)
        scene->PushRenderableImpl(Node());
    // Always answers 0, whether or not anything was pushed.
    return 0;
}

template <class IX, class X, class W>
ZelI::IAnimation* IModelImplRC<IX, X, W>::GetSecondAnimation() {
    AnimationState* state = Node() ? Node()->GetSecondAnimationState() : nullptr;
    return state ? state->HandOutInterface() : nullptr;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetAnimation(ZelI::IAnimation* animation) {
    // Only the Animation behind the given state is used: it becomes the second animation under its
    // own name, and the given state is not kept.
    auto* state = UnwrapInterface<AnimationState, ZelI::IAnimation>(animation);
    Animation* source = state ? state->GetAnimation() : nullptr;
    if (Node() && source)
        Node()->SetSecondAnimation(source->GetName(), source);
}

template <class IX, class X, class W>
float IModelImplRC<IX, X, W>::GetAnimationPlayValue() {
    AnimationState* state = Node() ? Node()->GetAnimationState() : nullptr;
    return state ? state->GetPlayValue() : 0.0f;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::EnableSecondAnimation(bool enable, float value) {
    if (Node())
        PlayState(*Node(), Node()->GetSecondAnimationState(), &Entity::EnableSecondAnimation,
                  enable, value);
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::EnableAnimation(bool enable, float value) {
    if (Node())
        PlayState(*Node(), Node()->GetAnimationState(), &Entity::EnableAnimation, enable, value);
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetHighlight(const float* colour, bool on) {
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Switching on needs a colour. Switching off clears the render flag and sets the colour back
    // to white.
    if (!Node() || (on && !colour))
        return;
    Node()->SetRenderFlag(on);
    Node()->SetColour(on ? colour : kWhite);
}

template <class IX, class X, class W>
std::uint32_t IModelImplRC<IX, X, W>::GetMaterialWord(std::uint32_t index) {
    const Material* material = Node() ? Node()->GetSubEntityMaterial(index) : nullptr;
    // Answers the pass count of the material at that index, or 0 without a material.
    return material ? material->GetPassCount() : 0;
}

template <class IX, class X, class W>
std::uint32_t IModelImplRC<IX, X, W>::GetMaterialWordAlt(std::uint32_t index) {
    Material* material = Node() ? Node()->GetSubEntityMaterial(index) : nullptr;
    // 1 when the material at that index has a blended pass, otherwise 0.
    return material && material->HasBlendedPass() ? 1 : 0;
}

template <class IX, class X, class W>
ZelI::IModel* IModelImplRC<IX, X, W>::Clone() {
    if (!Node())
        return nullptr;
    // The lock is taken only after the unbound check, and is held for the whole copy.
    HostCallLock<"IModel::Clone"> lock;
    X* source = Node();
    // The generation is noted before copying; if a listener releases the model during the copy,
    // the number moves on (say from 7 to 8) and the check below sees it.
    const std::uint32_t life = source->GetGeneration();
    SceneNode* copy = source->Clone(false);
    if (!copy)
        return nullptr;
    // The pools tell the host's listeners of the copy and its pieces as they hand them out; a
    // listener may release the model (and the pool hand it to a new user) before it is copied
    // whole: the host gets no copy of a model that went.
    const bool sourceWent = source->GetGeneration() != life;
    if (sourceWent)
        LogError("IModel::Clone: the model was released while it was copied; no copy made");
    else if (auto* wrapper = dynamic_cast<ZelI::IModel*>(copy->GetInterface()))
        return wrapper;
    // A copy the host cannot reach would stay in the scene until everything is released.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // A copy made from a model that went, or one with no IModel interface, is given back to the
    // scene manager here, if there is one.
    if (auto* entity = dynamic_cast<Entity*>(copy); entity && scene)
        scene->ReleaseRegisteredEntity(entity);
    return nullptr;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::SetModelParameter(float value) {
    // Every sub-entity gets the same render offset.
    if (Node())
        for (SubEntity* piece : Node()->GetAllSubEntities()) piece->SetRenderOffset(value);
}

void ISkyBallImplRC::SetSkyParameter(float value) {
    // The sky blends between its two frames by this ratio; NaN counts as the first frame.
    static constexpr std::uint32_t kAlphaRatioParameter = 10;
    // Clamps the ratio to the range 0 to 1: 1.7 gives 1, -0.3 gives 0, and 0.4 stays 0.4.
    const float ratio = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    if (!Node())
        return;
    // The ratio is this sky's: each of its pieces draws with it, and every other object whose
    // material shares the program draws with its own. It reaches the program at once too.
    for (SubEntity* piece : Node()->GetAllSubEntities())
        if (piece)
            piece->SetBlendRatio(ratio);
    // The program is found through the material of the first sub-entity only.
    Material* material = Node()->GetSubEntityMaterial(0);
    if (GpuProgram* program = material ? material->GetProgram() : nullptr)
        program->SetFloat(kAlphaRatioParameter, ratio);
}

template <class IX, class X, class W>
bool IModelImplRC<IX, X, W>::IntersectsRayAt(const float* point, const float* direction) {
    if (!Node() || !point || !direction)
        return false;
    // PlaceForReading comes from a base that depends on the template parameters, so this-> is
    // needed for the name to be found.
    this->PlaceForReading();
    return Node()->PickBox(Ray(point, direction), nullptr) != 0;
}

template <class IX, class X, class W>
void IModelImplRC<IX, X, W>::DetachStep(X* entity) {
    // Without a scene manager the entity is not given back anywhere.
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseEntity(entity);
}

// The tests run in order and the first dynamic_cast that succeeds decides, so any class deriving
// from one tested later must be tested before it. A null carrier fails every cast and gets null.
ZelI::IMoveObject* BindSceneNodeInterface(RCInterfaceCarrier<ZelI::IMoveObject>* carrier) {
    if (auto* camera = dynamic_cast<Camera*>(carrier))
        return ICameraImplRC::Bind(camera);
    if (auto* light = dynamic_cast<Light*>(carrier))
        return ILightImplRC::Bind(light);
    // Skinned models, actors and the other entity kinds get wrappers of their own.
    if (auto* actor = dynamic_cast<Actor*>(carrier))
        return IActorImplRC::Bind(actor);
    if (auto* skinned = dynamic_cast<SkeletonModel*>(carrier))
        return SkeletonModelImplRC::Bind(skinned);
    if (auto* decal = dynamic_cast<Decal*>(carrier))
        return IDecalImplRC::Bind(decal);
    if (auto* level = dynamic_cast<Level*>(carrier))
        return ILevelImplRC::Bind(level);
    if (auto* board = dynamic_cast<BillBoard*>(carrier))
        return IBillBoardImplRC::Bind(board);
    if (auto* entity = dynamic_cast<Entity*>(carrier)) {
        // The plain-model wrapper goes only to exact Entity and DeformedModel objects; any other
        // entity subclass that reaches this point gets no wrapper.
        const std::type_info& kind = typeid(*entity);
        if (kind == typeid(Entity) || kind == typeid(DeformedModel))
            return ModelImplRC::Bind(entity);
    }
    return nullptr;
}

template <class IX, class X, class W>
ZelI::ISkeleton* IModelImplRC<IX, X, W>::GetSkeleton() {
    // Only entities that are ActionOwners have a skeleton to hand out; each successful call counts
    // one more holder.
    auto* owner = dynamic_cast<ActionOwner*>(Node());
    Skeleton* skeleton = owner ? owner->GetSkeleton() : nullptr;
    return skeleton ? skeleton->HandOutInterface() : nullptr;
}

// The template's members are defined in this file, so these four instantiations are the ones that
// code elsewhere links against.
template class IModelImplRC<ZelI::IModel, Entity, ModelImplRC>;
template class IModelImplRC<ZelI::ISkyBall, Entity, ISkyBallImplRC>;
template class IModelImplRC<ZelI::ISkeletonModel, SkeletonModel, SkeletonModelImplRC>;
template class IModelImplRC<ZelI::IActor, Actor, IActorImplRC>;

}  // namespace Zel
