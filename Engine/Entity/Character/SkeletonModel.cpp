/*
 * Drives a skinned model's skeleton. It keeps per-bone states built from a shared pool, samples a
 * main action and two extra layer slots (or the animation channels) into them, cross-fades between
 * poses, turns the head and spine toward look targets, and evaluates the bone tree. Kinematic
 * physics bounds and a posed bounding box then follow the bones. Update is the per-frame entry: it
 * advances the clocks and then either takes one fade step or samples, places the root, applies
 * look-at, evaluates the bones, moves the bodies and marks the box dirty. Bone-scale presets, a
 * global bone-scale switch and a rotating collision-group counter are shared by every model. It
 * can also show a custom texture on one named mesh piece by cloning that piece's material.
 */
#include "Entity/Character/SkeletonModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Core/ErrorReport.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/HostFloat.h"
#include "Core/LogDispatch.h"
#include "Core/TiXmlDocument.h"
#include "Device/IRenderSystem.h"
#include "Device/PixelFormat.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Math/AABB.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"
#include "Math/Quaternion.h"
#include "Physics/BoundCapsule.h"
#include "Physics/BoundSphere.h"
#include "Physics/PhxEntity.h"
#include "Physics/PhysicsWorld.h"

namespace Zel {

namespace {

// Position and rotation of one weighted contribution to a bone's pose.
struct BonePose {
    float position[3];
    float rotation[4];
    // This pose's share among the channels that drive a bone; SampleFromChannels divides it by the
    // sum of all shares.
    float weight;
};

// Linear blend toward target: w 0 keeps p and w 1 gives target; for example p 0, target 10 and w
// 0.25 give 2.5.
void LerpPosition(float* p, const float* target, float w) {
    for (int k = 0; k < 3; ++k) p[k] = (1.0f - w) * p[k] + w * target[k];
}

// Writes only translation and rotation; the bone's scale matrix and its derived matrices change
// only at the next tree evaluation.
void SetPose(BoneState& state, const float* position, const float* rotation) {
    std::copy_n(position, 3, state.translation);
    std::copy_n(rotation, 4, state.rotation);
}

// One bone of a preset as read from a ScaleBoneRoot/BoneInfo element.
struct BoneScaleInfo {
    std::string name;
    float scale[3] = {1.0f, 1.0f, 1.0f};  // the file's order
};

// Presets keyed by the path they were loaded from and shared by every model; an entry stays until
// ClearBoneScalePresets.
std::map<std::string, std::vector<BoneScaleInfo>>& BoneScalePresets() {
    static std::map<std::string, std::vector<BoneScaleInfo>> presets;
    return presets;
}

// Process-wide switch read by GetBoneScale: while it is on, every model reports scales from its
// skin matrices, not only models whose own switch is on.
bool globalBoneScale = false;

// Models take the collision groups 1 to 30 in turn, then 0 and on again.
std::atomic<std::uint32_t> nextCollisionGroup{1};

// The compare-and-swap loop gives concurrent constructors distinct groups: on failure group is
// reloaded with the current value and the wrap is worked out again. For example, when 30 is handed
// out, 0 becomes the next.
std::uint32_t TakeCollisionGroup() {
    std::uint32_t group = nextCollisionGroup.load();
    while (!nextCollisionGroup.compare_exchange_weak(group, group + 1 >= 31 ? 0 : group + 1)) {
    }
    return group;
}

// Configuration key whose value must be 1 before UpdateBoneBounds moves any body.
constexpr std::uint32_t kPhysicsSwitch = 79;

// Sixteen numbers listed column by column into an engine (row-major) matrix.
bool ParseLocalMatrix(const char* text, float* out) {
    float v[16];
    // Unless all sixteen numbers are read, the whole matrix is rejected and out stays untouched.
    if (std::sscanf(text, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                    &v[14], &v[15]) != 16)
        return false;
    // Transposes: the nth number goes to row n%4, column n/4. For example, n 12 lands at out[3],
    // in the last column of the first row, and n 3 lands at out[12].
    for (int n = 0; n < 16; ++n) out[4 * (n % 4) + n / 4] = v[n];
    return true;
}

}  // namespace

// Reads each path once: a path already held answers true without the file being read again.
bool SkeletonModel::LoadBoneScalePreset(const std::string& path) {
    auto& presets = BoneScalePresets();
    if (presets.count(path))
        return true;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        LogError("Bone-scale preset %s could not be read", path.c_str());
        return false;
    }
    // A document of another kind is no preset: kept, it would stand for the name until the
    // presets are cleared, and a preset written under the name afterwards would never be read.
    const XmlNode* root = document.first_node("ScaleBoneRoot");
    if (!root) {
        LogError("Bone-scale preset %s holds no ScaleBoneRoot", path.c_str());
        return false;
    }
    std::vector<BoneScaleInfo> entries;
    // One record carries over, so a number that cannot be read keeps the previous entry's.
    BoneScaleInfo record;
    // Entries keep file order, and every duplicate of a bone name is kept, so ApplyBoneScalePreset
    // applies the later one last.
    for (const XmlNode* info = root->first_node("BoneInfo"); info;
         info = info->next_sibling("BoneInfo")) {
        const XmlAttribute* name = info->first_attribute("name");
        // A BoneInfo without a name is still kept, under an empty name.
        record.name = name ? name->value() : "";
        // A missing scale attribute keeps the previous entry's values, or 1,1,1 for the first
        // entry; sscanf stops at the first number it cannot read, so a partial list changes only
        // the leading axes.
        if (const XmlAttribute* scale = info->first_attribute("scale"))
            std::sscanf(scale->value(), "%f,%f,%f", &record.scale[0], &record.scale[1],
                        &record.scale[2]);
        entries.push_back(record);
    }
    // Only a document with the root is stored, so after a failed read the next call tries the file
    // again.
    presets.emplace(path, std::move(entries));
    return true;
}

void SkeletonModel::ClearBoneScalePresets() {
    BoneScalePresets().clear();
}
void SkeletonModel::SetGlobalBoneScale(bool on) {
    globalBoneScale = on;
}
bool SkeletonModel::IsGlobalBoneScale() {
    return globalBoneScale;
}

// The name is also the file path: an unknown name is loaded from that path and stored under it.
bool SkeletonModel::ApplyBoneScalePreset(const std::string& name) {
    auto& presets = BoneScalePresets();
    if (!presets.count(name) && !LoadBoneScalePreset(name))
        return false;
    const auto it = presets.find(name);
    // A preset with no BoneInfo entries counts as failure and leaves presetName_ as it was.
    if (it == presets.end() || it->second.empty())
        return false;
    for (const BoneScaleInfo& entry : it->second)
        ApplyBoneScale(entry.name, entry.scale[0], entry.scale[1], entry.scale[2]);
    // Recorded once every entry has been tried; entries whose bone is missing, or whose axes are
    // out of range, are skipped without notice, so true does not mean that every bone was scaled.
    presetName_ = name;
    return true;
}

// Overwrites the upper 3x3 of the bone's scale matrix with a diagonal. The bone's axis table says
// which row each value goes to, and the values are taken in the order third, first, second.
void SkeletonModel::ApplyBoneScale(const std::string& bone, float first, float second,
                                   float third) {
    // A scale that is no finite number would leave no number in the bone's matrices, nor in
    // those of every bone below it and the model's box.
    if (!std::isfinite(first) || !std::isfinite(second) || !std::isfinite(third))
        return;
    Skeleton* skeleton = GetSkeleton();
    const std::int32_t index = skeleton ? skeleton->GetBoneIndex(bone) : -1;
    BoneState* state = index >= 0 ? GetBoneState(static_cast<std::uint32_t>(index)) : nullptr;
    if (!state)
        return;
    // Each of the three axis entries must name a row from 0 to 2; any other value leaves the
    // matrix untouched.
    const std::int32_t* axes = skeleton->GetBone(static_cast<std::uint32_t>(index))->GetAxes();
    if (axes[0] < 0 || axes[1] < 0 || axes[2] < 0 || axes[0] > 2 || axes[1] > 2 || axes[2] > 2)
        return;
    // For example, axes {1,2,0} with arguments (a,b,c) put c at row 1 column 1, a at row 2 column
    // 2 and b at row 0 column 0.
    const float values[3] = {third, first, second};
    for (int k = 0; k < 3; ++k) {
        float* row = state->scaleMatrix + 4 * axes[k];
        // Only the first three columns of each named row are written; column 3 and row 3 keep what
        // they held.
        for (int c = 0; c < 3; ++c) row[c] = c == axes[k] ? values[k] : 0.0f;
    }
}

// Reports 1,1,1 unless scaling is on globally or for this model and the bone has a state; the
// values are extracted from the bone's skin matrix, not from its scale matrix.
void SkeletonModel::GetBoneScale(std::uint32_t n, float* x, float* y, float* z) {
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (globalBoneScale || boneScale_)
        if (const BoneState* state = GetBoneState(n))
            Matrix4::ExtractScale(state->skinMatrix, scale);
    *x = scale[0];
    *y = scale[1];
    *z = scale[2];
}

// Pairs each bone name of the skeleton the states were built for with the bone's whole 4x4 scale
// matrix, so the scales can move to a model whose skeleton numbers its bones differently; indices
// lacking a state or a bone are skipped.
SkeletonModel::BoneScales SkeletonModel::TakeBoneScales(const Skeleton& builtFor) const {
    BoneScales scales;
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i) {
        const BoneState* state = GetBoneState(i);
        const Bone* bone = builtFor.GetBone(i);
        if (!state || !bone)
            continue;
        scales.emplace_back(bone->GetName(), std::array<float, 16>{});
        std::copy_n(state->scaleMatrix, 16, scales.back().second.begin());
    }
    return scales;
}

// Matches by name, not index: names the target's skeleton lacks are dropped, and bones left
// unnamed keep their own matrix.
void SkeletonModel::GiveBoneScales(const BoneScales& scales) {
    Skeleton* skeleton = GetSkeleton();
    for (const auto& [name, matrix] : scales) {
        const std::int32_t i = skeleton ? skeleton->GetBoneIndex(name) : -1;
        if (BoneState* state = i >= 0 ? GetBoneState(static_cast<std::uint32_t>(i)) : nullptr)
            std::copy(matrix.begin(), matrix.end(), state->scaleMatrix);
    }
}

void SkeletonModel::CopyBoneScalesTo(SkeletonModel& target) const {
    // The skeleton is read as the model update reads it.
    const Skeleton* from = const_cast<SkeletonModel*>(this)->GetSkeleton();
    // A model given itself, or one without a skeleton, copies nothing.
    if (!from || &target == this)
        return;
    target.GiveBoneScales(TakeBoneScales(*from));
    // The preset name goes along with the matrices. Scaling is only ever switched on in the
    // target, never off, so a target that already scales keeps doing so.
    target.presetName_ = presetName_;
    if (boneScale_)
        target.SetBoneScaleEnabled(1);
}

// Forgets both the matrices and the preset name, so GetBoneScale and any later copy see no scaling
// from before.
void SkeletonModel::ResetBoneMatrices() {
    if (boneStates_)
        boneStates_->ResetBoneMatrices();
    presetName_.clear();
    // Through the model's own switch, which a character keeps on while its pinch needs it.
    SetBoneScaleEnabled(0);
}

// Reads sphere and capsule bounds from Root/Bounds/Entry and hangs each on the bone named by
// ParentName. It answers false only when the model, the physics scene or the file cannot be used;
// entries that are malformed or fail setup are skipped, so true can mean nothing was added.
bool SkeletonModel::LoadBoneBounds(const std::string& path) {
    Skeleton* skeleton = GetSkeleton();
    PhysicsWorld* physics = Globals::Find(&Globals::GetPhysicsWorld);
    PhxScene* scene = physics ? physics->GetScene() : nullptr;
    if (!skeleton || !scene || !boneStates_)
        return false;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return false;
    const XmlNode* root = document.first_node("Root");
    const XmlNode* bounds = root ? root->first_node("Bounds") : nullptr;
    if (!bounds)
        return false;
    for (const XmlNode* entry = bounds->first_node("Entry"); entry;
         entry = entry->next_sibling("Entry")) {
        const XmlAttribute* type = entry->first_attribute("Type");
        const XmlAttribute* name = entry->first_attribute("Name");
        const XmlAttribute* parent = entry->first_attribute("ParentName");
        const XmlAttribute* radius = entry->first_attribute("Radius");
        const XmlNode* local = entry->first_node("LocalTM");
        // An entry needs a type, name, parent, radius and non-empty LocalTM; a height is required
        // further on, and only for capsules.
        if (!type || !name || !parent || !radius || !local || !*local->value())
            continue;
        const std::string kind = type->value();
        const bool capsule = kind == "CAPSULE";
        if (!capsule && kind != "SPHERE")
            continue;
        const XmlAttribute* height = entry->first_attribute("Height");
        Bone* bone = skeleton->FindBone(parent->value());
        float matrix[16];
        if ((capsule && !height) || !bone || !ParseLocalMatrix(local->value(), matrix))
            continue;
        // atof gives 0 for text that is no number, so such a radius reaches Setup as 0.
        const float r = static_cast<float>(std::atof(radius->value()));
        BoundBase* shape = nullptr;
        // Setup takes three parameters: a sphere passes its radius three times, a capsule passes
        // radius, height, radius.
        float params[3] = {r, r, r};
        if (capsule) {
            BoundCapsule* c = AcquireBoundCapsule();
            // A pool that gives no capsule leaves shape null, and the entry is then skipped.
            if (c) {
                params[1] = static_cast<float>(std::atof(height->value()));
                c->SetRadius(r);
                c->SetHeight(params[1]);
            }
            shape = c;
        } else if (BoundSphere* sphere = AcquireBoundSphere()) {
            sphere->SetRadius(r);
            shape = sphere;
        }
        if (!shape)
            continue;
        shape->SetParentBone(bone);
        shape->SetName(name->value());
        // Tagged with kNoBodyPartSlot, so RemoveSlotAttachments removes these only when asked for
        // that same identifier.
        shape->SetIdentifier(kNoBodyPartSlot);
        // Both kinds hang at their local matrix as read; the shape is not moved twice.
        shape->SetLocalTransform(matrix);
        shape->SetPhysicsScene(scene);
        // A shape whose setup fails goes back to its pool instead of being kept unattached.
        if (!shape->Setup(params)) {
            shape->Recycle();
            continue;
        }
        AdoptBoneBound(shape);
    }
    return true;
}

// Takes the shape over: it is either kept in boneBounds_ or recycled, so the caller must not use
// it after passing it in.
void SkeletonModel::AdoptBoneBound(BoundBase* shape) {
    PhxEntity* body = shape->GetPhysicsBody();
    Skeleton* skeleton = GetSkeleton();
    const Bone* bone = shape->GetParentBone();
    if (!body || !skeleton || !boneStates_ || !bone || bone->GetIndex() < 0) {
        shape->Recycle();
        return;
    }
    // The bone moves the body, not the simulation: no gravity, kinematic, and set in this model's
    // collision group.
    body->SetGravityEnabled(false);
    body->SetKinematic(true);
    body->SetGroup(static_cast<std::int32_t>(collisionGroup_));
    // A shape adopted while the bounds rest starts resting too, like the rest.
    if (boneBoundsSleeping_)
        body->SetSleeping(true);
    // The body follows the bone's world matrix, which only evaluated bones have.
    boneStates_->MarkBoneDirty(*skeleton, static_cast<std::uint32_t>(bone->GetIndex()));
    boneBounds_.push_back(shape);
}

// The bound's own identifier serves as the slot.
void SkeletonModel::AddBodyPartBound(const BoundBase& bound) {
    AddBodyPartBound(bound, bound.GetIdentifier());
}

// Copies only spheres: another kind, a bone name the skeleton lacks or a missing physics scene
// adds nothing. The copy is a new pooled sphere placed like the given one and tagged with slot for
// RemoveSlotAttachments.
void SkeletonModel::AddBodyPartBound(const BoundBase& bound, std::uint32_t slot) {
    Skeleton* skeleton = GetSkeleton();
    PhysicsWorld* physics = Globals::Find(&Globals::GetPhysicsWorld);
    PhxScene* scene = physics ? physics->GetScene() : nullptr;
    if (!skeleton || !scene || !boneStates_ || bound.GetKind() != BOUND_SPHERE)
        return;
    Bone* bone = skeleton->FindBone(bound.GetName());
    if (!bone)
        return;
    BoundSphere* sphere = AcquireBoundSphere();
    if (!sphere)
        return;
    const float radius = static_cast<const BoundSphere&>(bound).GetRadius();
    const float params[3] = {radius, radius, radius};
    sphere->SetParentBone(bone);
    sphere->SetName(bound.GetName());
    sphere->SetIdentifier(slot);
    sphere->SetRadius(radius);
    sphere->SetLocalTransform(bound.GetLocalTransform());
    sphere->SetPhysicsScene(scene);
    if (!sphere->Setup(params)) {
        sphere->Recycle();
        return;
    }
    AdoptBoneBound(sphere);
}

// Recycles and drops every shape tagged with slot in a single pass; the other shapes keep their
// order.
void SkeletonModel::RemoveSlotAttachments(std::uint32_t slot) {
    std::erase_if(boneBounds_, [slot](BoundBase* shape) {
        if (shape->GetIdentifier() != slot)
            return false;
        shape->Recycle();
        return true;
    });
}

// After the skeleton has changed, moves each shape to the bone of the same name in the new
// skeleton; a shape whose bone is gone, or was not a bone of previous, is recycled and removed.
void SkeletonModel::RehangBoneBounds(const Skeleton& previous) {
    Skeleton* skeleton = GetSkeleton();
    std::erase_if(boneBounds_, [&](BoundBase* shape) {
        const Bone* old = shape->GetParentBone();
        // Only a bone of the previous skeleton can be read here; any other is not the shape's
        // to keep either.
        const bool known = old && old->GetIndex() >= 0 &&
                           previous.GetBone(static_cast<std::uint32_t>(old->GetIndex())) == old;
        // The old bone is matched against previous by index before its name is read.
        Bone* bone = known && skeleton && boneStates_ ? skeleton->FindBone(old->GetName()) : nullptr;
        if (!bone || bone->GetIndex() < 0) {
            shape->Recycle();
            return true;
        }
        shape->SetParentBone(bone);
        // The new bone joins the evaluated set, since its world matrix drives the body.
        boneStates_->MarkBoneDirty(*skeleton, static_cast<std::uint32_t>(bone->GetIndex()));
        return false;
    });
}

// Sets each body to its bone's current world matrix times the shape's local matrix; nothing moves
// when the configuration is missing, its physics switch is not 1 or the bounds rest.
void SkeletonModel::UpdateBoneBounds() {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (!config || config->GetValue(kPhysicsSwitch) != 1 || boneBoundsSleeping_)
        return;
    for (BoundBase* shape : boneBounds_) {
        PhxEntity* body = shape->GetPhysicsBody();
        const Bone* bone = shape->GetParentBone();
        if (!body || !bone || bone->GetIndex() < 0)
            continue;
        float world[16], pose[16];
        // Reads the model matrix already stored in the bone state, so no evaluation happens here;
        // bodies follow the pose only once EvaluateBones has run.
        GetCurrentBoneWorldMatrix(static_cast<std::uint32_t>(bone->GetIndex()), world);
        MultiplyMatrices4(world, shape->GetLocalTransform(), pose);
        body->SetPose(pose);
    }
}

void SkeletonModel::SetBoneBoundsSleeping(bool sleeping) {
    // The physics layer leaves kinematic bodies awake whatever it is told, so the rest is kept
    // here: a resting body is simply not moved.
    boneBoundsSleeping_ = sleeping;
    for (BoundBase* shape : boneBounds_)
        if (PhxEntity* body = shape->GetPhysicsBody())
            body->SetSleeping(sleeping);
    // On waking, the bodies are placed at once instead of at the next update.
    if (!sleeping)
        UpdateBoneBounds();
}

void SkeletonModel::ReleaseBoneBounds() {
    for (BoundBase* shape : boneBounds_) shape->Recycle();
    boneBounds_.clear();
}

// Each model takes the next collision group when it is made, so models made one after another get
// different groups until the counter wraps.
SkeletonModel::SkeletonModel() : collisionGroup_(TakeCollisionGroup()) {
    // The channels report to this model; Reset sets the owner again after resetting them.
    for (AnimationChannel& channel : channels_) channel.SetOwner(this);
}

// Drops the custom material and gives up the action references held by the main slot and every
// extra slot.
SkeletonModel::~SkeletonModel() {
    DropCustomMaterial();
    SetMainAction(nullptr);
    for (ExtraSlot& slot : extra_) SetSlotAction(slot, nullptr);
}

// Returns this object to the SkeletonModel pool; without that pool, nothing happens.
void SkeletonModel::ReleaseToOwnFactory(Globals& globals) {
    if (Factory<SkeletonModel>* factory = globals.GetSkeletonModelFactory())
        factory->Release(this);
}

void SkeletonModel::UnbindHostWrappers() {
    DetachInterface();
    for (AnimationChannel& channel : channels_) channel.DetachInterface();
}

void SkeletonModel::Reset() {
    // Unbound first, as an actor's: listeners told of what goes back may call the host.
    DetachInterface();
    // The piece gets its original material back before the custom one is released, so it is never
    // left showing a released material.
    if (SubEntity* piece = FindCustomTexturePiece(); piece && customMaterial_)
        piece->SetMaterial(customOriginal_.Get());
    DropCustomMaterial();
    Entity::Reset();
    ReleaseBoneBounds();
    boneBoundsSleeping_ = false;
    SetMainAction(nullptr);
    // Each slot loses its timing and flags as well as its action.
    for (ExtraSlot& slot : extra_) {
        SetSlotAction(slot, nullptr);
        slot.weight = 0.0f;
        slot.time = 0.0f;
        slot.flags = 0;
    }
    mainTime_ = 0.0f;
    layerFlags_ = 0;
    std::fill_n(rootWorld_, 3, 0.0f);
    // The next user's model cross-fades its actions as a newly made one does.
    blendLength_ = kDefaultBlendLength;
    // A negative blend time means no fade is under way, the state EndCrossFade also leaves.
    blendTime_ = -1.0f;
    previousBlendTime_ = 0.0f;
    holdDuringFade_ = false;
    boneScale_ = false;
    presetName_.clear();
    headLook_ = LookAt{};
    spineLook_ = LookAt{};
    // The channels stay with this object for its next user: a wrapper handed out for one must not
    // reach them any more (the host keeps it, unbound, until it releases it), and the earlier
    // user's settings must not change how the next character animates.
    const AnimationChannel fresh;
    for (AnimationChannel& channel : channels_) {
        channel.DetachInterface();
        channel.SetMode(fresh.GetMode());
        channel.SetCrossFadeTime(fresh.GetCrossFadeTime());
        channel.SetBlendInTime(fresh.GetBlendInTime());
        // Reset runs before SetOwner, so the owner is in place again whatever Reset does to it.
        channel.Reset();
        channel.SetOwner(this);
    }
    overrideChannel_ = 0;
    hostWord_ = 0;
    // The states are cleared, not released; the set itself stays for the next geometry.
    if (boneStates_)
        boneStates_->Clear();
}

// Null unless the geometry is a GeometrySkin; nearly every method here checks for that.
Skeleton* SkeletonModel::GetSkeleton() {
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    return skin ? skin->GetSkeleton() : nullptr;
}

Action* SkeletonModel::FindAction(std::string_view name) {
    const std::string key(name);
    // GetAnimation falls back to the skin's first action, so a name check tells a real match from
    // that fallback.
    Action* action = GetAnimation(key);
    // Null, or an action of exactly that name, is returned as found.
    if (!action || action->GetName() == name)
        return action;
    // Not the first action GetAnimation falls back to, but one the skin knows by a second name
    // the host gave its file.
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    return skin && skin->GetAnimationByName(key) == action ? action : nullptr;
}

// An unknown name gives the skin's first action, not null; the result is null without a skin or
// when index 0 gives nothing.
Action* SkeletonModel::GetAnimation(const std::string& name) {
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    if (!skin)
        return nullptr;
    if (Action* action = skin->GetAnimationByName(name))
        return action;
    return skin->GetAnimationByIndex(0);
}

// Makes the state set from the Globals pool on first use; later calls rebuild that same set for
// the current skeleton, or clear it when there is none.
void SkeletonModel::RebuildBoneStates() {
    Skeleton* skeleton = GetSkeleton();
    if (!boneStates_) {
        BoneStatePool* pool = Globals::Find(&Globals::GetBoneStatePool);
        if (!pool)
            return;
        boneStates_ = std::make_unique<BoneStateSet>(*pool);
    }
    if (skeleton)
        boneStates_->Rebuild(*skeleton);
    else
        boneStates_->Clear();
}

bool SkeletonModel::BuildFromGeometry() {
    if (!Entity::BuildFromGeometry())
        return false;
    // A new geometry starts unheld, with states for its skeleton and the skin's first action at
    // time 0, playing only if such an action exists.
    holdDuringFade_ = false;
    RebuildBoneStates();
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    SetMainAction(skin ? skin->GetAnimationByIndex(0) : nullptr);
    mainTime_ = 0.0f;
    SetEntityFlag(kPlaying, mainAction_ != nullptr);
    if (!skin || !GetSkeleton() || !boneStates_)
        return true;
    // Only bones some skin draws with (and their ancestors) are evaluated each frame.
    MarkSkinBones();
    // The box is rebuilt from the posed bones now instead of at the first update.
    SetStateBits(NODE_BOUNDS_DIRTY);
    UpdatePlacement();
    return true;
}

// Marks every palette bone of each Skin mesh; meshes of any other kind add nothing.
void SkeletonModel::MarkSkinBones() {
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    Skeleton* skeleton = GetSkeleton();
    if (!skin || !skeleton || !boneStates_)
        return;
    for (std::uint32_t m = 0; m < skin->GetMeshCount(); ++m)
        if (const auto* mesh = dynamic_cast<const Skin*>(skin->GetMesh(m)))
            for (std::uint32_t k = 0; k < mesh->GetPaletteCount(); ++k)
                boneStates_->MarkBoneDirty(*skeleton, mesh->GetPalette()[k]);
}

// Makes the copy through the scene under a generated name, then copies this model into it; null
// without a scene or when creation fails.
SceneNode* SkeletonModel::Clone(bool withParent) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    std::string name;
    MakeCloneName(name);
    SkeletonModel* copy = scene ? scene->CreateSkeletonModel(name) : nullptr;
    if (copy)
        CopyTo(copy, withParent);
    return copy;
}

void SkeletonModel::CopyTo(SceneNode* targetNode, bool withParent) {
    auto* target = dynamic_cast<SkeletonModel*>(targetNode);
    Entity::CopyTo(targetNode, withParent);
    // A target that is not a SkeletonModel gets only the base copy.
    if (!target || target == this)
        return;
    target->mainTime_ = mainTime_;
    // Slot timing is copied field by field; the actions go through SetSlotAction below, which
    // takes their references and binds the samplers.
    for (std::uint32_t n = 0; n < kExtraSlotCount; ++n) {
        ExtraSlot& slot = target->extra_[n];
        slot.weight = extra_[n].weight;
        slot.time = extra_[n].time;
        slot.flags = extra_[n].flags;
    }
    target->layerFlags_ = layerFlags_;
    std::copy_n(rootWorld_, 3, target->rootWorld_);
    target->blendLength_ = blendLength_;
    target->blendTime_ = blendTime_;
    target->previousBlendTime_ = previousBlendTime_;
    target->holdDuringFade_ = holdDuringFade_;
    target->headLook_ = headLook_;
    target->spineLook_ = spineLook_;
    // The samplers bind to the target's skeleton, which the copied geometry gives it.
    target->SetMainAction(mainAction_);
    for (std::uint32_t n = 0; n < kExtraSlotCount; ++n)
        target->SetSlotAction(target->extra_[n], extra_[n].action);
    // States are rebuilt for the target's skeleton before any pose is copied into them.
    target->RebuildBoneStates();
    target->MarkSkinBones();
    // The target's own bounds are dropped before the clones are adopted, so it ends with exactly
    // this model's set.
    target->ReleaseBoneBounds();
    target->boneBoundsSleeping_ = boneBoundsSleeping_;
    // Each clone keeps the source's name and slot tag; a shape that does not clone is skipped.
    for (const BoundBase* shape : boneBounds_) {
        BoundBase* copy = shape->Clone();
        if (!copy)
            continue;
        copy->SetName(shape->GetName());
        copy->SetIdentifier(shape->GetIdentifier());
        target->AdoptBoneBound(copy);
    }
    // Poses are copied by bone index, up to the smaller of the two state counts.
    for (std::uint32_t i = 0; i < std::min(GetBoneStateCount(), target->GetBoneStateCount()); ++i) {
        BoneState* to = target->GetBoneState(i);
        const BoneState* from = GetBoneState(i);
        if (to && from)
            SetPose(*to, from->translation, from->rotation);
    }
    CopyBoneScalesTo(*target);
    // Evaluated at once, so the target's matrices match its copied pose right away.
    target->EvaluateBones();
}

// When the box is dirty and a root state exists, builds the box from the posed skin; otherwise the
// base placement runs.
void SkeletonModel::UpdatePlacement() {
    Skeleton* skeleton = GetSkeleton();
    Geometry* geometry = GetGeometry();
    const BoneState* root = skeleton && skeleton->GetRootIndex() >= 0
                                ? GetBoneState(static_cast<std::uint32_t>(skeleton->GetRootIndex()))
                                : nullptr;
    if (!(GetState() & NODE_BOUNDS_DIRTY) || !geometry || !root) {
        Entity::UpdatePlacement();
        return;
    }
    float m[16];
    // The geometry's box is carried by the root's skin matrix and then widened by each piece's
    // posed boxes.
    MultiplyMatrices4(GetWorldMatrix(), root->skinMatrix, m);
    AABB box = geometry->GetBounds();
    box.Transform(m);
    // The other bones may carry vertices beyond where the root alone puts the model.
    for (const SubEntity* piece : GetSubEntities())
        if (piece)
            MergePosedBounds(*piece, GetWorldMatrix(), box);
    SetBoundingBox(box);
    // The box is made: only the spatial tree's step of the entity's placement is left.
    SceneNode::UpdatePlacement();
}

// Widens box by the mesh box carried by world times each palette bone's skin matrix. An empty mesh
// box adds nothing, and a mesh that is not a Skin with palette bones is placed by world alone.
void SkeletonModel::MergePosedBounds(const SubEntity& piece, const float* world, AABB& box) const {
    const Mesh* mesh = piece.GetMesh();
    if (!mesh || mesh->GetBounds().IsEmpty())
        return;
    const auto mergePosed = [&box, mesh](const float* matrix) {
        AABB posed = mesh->GetBounds();
        posed.Transform(matrix);
        box.Merge(posed);
    };
    const auto* skin = dynamic_cast<const Skin*>(mesh);
    if (!skin || !boneStates_ || skin->GetPaletteCount() == 0) {
        mergePosed(world);
        return;
    }
    // A vertex blended between bones lies within the box of its poses under each of them. A bone
    // with no state (none built for the skeleton yet) leaves its vertices where the mesh has them.
    bool unposed = false;
    for (std::uint32_t k = 0; k < skin->GetPaletteCount(); ++k) {
        const BoneState* state = boneStates_->GetBoneState(skin->GetPalette()[k]);
        if (!state) {
            unposed = true;
            continue;
        }
        float m[16];
        MultiplyMatrices4(world, state->skinMatrix, m);
        mergePosed(m);
    }
    // The unposed box is added once, however many bones lacked states.
    if (unposed)
        mergePosed(world);
}

// Fills out with the names of up to capacity actions in index order and returns how many it wrote.
std::uint32_t SkeletonModel::GetAnimationIds(const char** out, std::uint32_t capacity) {
    const auto* skin = dynamic_cast<const GeometrySkin*>(GetGeometry());
    if (!skin || !out)
        return 0;
    std::uint32_t n = 0;
    std::string name;
    for (; n < capacity; ++n) {
        const Action* action = skin->GetAnimationName(n, name);
        if (!action)
            break;
        // The pointer is taken from the action's own name, not from the local name string.
        out[n] = action->GetName().c_str();
    }
    return n;
}

// Writes names into count fixed slots of width bytes each. Each slot is zeroed first and a longer
// name is cut to width-1 bytes, so every slot ends in a zero byte; for example, width 8 and a
// 10-character name keep its first 7 characters.
std::uint32_t SkeletonModel::GetAnimationNames(char* buffer, std::uint32_t count,
                                               std::uint32_t width) {
    const auto* skin = dynamic_cast<const GeometrySkin*>(GetGeometry());
    if (!skin || !buffer || width == 0)
        return 0;
    std::uint32_t n = 0;
    std::string name;
    for (; n < count && skin->GetAnimationName(n, name); ++n) {
        char* slot = buffer + std::size_t(n) * width;
        std::memset(slot, 0, width);
        std::memcpy(slot, name.data(), std::min<std::size_t>(name.size(), width - 1));
    }
    return n;
}

// An atomic counter makes the names distinct within the process, counting up from 0.
std::string SkeletonModel::MakeCustomTextureName() {
    static std::atomic<std::uint32_t> next{0};
    return "define$_$texture_" + std::to_string(next.fetch_add(1));
}

// The first piece whose mesh is named kCustomTextureMesh; custom textures touch only that piece.
SubEntity* SkeletonModel::FindCustomTexturePiece() const {
    for (SubEntity* piece : GetSubEntities())
        if (piece->GetMesh() && piece->GetMesh()->GetName() == kCustomTextureMesh)
            return piece;
    return nullptr;
}

namespace {

// Empty text when the entity has no geometry, so the error message still formats.
const char* GeometryNameOf(const Entity& entity) {
    const Geometry* geometry = entity.GetGeometry();
    return geometry ? geometry->GetName().c_str() : "";
}

// A one-level texture of the texture manager holding the RGBA texels; null when it cannot be
// made or filled.
TextureBase* MakeCustomTexture(std::uint32_t width, std::uint32_t height,
                               const std::uint8_t* rgba) {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    TextureBase* texture = textures ? textures->CreateTexture(1, TextureBase::KIND_2D) : nullptr;
    if (!texture)
        return nullptr;
    std::int32_t pitch = 0;
    void* bits = nullptr;
    // If creating or locking fails, the half-made texture is removed from the manager before null
    // is returned.
    if (!texture->Create(static_cast<int>(width), static_cast<int>(height), 1, TextureBase::KIND_2D,
                         PF_A8R8G8B8, 1, false) ||
        !texture->LockLevel(0, &pitch, &bits, nullptr, LO_NORMAL) || !bits) {
        textures->ForceRemove(texture);
        return nullptr;
    }
    // A8R8G8B8 texels lie in memory as B, G, R, A.
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows step by the locked pitch, which may exceed width*4, while the source rows are
        // packed at width*4.
        auto* row = static_cast<std::uint8_t*>(bits) + std::size_t(y) * std::size_t(pitch);
        const std::uint8_t* from = rgba + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Source bytes are R,G,B,A, so bytes 0 and 2 trade places while green and alpha stay
            // put.
            row[4 * x + 0] = from[4 * x + 2];
            row[4 * x + 1] = from[4 * x + 1];
            row[4 * x + 2] = from[4 * x + 0];
            row[4 * x + 3] = from[4 * x + 3];
        }
    }
    texture->UnlockLevel();
    texture->OnContentChanged();
    return texture;
}

}  // namespace

// Puts a new texture made from rgba into a clone of the custom piece's base material, which then
// becomes the piece's material. A missing piece is reported, and too few bytes are logged.
bool SkeletonModel::SetCustomTexture(std::uint32_t width, std::uint32_t height,
                                     const std::uint8_t* rgba, std::size_t bytes) {
    SubEntity* piece = FindCustomTexturePiece();
    if (!piece) {
        ReportError("该模型缺少mesh_define_texture网格，不支持设置自定义贴图:%s",
                    GeometryNameOf(*this));
        return false;
    }
    // The product is taken in 64 bits, so for example 65536 x 65536 texels, 2^34 bytes, cannot
    // wrap below bytes.
    if (!rgba || width == 0 || height == 0 || std::uint64_t(width) * height * 4 > bytes) {
        LogTyped(LOG_ENGINE_INIT,
                 "SkeletonModel::SetCustomTexture: %ux%u texels need more than %zu bytes", width,
                 height, bytes);
        return false;
    }
    // A second custom texture replaces the first: the copy is made of the piece's own material.
    Material* base = customMaterial_ ? customOriginal_.Get() : piece->GetOwnMaterial();
    if (!base)
        return false;
    // Held through the texture's and the copy's making: both tell the host's listeners, which may
    // release this model (and the pool hand it and its pieces to a new user). A call whose model
    // went meanwhile changes nothing.
    SharedPtr<Material> original(base);
    // Compared after each of the two steps that reach the host; a mismatch abandons the call and
    // removes the new texture.
    const std::uint32_t life = GetGeneration();
    TextureBase* texture = MakeCustomTexture(width, height, rgba);
    if (!texture)
        return false;
    texture->SetName(MakeCustomTextureName());
    // The clone is made only while the model still has the same user, and is released again if
    // making it let the model go.
    Material* copy = GetGeneration() == life ? base->Clone() : nullptr;
    if (copy && GetGeneration() != life) {
        copy->Release();
        copy = nullptr;
    }
    if (!copy) {
        if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
            textures->ForceRemove(texture);
        if (GetGeneration() != life)
            LogTyped(LOG_ENGINE_INIT,
                     "SkeletonModel::SetCustomTexture: the model was released while its image "
                     "was made; nothing changed");
        return false;
    }
    // In each pass, the first stage holding a texture in slot 0 takes the new one; when no stage
    // does, stage 0 takes it.
    for (std::uint32_t i = 0; i < copy->GetPassCount(); ++i) {
        Pass* pass = copy->GetPass(i);
        TextureStage* diffuse = &pass->renderState.stages[0];
        for (TextureStage& stage : pass->renderState.stages)
            if (stage.GetTexture() && stage.stageSlot == 0) {
                diffuse = &stage;
                break;
            }
        diffuse->SetTexture(texture);
    }
    // The earlier custom material is released only once the new copy is ready; original keeps the
    // base alive while DropCustomMaterial resets customOriginal_.
    DropCustomMaterial();
    customOriginal_ = original;
    piece->SetMaterial(copy);
    customMaterial_ = copy;
    return true;
}

// Puts the original back only while the piece still shows the custom material; either way, the
// custom material and the hold on the original are dropped.
bool SkeletonModel::ClearCustomTexture() {
    SubEntity* piece = FindCustomTexturePiece();
    if (!piece) {
        ReportError("该模型缺少mesh_define_texture网格，不支持清除自定义贴图:%s",
                    GeometryNameOf(*this));
        return false;
    }
    if (customMaterial_ && piece->GetOwnMaterial() == customMaterial_)
        piece->SetMaterial(customOriginal_.Get());
    DropCustomMaterial();
    return true;
}

// Releases the custom material once and leaves the pointer null, so repeated calls release nothing
// further.
void SkeletonModel::DropCustomMaterial() {
    customOriginal_.Reset();
    if (Material* custom = std::exchange(customMaterial_, nullptr))
        custom->Release();
}

// Draws the bone's three axes as lines of the given length from its world position, turned by its
// world rotation; nothing is drawn without a known bone, a render system or a colour.
void SkeletonModel::DrawBoneAxes(const std::string& bone, const float* colour, float length) {
    Skeleton* skeleton = GetSkeleton();
    const std::int32_t index = skeleton ? skeleton->GetBoneIndex(bone) : -1;
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    IRenderSystem* render = scene ? scene->GetRenderSystem() : nullptr;
    if (index < 0 || !render || !colour)
        return;
    const float* world = GetBoneWorldMatrix(static_cast<std::uint32_t>(index));
    // Matrices are row-major, with the translation in elements 3, 7 and 11.
    const float position[3] = {world[3], world[7], world[11]};
    float rotation[4];
    Matrix4::ExtractRotation(world, rotation);
    // The caller gives three channels; the lines are drawn opaque.
    const float rgba[4] = {colour[0], colour[1], colour[2], 1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        float unit[3] = {0.0f, 0.0f, 0.0f}, turned[3];
        unit[axis] = length;
        RotateByQuaternion(rotation, unit, turned);
        const float end[3] = {position[0] + turned[0], position[1] + turned[1],
                              position[2] + turned[2]};
        render->DrawWireFrame(position, end, rgba);
    }
}

// Counts by asking for names until the skin gives none, so the count is the first index without a
// name.
std::uint32_t SkeletonModel::CountAnimations() const {
    const auto* skin = dynamic_cast<const GeometrySkin*>(GetGeometry());
    if (!skin)
        return 0;
    std::uint32_t n = 0;
    std::string name;
    while (skin->GetAnimationName(n, name)) ++n;
    return n;
}

void SkeletonModel::ResetAnimation() {
    // GetChannels resets every channel first, so the actions they held are let go before the
    // unload runs.
    GetChannels();
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    SetMainAction(skin ? skin->GetAnimationByIndex(0) : nullptr);
    // Shared actions the channels played and nobody holds any more go back to the manager.
    if (skin)
        skin->UnloadSharedActions();
}

// Sets or clears one flag bit and leaves the other bits as they were.
void SkeletonModel::SetEntityFlag(std::uint32_t bit, bool on) {
    SetFlags(on ? (GetFlags() | bit) : (GetFlags() & ~bit));
}

void SkeletonModel::SetMainAction(Action* action) {
    // Setting the action already held does nothing, so the sampler keeps its state.
    if (action == mainAction_)
        return;
    if (action)
        action->AddRef();
    if (mainAction_)
        mainAction_->DecRef();
    mainAction_ = action;
    // The sampler is rebound on every change to whatever GetSkeleton gives at that moment, null
    // included.
    mainSampler_.Clear();
    if (action) {
        mainSampler_.Bind(action->GetResource(), GetSkeleton());
        // Root scaling is applied to this model's sampler, not to the shared action.
        action->ApplyRootScaling(mainSampler_);
    }
}

void SkeletonModel::SetSlotAction(ExtraSlot& slot, Action* action) {
    // A layer holds its action as the main slot does: a shared set lets go of the actions nobody
    // else holds, and one still playing here must not go back to the pool under the layer.
    if (action != slot.action) {
        if (action)
            action->AddRef();
        if (slot.action)
            slot.action->DecRef();
    }
    // Unlike the main slot, setting the same action again still clears and rebinds the sampler.
    slot.action = action;
    slot.sampler.Clear();
    if (action) {
        slot.sampler.Bind(action->GetResource(), GetSkeleton());
        action->ApplyRootScaling(slot.sampler);
    }
}

void SkeletonModel::ClearSlot(ExtraSlot& slot) {
    // The layers are marked changed only when an action is actually removed.
    if (slot.action)
        layerFlags_ |= kLayerChanged;
    SetSlotAction(slot, nullptr);
}

void SkeletonModel::StartCrossFade() {
    // A zero blend length turns fades off entirely: no flag is set and no clock starts.
    if (blendLength_ == 0.0f)
        return;
    SetEntityFlag(kCrossFading, true);
    // Both clocks restart at 0: Update advances blendTime_, and CrossFadeStep records in
    // previousBlendTime_ the time its last step reached.
    blendTime_ = 0.0f;
    previousBlendTime_ = 0.0f;
}

void SkeletonModel::EndCrossFade() {
    // Drops the changed-layer mark along with the fade and parks blendTime_ at -1, meaning no
    // fade.
    layerFlags_ &= ~kLayerChanged;
    blendTime_ = -1.0f;
    SetEntityFlag(kCrossFading, false);
    previousBlendTime_ = 0.0f;
}

// Looks up the name at index and plays it as PlayAnimation does; an index without a name does
// nothing.
void SkeletonModel::PlayAnimationByIndex(std::uint32_t index, float weight, std::int32_t slot,
                                         std::uint32_t flags) {
    auto* skin = dynamic_cast<GeometrySkin*>(GetGeometry());
    std::string name;
    if (skin && skin->GetAnimationName(index, name))
        PlayAnimation(name, weight, slot, flags);
}

void SkeletonModel::PlayAnimation(const std::string& name, float weight, std::int32_t slot,
                                  std::uint32_t flags) {
    // The fade starts before any check, so every call begins a fade from the current pose,
    // including one that clears a slot or finds no skeleton.
    StartCrossFade();
    if (!GetSkeleton())
        return;
    // With an empty name, slot 0 or 1 clears that layer, and any other slot stops the main action.
    if (name.empty()) {
        if (slot == 0 || slot == 1) {
            ClearSlot(extra_[slot]);
        } else {
            SetMainAction(nullptr);
            SetEntityFlag(kPlaying, false);
        }
        return;
    }
    // Finding the action may load it and tell the host's listeners, which may release this model
    // (and the pool hand it to a new user): a call whose model went meanwhile plays nothing.
    const std::uint32_t life = GetGeneration();
    Action* action = GetAnimation(name);
    // A negative slot selects the main action; the extra slots are 0 and 1 only.
    if (slot >= 2 || GetGeneration() != life)
        return;
    if (slot >= 0) {
        ExtraSlot& target = extra_[slot];
        layerFlags_ |= kLayerChanged;
        target.weight = weight;
        SetSlotAction(target, action);
        target.flags = flags;
        target.time = 0.0f;
    } else {
        SetMainAction(action);
    }
    // The main clock restarts even when only a layer changed.
    mainTime_ = 0.0f;
    // The call's flags become the model's layer flags, replacing every bit held before.
    layerFlags_ = flags;
    SetEntityFlag(kPlaying, true);
    SetEntityFlag(kNearEnd, false);
    // The fade starts from the pose the bones hold now; only the samplers move to the new time.
    if (blendLength_ != 0.0f && mainAction_)
        SampleActions();
}

Action* SkeletonModel::GetExtraAnimation(std::uint32_t n, float* time) const {
    // Past the two extra slots, reports time 0 and no action.
    if (n >= kExtraSlotCount) {
        if (time)
            *time = 0.0f;
        return nullptr;
    }
    if (time)
        *time = extra_[n].time;
    return extra_[n].action;
}

AnimationChannel* SkeletonModel::GetChannel(std::uint32_t n) {
    // Null for an index past the channel count.
    return n < kChannelCount ? &channels_[n] : nullptr;
}

void SkeletonModel::GetChannels() {
    // Resets every channel and returns nothing.
    for (AnimationChannel& channel : channels_) channel.Reset();
}

void SkeletonModel::SetOverrideChannel(std::uint32_t n) {
    // Only the channel at n overrides; an n past the count turns override off for all of them.
    overrideChannel_ = n;
    for (std::uint32_t i = 0; i < kChannelCount; ++i) channels_[i].SetOverride(i == n);
}

void SkeletonModel::EvaluateBones(bool boneScale) {
    // Evaluates with the identity as the root's parent, so results are in model space; readers
    // such as GetCurrentBoneWorldMatrix apply the world matrix afterwards.
    if (Skeleton* skeleton = GetSkeleton(); skeleton && boneStates_)
        boneStates_->EvaluateBoneTree(*skeleton, kIdentityMatrix, boneScale);
}

void SkeletonModel::AdvanceExtraSlots(float dt) {
    // Advances each occupied layer: a finished layer that does not loop is cleared and fades out,
    // and a looping one wraps; for example, length 2 and time 2.5 wrap to 0.5.
    for (ExtraSlot& slot : extra_) {
        if (!slot.action)
            continue;
        slot.time += dt;
        const float length = slot.action->GetLength();
        if (slot.time < length)
            continue;
        if (!(slot.flags & kSlotLoop)) {
            ClearSlot(slot);
            StartCrossFade();
            layerFlags_ |= kLayerChanged;
            continue;
        }
        // A looping layer goes round again instead of holding its last frame.
        slot.time = length > 0.0f ? std::fmod(slot.time, length) : 0.0f;
        // With kSlotFadeAtEnd, every wrap starts a new fade.
        if (slot.flags & kSlotFadeAtEnd) {
            StartCrossFade();
            layerFlags_ |= kLayerChanged;
        }
    }
}

void SkeletonModel::SampleMainActionParts() {
    // Drives the action's own parts at the main time, apart from mainSampler_.
    if (!mainAction_)
        return;
    float t = mainTime_;
    mainAction_->Sample(t);
}

bool SkeletonModel::HostHoldsMainActionParts() const {
    // Precondition: a main action is set.
    return mainAction_->GetBoundInterface() || mainAction_->HasBoundBoneStates();
}

void SkeletonModel::SampleActions() {
    if (mainAction_) {
        // A looping action goes round again: a time past its end is the time into the new round,
        // shown as such, never as the round's first pose.
        const float length = mainAction_->GetLength();
        // For example, a looping length of 2 and a time of 5 give 1, and a zero-length action sits
        // at 0; an action that does not loop keeps a time past its end.
        if (mainAction_->IsLooping() && mainTime_ >= length)
            mainTime_ = length > 0.0f ? std::fmod(mainTime_, length) : 0.0f;
        mainSampler_.Sample(mainTime_, mainAction_->IsLooping());
        // The model plays through a sampler of its own; the action's parts follow it only while
        // a host holds the action's interface or one of its parts' and may read them.
        if (HostHoldsMainActionParts())
            SampleMainActionParts();
    }
    for (ExtraSlot& slot : extra_)
        if (slot.action) {
            float t = slot.time;
            // Layers are sampled at their own times, which AdvanceExtraSlots has already wrapped
            // for looping layers.
            slot.sampler.Sample(t, (slot.flags & kSlotLoop) != 0);
        }
}

// Combines the main sampler's pose for bone i with the extra layers; false when the main sampler
// has no state for that bone.
bool SkeletonModel::SampleBone(std::uint32_t i, float* position, float* rotation) const {
    const AnimationState* base = mainSampler_.GetState(i);
    if (!base)
        return false;
    // The mask is read where the skeleton keeps it: this runs per bone per frame.
    Skeleton* skeleton = const_cast<SkeletonModel*>(this)->GetSkeleton();
    const std::vector<std::uint8_t>* mask = skeleton ? &skeleton->GetLowerBodyMask() : nullptr;
    // Lower-body bones take layers only when kLayerLowerBody is set in the layer flags.
    const bool lowerBody = mask && i < mask->size() && (*mask)[i] != 0;
    const AnimationState* first = base;
    const AnimationState* layers[kExtraSlotCount] = {};
    float weights[kExtraSlotCount] = {};
    std::uint32_t count = 0;
    for (const ExtraSlot& slot : extra_) {
        const AnimationState* state = slot.action ? slot.sampler.GetState(i) : nullptr;
        if (!state || (lowerBody && !(layerFlags_ & kLayerLowerBody)))
            continue;
        // A weight that is not a number, or below 0, weighs nothing: the pose stays between
        // the actions'.
        const float weight = slot.weight > 0.0f ? slot.weight : 0.0f;
        // For example, weights 0.5 then 0.99 leave only the second layer and drop the first; a
        // full-weight layer also stops the loop, so later layers are ignored.
        if (weight > 0.98f) {
            // A layer at (nearly) full weight replaces everything gathered so far.
            first = state;
            count = 0;
            break;
        }
        layers[count] = state;
        weights[count++] = weight;
    }
    std::copy_n(first->GetPosition(), 3, position);
    std::copy_n(first->GetRotation(), 4, rotation);
    // Each layer is blended onto the result so far: with two layers at 0.5 the base ends at a
    // quarter, the first layer a quarter and the second a half.
    for (std::uint32_t k = 0; k < count; ++k) {
        LerpPosition(position, layers[k]->GetPosition(), weights[k]);
        float q[4];
        Quaternion::Slerp(q, rotation, layers[k]->GetRotation(), weights[k]);
        std::copy_n(q, 4, rotation);
    }
    return true;
}

void SkeletonModel::SampleMainAction() {
    // Bones with no state, or none in the main sampler, keep their current pose.
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i) {
        float p[3], q[4];
        BoneState* state = boneStates_->GetBoneState(i);
        if (state && SampleBone(i, p, q))
            SetPose(*state, p, q);
    }
}

void SkeletonModel::CrossFadeStep(float blendTime) {
    SampleActions();
    // The share of what is left of the fade that this step covers; the last step lands on the
    // target pose exactly.
    const float remaining = blendLength_ - previousBlendTime_;
    // For example, length 0.3, a last step at 0.1 and now 0.2 give a = 0.1 / 0.2 = 0.5, halfway
    // from the current pose to the target; at 0.3, a reaches 1.
    float a = remaining > 0.0f ? (blendTime - previousBlendTime_) / remaining : 1.0f;
    a = std::clamp(a, 0.0f, 1.0f);
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i) {
        float p[3], q[4];
        if (!SampleBone(i, p, q))
            continue;
        BoneState& state = *boneStates_->GetBoneState(i);
        float r[4];
        Quaternion::Slerp(r, state.rotation, q, a);
        std::copy_n(r, 4, state.rotation);
        LerpPosition(state.translation, p, a);
    }
    // Once the bones have blended, the root, look-at, tree and bodies follow as in a plain update,
    // with the look-at eased by this step's own time.
    PlaceRoot();
    UpdateLookAt(blendTime - previousBlendTime_);
    EvaluateBones();
    UpdateBoneBounds();
    // The fade moves the bones as playing does: the box, culled and picked by, follows them.
    SetStateBits(NODE_BOUNDS_DIRTY);
    previousBlendTime_ = blendTime;
}

// Stores in rootWorld_ where the root bone stands in the world: its offset from the bind position,
// turned by the model's world orientation and added to the model's position. For example, a root 1
// unit above its bind position, with no turn, puts rootWorld_ 1 unit above the model.
void SkeletonModel::PlaceRoot() {
    Skeleton* skeleton = GetSkeleton();
    BoneState* root = GetBoneState(0);
    const Bone* bone = skeleton ? skeleton->GetBone(0) : nullptr;
    if (!root || !bone)
        return;
    float offset[3], turned[3];
    for (int k = 0; k < 3; ++k) offset[k] = root->translation[k] - bone->GetModelPosition()[k];
    RotateByQuaternion(GetWorldOrientation(), offset, turned);
    for (int k = 0; k < 3; ++k) rootWorld_[k] = GetPosition()[k] + turned[k];
}

// The state set gives the bone's world matrix for frameId_ under the model's world matrix;
// identity without a skeleton or states.
const float* SkeletonModel::GetBoneWorldMatrix(std::uint32_t n) {
    Skeleton* skeleton = GetSkeleton();
    if (!skeleton || !boneStates_)
        return kIdentityMatrix;
    return boneStates_->GetBoneWorldMatrix(*skeleton, n, frameId_, GetWorldMatrix());
}

// The bone's model matrix as last evaluated, times the world matrix; identity when the bone has no
// state. Nothing is evaluated here.
void SkeletonModel::GetCurrentBoneWorldMatrix(std::uint32_t n, float* out) {
    const BoneState* state = GetBoneState(n);
    if (!state) {
        std::copy_n(kIdentityMatrix, 16, out);
        return;
    }
    MultiplyMatrices4(GetWorldMatrix(), state->modelMatrix, out);
}

void SkeletonModel::SetLookTarget(std::int32_t bone, LookAt& look, const float* point) {
    // The target is stored before the checks, so it is kept even when no turn can start.
    std::copy_n(point, 3, look.target);
    Skeleton* skeleton = GetSkeleton();
    if (bone < 0 || !skeleton || !boneStates_)
        return;
    // The bone's own world matrix, evaluated on the spot when nothing reached it yet: a whole
    // tree evaluation here would rewrite the skin matrices (without the bone scale they were
    // made with) until the next update.
    std::copy_n(GetBoneWorldMatrix(static_cast<std::uint32_t>(bone)), 16, look.start);
    // A new target during a turn does not restart the turn's clock.
    if (look.ease == 0.0f)
        look.ease = kLookEase;
}

void SkeletonModel::SetHeadLookTarget(const float* point) {
    Skeleton* skeleton = GetSkeleton();
    // A skeleton without a head bone gives -1, which stores only the target.
    SetLookTarget(skeleton ? skeleton->GetHeadBone() : -1, headLook_, point);
}

void SkeletonModel::SetSpineLookTarget(const float* point) {
    Skeleton* skeleton = GetSkeleton();
    SetLookTarget(skeleton ? skeleton->GetSpineBone() : -1, spineLook_, point);
}

// False without a skeleton or when neither look-at flag is set; otherwise it turns the bone
// rotations, which the next evaluation folds in.
bool SkeletonModel::UpdateLookAt(float dt, bool boneScale) {
    Skeleton* skeleton = GetSkeleton();
    if (!skeleton || !(GetFlags() & (kHeadLookAt | kSpineLookAt)))
        return false;
    // The turns are measured from the sampled pose, so the tree must show it first.
    EvaluateBones(boneScale);
    if (HasEntityFlag(kHeadLookAt))
        LookAtBone(skeleton->GetHeadBone(), headLook_, dt, false);
    if (HasEntityFlag(kSpineLookAt))
        LookAtBone(skeleton->GetSpineBone(), spineLook_, dt, true);
    return true;
}

// Turns the bone toward look.target, composing the turn onto the sampled rotation and easing it in
// over kLookEase. A head turns at most 45 degrees; a spine turns at most 60 degrees from the
// model's forward, and only toward targets ahead of it.
void SkeletonModel::LookAtBone(std::int32_t bone, LookAt& look, float dt, bool spine) {
    static constexpr float kTiny = 1e-6f;
    static constexpr float kPi = 3.14159265358979f;
    Skeleton* skeleton = GetSkeleton();
    const Bone* b = bone >= 0 ? skeleton->GetBone(static_cast<std::uint32_t>(bone)) : nullptr;
    BoneState* state = b ? GetBoneState(static_cast<std::uint32_t>(bone)) : nullptr;
    if (!state || !b->GetParent())
        return;
    const std::int32_t head = skeleton->GetHeadBone();
    float eyeMatrix[16];
    GetCurrentBoneWorldMatrix(static_cast<std::uint32_t>(head >= 0 ? head : bone), eyeMatrix);
    // The eye is the root's world x and y with the head's world z, element 11.
    const float eye[3] = {rootWorld_[0], rootWorld_[1], eyeMatrix[11]};
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = look.target[k] - eye[k];
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

    float world[16], inverse[16];
    GetCurrentBoneWorldMatrix(static_cast<std::uint32_t>(bone), world);
    std::copy_n(world, 16, inverse);
    // A bone matrix that cannot be inverted leaves the bone unturned this frame.
    if (!Matrix4::Inverse(inverse))
        return;

    float turn[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float angle = 0.0f, axis[3] = {0.0f, 0.0f, 0.0f};
    if (distance > kTiny) {
        for (float& c : d) c /= distance;
        if (spine) {
            const float* node = GetWorldMatrix();
            // The model's forward is minus its world matrix's second column.
            const float f[3] = {-node[1], -node[5], -node[9]};
            const float cosine = std::clamp(f[0] * d[0] + f[1] * d[1] + f[2] * d[2], -1.0f, 1.0f);
            // A target behind the model (cosine below 0) leaves the spine unturned.
            if (cosine >= 0.0f) {
                angle = std::min(std::acos(cosine), kPi / 3.0f);
                const float across[3] = {f[1] * d[2] - f[2] * d[1], f[2] * d[0] - f[0] * d[2],
                                         f[0] * d[1] - f[1] * d[0]};
                Matrix4::RotateVector(inverse, axis, across);
            }
        } else {
            float local[3];
            Matrix4::RotateVector(inverse, local, d);
            const float length =
                std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
            // The head turns its local y axis toward the target about the axis (z, 0, -x), the
            // cross product of y with the local direction; a target on the bone's negative y side
            // is ignored.
            if (length > kTiny && local[1] >= 0.0f) {
                angle = std::min(std::acos(std::clamp(local[1] / length, -1.0f, 1.0f)), kPi / 4.0f);
                axis[0] = local[2];
                axis[2] = -local[0];
            }
        }
    }
    const float axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (angle > kTiny && axisLength > kTiny)
        Quaternion::FromAngleAxis(turn, angle * 57.2957763671875f, axis);

    // ease counts down by dt, so the factor 1 - ease/kLookEase runs from 0, the orientation when
    // the target was set, to 1, the full turn.
    if (look.ease != 0.0f) {
        // Where the bone looked when the target was set, relative to where it looks now.
        float relative[16], from[4];
        MultiplyMatrices4(inverse, look.start, relative);
        Matrix4::ExtractRotation(relative, from);
        look.ease = std::max(0.0f, look.ease - dt);
        float eased[4];
        Quaternion::Slerp(eased, from, turn, 1.0f - look.ease / kLookEase);
        std::copy_n(eased, 4, turn);
    }
    float composed[4];
    // The turn is applied after the sampled rotation, in the bone's local frame.
    MultiplyQuaternions(state->rotation, turn, composed);
    std::copy_n(composed, 4, state->rotation);
}

// Returns to the base update at once when actions are switched off or there is no skeleton, main
// action or bone state. Otherwise it advances the clocks, then takes either one fade step or a
// full sample, root placement, look-at, evaluation, bodies and box.
void SkeletonModel::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    dt = ElapsedStep(dt);
    frameId_ = frameId;
    if (!IsGlobalSwitchOn(kUpdateActionsSwitch)) {
        Entity::Update(counter, dt, frameId);
        return;
    }
    if (!GetSkeleton()) {
        LogTyped(LOG_ENGINE_INIT, "geometrySkin对象 m_pSkeleton 指针为NULL");
        Entity::Update(counter, dt, frameId);
        return;
    }
    if (!mainAction_ || GetBoneStateCount() == 0) {
        Entity::Update(counter, dt, frameId);
        return;
    }
    const bool fading = HasEntityFlag(kCrossFading) && blendLength_ > 0.0001f;
    // While a fade runs with kPlaying and holdDuringFade_ both set, the main clock stands still.
    if (!(fading && HasEntityFlag(kPlaying) && holdDuringFade_))
        mainTime_ += dt;
    AdvanceExtraSlots(dt);
    const float length = mainAction_->GetLength();
    // A non-looping action that has reached its end stops playing and keeps its last evaluated
    // pose, which is still evaluated and followed by the bodies.
    if (mainTime_ >= length && !mainAction_->IsLooping())
        SetEntityFlag(kPlaying, false);
    if (!HasEntityFlag(kPlaying)) {
        EvaluateBones();
        // The pose stands, but the model may move: the bodies follow the bones all the same.
        UpdateBoneBounds();
        Entity::Update(counter, dt, frameId);
        return;
    }
    if (HasEntityFlag(kCrossFading) && blendLength_ > 0.0001f) {
        // For example, length 0.3 and a 0.1 step from 0.25 give bt 0.35, past the length, so the
        // fade ends and this frame samples as usual.
        const float bt = blendTime_ + dt;
        blendTime_ = bt;
        if (bt <= blendLength_) {
            CrossFadeStep(bt);
            Entity::Update(counter, dt, frameId);
            return;
        }
        EndCrossFade();
    }
    SampleActions();
    SampleMainAction();
    // Near the end when two more steps of this size would pass the length; for example, length 2,
    // time 1.9 and dt 0.1 give 2.1 > 2.
    SetEntityFlag(kNearEnd, mainTime_ + 2.0f * dt > length);
    PlaceRoot();
    UpdateLookAt(dt);
    EvaluateBones();
    UpdateBoneBounds();
    SetStateBits(NODE_BOUNDS_DIRTY);
    Entity::Update(counter, dt, frameId);
}

// Poses every bone from the animation channels instead of the model's own slots: the active
// channels that drive the bone are gathered, an override channel drops those before it and ends
// the gathering, and the poses are blended by weight.
void SkeletonModel::SampleFromChannels() {
    Skeleton* skeleton = GetSkeleton();
    if (!skeleton || GetBoneStateCount() == 0)
        return;
    std::vector<BonePose> poses;
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i) {
        BoneState& state = *boneStates_->GetBoneState(i);
        poses.clear();
        for (AnimationChannel& channel : channels_) {
            if (channel.GetState() == AnimationChannel::kIdle ||
                (channel.GetFlags() & AnimationChannel::kStopped) || !channel.ContributesToBone(i))
                continue;
            const bool overrides = (channel.GetFlags() & AnimationChannel::kOverride) != 0;
            if (overrides)
                poses.clear();
            BonePose pose{};
            channel.SampleBone(i, pose.position, pose.rotation);
            // While a channel blends in, its pose is pulled toward the bone's current pose by the
            // blend-in factor: 1 keeps the current pose, 0 gives the channel's.
            if (channel.GetFlags() & AnimationChannel::kBlendingIn) {
                const float f = channel.GetBlendInFactor();
                for (int k = 0; k < 3; ++k)
                    pose.position[k] = f * state.translation[k] + (1.0f - f) * pose.position[k];
                float q[4];
                Quaternion::Slerp(q, state.rotation, pose.rotation, 1.0f - f);
                std::copy_n(q, 4, pose.rotation);
            }
            // A weight that is not a number, or below 0, counts as none: the blend stays among
            // the poses gathered instead of leaving them.
            const float weight = channel.GetLayerWeight();
            pose.weight = std::isfinite(weight) && weight > 0.0f ? weight : 0.0f;
            poses.push_back(pose);
            if (overrides)
                break;
        }
        float sum = 0.0f, largest = 0.0f;
        for (const BonePose& pose : poses) {
            sum += pose.weight;
            largest = std::max(largest, pose.weight);
        }
        // Weights whose sum no float holds are weighed against the largest of them instead.
        if (!std::isfinite(sum)) {
            sum = 0.0f;
            // For example, weights 3e38 and 3e38 overflow the sum; divided by the largest they
            // become 1 and 1, summing to 2.
            for (BonePose& pose : poses) sum += pose.weight /= largest;
        }
        const Bone* bone = skeleton->GetBone(i);
        if (poses.empty() || (poses.size() > 1 && !(sum > 0.0f))) {
            // Nothing drives the bone, or the weights cancel out: the bind pose.
            if (bone)
                SetPose(state, bone->GetLocalPosition(), bone->GetLocalRotation());
            continue;
        }
        // A lone pose is taken whole, whatever its weight.
        if (poses.size() == 1) {
            SetPose(state, poses[0].position, poses[0].rotation);
            continue;
        }
        // Positions take the weighted mean; each rotation is slerped in by its weight's share of
        // the weight gathered so far, which gives every pose its weight. With three equal weights,
        // the steps are 0.5 and then 1/3.
        float p[3] = {0.0f, 0.0f, 0.0f}, q[4];
        std::copy_n(poses[0].rotation, 4, q);
        float gathered = 0.0f;
        for (std::size_t k = 0; k < poses.size(); ++k) {
            const float w = poses[k].weight / sum;
            for (int c = 0; c < 3; ++c) p[c] += w * poses[k].position[c];
            gathered += w;
            if (k > 0 && gathered > 0.0f) {
                float r[4];
                Quaternion::Slerp(r, q, poses[k].rotation, w / gathered);
                std::copy_n(r, 4, q);
            }
        }
        SetPose(state, p, q);
    }
}

}  // namespace Zel
