// The skinned side of MeshSerializer: skeletons, actions and skin meshes built from ASE scenes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/DebugHelperImpl.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/Ase/AseMaterial.h"
#include "Entity/Geometry/Ase/AseObject.h"
#include "Entity/Geometry/Ase/AseReader.h"
#include "Entity/Geometry/Ase/AseScene.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/SkeletonNode.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/SkinDescription.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Math/Matrix4.h"
#include "Math/Quaternion.h"

namespace Zel {

namespace {

// TM_ROTANGLE is in radians; the quaternion builder takes degrees. The factor is the f32 one
// step below the nearest to 180 / pi, as the scenes were written against it.
constexpr float kRadiansToDegrees = 57.2957763671875f;
// Each of the nine compared entries counts as matching when it lies within 0.001 of the reference.
constexpr float kHandPoseTolerance = 0.001f;
// Seven of nine entries is enough to count the hand as being in its reference pose.
constexpr int kHandPoseMatches = 7;
// The upper 3x3 of a root finger bone's local matrix when the hand is in its reference pose.
constexpr float kReferenceHandPose[9] = {0.8f,     0.592f,   0.09723f, 0.0f,    0.14716f,
                                         -0.0365f, -0.9884f, 0.0f,     -0.5816f};
// The global switch that leaves the animations of a skin description unloaded.
constexpr std::uint32_t kSkipSkinAnimationsSwitch = 38;

// The stored name without its quotes ("" for fewer than two characters), at most 255 characters.
std::string Unquote(const std::optional<std::string>& quoted) {
    // For example, "\"Bip01\"" gives Bip01. A stored name of 300 characters keeps 255 characters
    // after its opening quote.
    if (!quoted || quoted->size() < 2)
        return std::string();
    return quoted->substr(1, std::min<std::size_t>(quoted->size() - 2, 255));
}

// The row-vector node matrix in column-vector form without scale.
void ColumnFormWithoutScale(const float* nodeMatrix, float* out) {
    // The matrix is copied first so that the transpose and the scale removal leave the scene
    // object's matrix untouched.
    std::memcpy(out, nodeMatrix, 16 * sizeof(float));
    Matrix4::Transpose(out);
    Matrix4::RemoveScale(out);
}

// How many of the nine reference entries the object's local rotation matches, relative to its
// parent object; -1 without a parent (no local matrix to compare).
int HandPoseMatches(const AseObject& object) {
    // A result of -1 is below kHandPoseMatches, so a root finger with no parent never sets its
    // hand's flag.
    if (!object.parent)
        return -1;
    float parent[16], own[16], local[16];
    ColumnFormWithoutScale(object.parent->nodeMatrix, parent);
    // The parent's inverse times the object's own matrix gives the rotation relative to the
    // parent. Scale is stripped again after each step.
    Matrix4::Inverse(parent);
    Matrix4::RemoveScale(parent);
    ColumnFormWithoutScale(object.nodeMatrix, own);
    MultiplyMatrices4(parent, own, local);
    Matrix4::RemoveScale(local);
    int matches = 0;
    // Entry local[4*r+c] is compared with kReferenceHandPose[3*r+c], which is the upper-left 3x3
    // of the 4x4 matrix.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(local[4 * r + c] - kReferenceHandPose[3 * r + c]) <= kHandPoseTolerance)
                ++matches;
    return matches;
}

// The message goes to the debug helper when one is registered, and to the error log otherwise.
void Report(const char* format, const std::string& argument) {
    if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
        reporter->Error(format, argument.c_str());
    else
        LogError(format, argument.c_str());
}

// Whether an action's scene holds any object to move a bone by. An empty file, or text without a
// single object, is no action: taken as one, the model would list and play an action that moves
// nothing.
bool HoldsActionObjects(const AseScene& scene, const std::string& path) {
    if (!scene.objects.empty())
        return true;
    LogTyped(LOG_ENGINE_INIT, "action %s holds no object: not read as an action", path.c_str());
    return false;
}

// The skeleton of the name with one more reference, or null.
Skeleton* AcquireSkeleton(const std::string& name) {
    // AcquireByName adds a reference. Every caller pairs it with ReleaseSkeleton on each path out.
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    return skeletons ? static_cast<Skeleton*>(skeletons->AcquireByName(name)) : nullptr;
}

void ReleaseSkeleton(Skeleton* skeleton) {
    if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
        skeletons->ReleaseShared(skeleton);
}

// The skin's blend records from the set's vertex weights: at most four influences per vertex,
// bones by name; a name the skeleton lacks takes bone 0 (logged when asked).
void FillBlendRecords(Skin& skin, const AseStripSet& set, const Skeleton& skeleton,
                      bool logUnknown) {
    std::vector<SkinBlendRecord>& blend = skin.GetBlendRecords();
    // Every vertex of the skin gets one default record. Vertices past the end of the weights list
    // keep that default.
    blend.assign(skin.GetVertexCount(), SkinBlendRecord());
    for (std::size_t v = 0; v < blend.size() && v < set.vertexWeights.size(); ++v) {
        const AseVertexWeights& influences = set.vertexWeights[v];
        // The smallest of the name count, the weight count and kMaxInfluences is used. If that
        // limit is 4, then 5 names and 5 weights give 4 influences and the fifth is dropped.
        const std::size_t used = std::min<std::size_t>(
            {influences.boneNames.size(), influences.weights.size(), Skin::kMaxInfluences});
        blend[v].count = static_cast<std::int32_t>(used);
        for (std::size_t k = 0; k < used; ++k) {
            std::int32_t bone = skeleton.GetBoneIndex(influences.boneNames[k]);
            if (bone < 0) {
                if (logUnknown)
                    LogTyped(LOG_ENGINE_INIT, "皮肤ASE皮肤顶点找不到对应骨骼 %s",
                             influences.boneNames[k].c_str());
                // Falling back to bone 0 keeps every index valid for the palette that is built
                // afterwards.
                bone = 0;
            }
            blend[v].bones[k] = static_cast<std::uint32_t>(bone);
            blend[v].weights[k] = influences.weights[k];
        }
    }
}

}  // namespace

// Builds the named bone's track from the object and adds it to the action under the bone's index.
// The driven vector is indexed by bone, so it must hold at least GetBoneCount entries. If building
// fails, the bone stays undriven and a later object of the same name can still drive it.
void MeshSerializer::AppendBoneTrack(ActionResource& resource, const Skeleton& skeleton,
                                     const AseObject& object, const std::string& name,
                                     std::vector<bool>& driven, bool boneStandsIn) {
    const std::int32_t bone = skeleton.GetBoneIndex(name);
    // A second object of one bone would drive it twice: the first one wins.
    if (bone < 0 || driven[static_cast<std::size_t>(bone)])
        return;
    auto track = std::make_unique<AnimationTrack>(nullptr, "", "", 0);
    const Bone* staticBone =
        boneStandsIn ? skeleton.GetBone(static_cast<std::uint32_t>(bone)) : nullptr;
    if (!BuildTrackFromAseObject(*track, object, false, staticBone))
        return;
    driven[static_cast<std::size_t>(bone)] = true;
    track->SetFlags(track->GetFlags() | AnimationTrack::kKeepsPosition);
    // The action lasts as long as its longest track: tracks of 2.0 and 3.5 give 3.5.
    resource.SetLength(std::max(resource.GetLength(), track->GetLength()));
    resource.AddTrack(std::move(track), bone);
}

// Returns 0 on success, -1 when the file can't be read, -2 when the scene has no object, and -3
// when the tree doesn't build. The old bones are released first, whatever the outcome.
int MeshSerializer::LoadSkeleton(Skeleton& skeleton, const std::string& path) {
    skeleton.ReleaseBones();
    std::unique_ptr<AseScene> scene = ReadAseFile(path, 1.0f);
    if (!scene)
        return -1;
    std::vector<SkeletonNode> nodes;
    for (const std::unique_ptr<AseObject>& object : scene->objects) {
        SkeletonNode node;
        node.parentName = Unquote(object->parentName);
        node.name = Unquote(object->name);
        for (int k = 0; k < 3; ++k)
            node.localPosition[k] = node.modelPosition[k] = object->nodeMatrix[12 + k];
        Quaternion::FromAngleAxis(node.localRotation, object->tmRotAngle * kRadiansToDegrees,
                                  object->tmRotAxis);
        ColumnFormWithoutScale(object->nodeMatrix, node.bindMatrix);
        nodes.push_back(std::move(node));
    }
    // The nodes list is empty exactly when the scene has no objects, since each object adds one
    // node.
    if (nodes.empty()) {
        LogTyped(LOG_ENGINE_INIT, "Error LoadSkeleton %s Failed,geo num=%d", path.c_str(),
                 static_cast<int>(scene->objects.size()));
        FreeAseScene(std::move(scene));
        return -2;
    }
    FreeAseScene(std::move(scene));
    if (!skeleton.BuildFromTree(nodes)) {
        LogTyped(LOG_ENGINE_INIT, "Error MakeSkeleton");
        return -3;
    }
    // Each bone's parent-relative matrix is its parent's inverse bind matrix times its own bind
    // matrix. A root uses its bind matrix as is. Decompose then reads the local rotation and
    // position from that matrix, without a scale output.
    for (Bone* bone : skeleton.GetBones()) {
        float* relative = bone->GetParentRelativeMatrix();
        if (const Bone* parent = bone->GetParent())
            MultiplyMatrices4(parent->GetInverseBindMatrix(), bone->GetBindMatrix(), relative);
        else
            std::memcpy(relative, bone->GetBindMatrix(), 16 * sizeof(float));
        Matrix4::Decompose(relative, nullptr, bone->GetLocalRotation(), bone->GetLocalPosition());
        const std::string_view name = bone->GetName();
        // Foot slot 1 is the right foot and slot 0 the left.
        if (name == "Bip01 R Foot")
            skeleton.SetFootBone(1, bone->GetIndex());
        else if (name == "Bip01 L Foot")
            skeleton.SetFootBone(0, bone->GetIndex());
    }
    skeleton.SetSourceName(path);
    skeleton.SetLowerBodyMask(skeleton.FindSplitBones());
    return 0;
}

bool MeshSerializer::LoadActionFromAse(ActionResource& resource, const std::string& skeletonName,
                                       const std::string& path) {
    // The skeleton may be null. The scan still runs, but it appends no track.
    Skeleton* skeleton = AcquireSkeleton(skeletonName);
    std::unique_ptr<AseScene> scene = LoadAseScene(path, 1.0f, true);
    if (!scene || !HoldsActionObjects(*scene, path)) {
        ReleaseSkeleton(skeleton);
        return false;
    }
    resource.SetLength(0.0f);
    // The hand flags are set by a Finger0 object and read by the later fingers of the same side,
    // so they are reset for each action. This relies on Finger0 coming before that side's other
    // fingers in scene order.
    leftHand_ = rightHand_ = false;
    std::vector<bool> driven(skeleton ? skeleton->GetBoneCount() : 0, false);
    for (const std::unique_ptr<AseObject>& entry : scene->objects) {
        if (!entry || !entry->name)
            continue;
        const AseObject& object = *entry;
        const std::string name = Unquote(object.name);
        // A hand in its reference pose keeps its fingers still: their tracks would only replay
        // the pose with the noise of the export.
        bool skip = false;
        // For example, "Bip01 L Finger0" tests the pose and is always skipped. "Bip01 L Finger01"
        // is skipped only if the left hand was flagged or it has no rotation keys. A name with
        // neither finger prefix is never skipped.
        for (auto [side, flag] : {std::pair{"L", &leftHand_}, std::pair{"R", &rightHand_}}) {
            const std::string finger = std::string("Bip01 ") + side + " Finger";
            if (name.find(finger) == std::string::npos)
                continue;
            if (name == finger + "0") {
                if (HandPoseMatches(object) >= kHandPoseMatches)
                    *flag = true;
                skip = true;
            } else {
                skip = *flag || !object.animation || object.animation->rotationKeys.empty();
            }
            // A name is checked against at most one side.
            break;
        }
        if (!skip && skeleton)
            AppendBoneTrack(resource, *skeleton, object, name, driven, true);
    }
    FreeAseScene(std::move(scene));
    ReleaseSkeleton(skeleton);
    // A file none of whose nodes is a bone of the skeleton is an action of another one: played,
    // it would hold every bone still in place of what the host asked for.
    if (resource.GetTrackCount() == 0) {
        LogError("action %s drives no bone of the skeleton %s: not read as an action",
                 path.c_str(), skeletonName.c_str());
        return false;
    }
    return true;
}

// Unlike LoadActionFromAse, this filters no fingers, passes no static bone, and returns true even
// when no track was added.
bool MeshSerializer::LoadSkinActionFromAse(ActionResource& resource, GeometrySkin& geometry,
                                           const std::string& path) {
    // The scene is loaded before the skeleton is acquired, so the early return needs no release.
    std::unique_ptr<AseScene> scene = LoadAseScene(path, 1.0f, true);
    if (!scene || !HoldsActionObjects(*scene, path))
        return false;
    Skeleton* skeleton =
        geometry.GetSkeleton() ? AcquireSkeleton(geometry.GetSkeleton()->GetName()) : nullptr;
    if (!skeleton) {
        LogTyped(LOG_ENGINE_INIT, "缺少骨骼信息");
        FreeAseScene(std::move(scene));
        return false;
    }
    std::vector<bool> driven(skeleton->GetBoneCount(), false);
    for (const std::unique_ptr<AseObject>& entry : scene->objects) {
        if (entry && entry->name)
            AppendBoneTrack(resource, *skeleton, *entry, Unquote(entry->name), driven, false);
    }
    FreeAseScene(std::move(scene));
    ReleaseSkeleton(skeleton);
    return true;
}

bool MeshSerializer::FillStripMesh(Mesh& mesh, const AseStripSet& set, const AseObject& object,
                                   const AseMaterials& materials) {
    // The material name is set only when materialRef is in range and the sub-material is found.
    // Otherwise the mesh keeps the name it had.
    if (object.materialRef >= 0 && std::size_t(object.materialRef) < materials.size())
        if (const AseMaterial* material =
                FindSubMaterial(materials[std::size_t(object.materialRef)].get(), set.subMaterial))
            mesh.SetMaterialName(material->name);
    // A skin is drawn through the skeleton's bind matrices, which are in the scene's space: its
    // vertices stay there whatever node the object hangs under.
    const bool toLocal =
        mesh.GetMeshType() != kSkinMeshType && (object.parent || object.animation);
    return BuildStripSetMesh(mesh, set, 0, object, toLocal);
}

std::uint32_t MeshSerializer::BuildStripMeshList(const AseObject& object,
                                                 const AseMaterials& materials,
                                                 std::vector<std::unique_ptr<Mesh>>& meshes,
                                                 bool asSkin) {
    // Makes one mesh per strip set, in set order. At the first failed fill it stops and drops that
    // mesh, so the count returned is also how many meshes were appended.
    std::uint32_t made = 0;
    if (!object.strips)
        return made;
    for (const std::unique_ptr<AseStripSet>& set : object.strips->sets) {
        std::unique_ptr<Mesh> mesh = asSkin ? std::make_unique<Skin>(nullptr, std::string())
                                            : std::make_unique<Mesh>(nullptr, true, true);
        if (!FillStripMesh(*mesh, *set, object, materials))
            break;
        meshes.push_back(std::move(mesh));
        ++made;
    }
    return made;
}

// The new meshes start at index first, and meshes[first + i] pairs with sets[i] because they are
// appended in set order. Without a skeleton the meshes are still built, but with no blend data.
std::uint32_t MeshSerializer::BuildClothSkinMeshes(const AseObject& object,
                                                   const AseMaterials& materials,
                                                   const std::string& skeletonName,
                                                   std::vector<std::unique_ptr<Mesh>>& meshes) {
    Skeleton* skeleton = AcquireSkeleton(skeletonName);
    const std::size_t first = meshes.size();
    const std::uint32_t made = BuildStripMeshList(object, materials, meshes, true);
    for (std::uint32_t i = 0; i < made && skeleton; ++i) {
        auto& skin = static_cast<Skin&>(*meshes[first + i]);
        const AseStripSet& set = *object.strips->sets[i];
        // A set without weights keeps its default blend records and gets no palette or batches.
        if (set.vertexWeights.empty())
            continue;
        FillBlendRecords(skin, set, *skeleton, false);
        skin.BuildPalette();
        skin.BuildBoneBatches();
    }
    ReleaseSkeleton(skeleton);
    return made;
}

// Atoi reads the digits after the 11-character prefix (quote plus "ClothMesh_"), and gives 0 when
// none follow.
std::uint32_t ClothIdOfName(const std::string& storedName) {
    // The stored name keeps its opening quote: "ClothMesh_12" gives 12.
    return storedName.size() > 10 ? static_cast<std::uint32_t>(std::atoi(storedName.c_str() + 11))
                                  : 0;
}

// An object with no name, or with no "ClothMesh_" in its name, gets id 0.
std::uint32_t AseClothId(const AseObject& object) {
    if (!object.name || object.name->find("ClothMesh_") == std::string::npos)
        return 0;
    return ClothIdOfName(*object.name);
}

bool MeshSerializer::BuildSkinMeshesFromAseObject(const AseObject& object,
                                                  const AseMaterials& materials,
                                                  GeometrySkin& geometry) {
    // Without a skeleton or strips, nothing is built and the call counts as success.
    Skeleton* skeleton =
        geometry.GetSkeleton() ? AcquireSkeleton(geometry.GetSkeleton()->GetName()) : nullptr;
    if (!skeleton || !object.strips) {
        ReleaseSkeleton(skeleton);
        return true;
    }
    bool built = true;
    for (const std::unique_ptr<AseStripSet>& set : object.strips->sets) {
        // Sets with no vertices or positions are skipped and add no mesh.
        if (set->vertexCount <= 0 || set->positions.empty())
            continue;
        auto* skin = static_cast<Skin*>(geometry.AddMesh());
        if (!FillStripMesh(*skin, *set, object, materials)) {
            built = false;
            break;
        }
        skin->SetSortKey(AseClothId(object));
        geometry.GetBounds().Merge(skin->GetBounds());
        const std::uint32_t n = skin->GetVertexCount();
        skin->GetBlendRecords().assign(n, SkinBlendRecord());
        VertexData* data = skin->GetVertexData();
        // The weight and index components are added before the weights are checked, so a skin
        // without weights still has them, unfilled.
        VertexComponentDataPool* weights = data->AddComponent(VF_BLEND_WEIGHTS, VET_FLOAT4, n);
        VertexComponentDataPool* indices = data->AddComponent(VF_BLEND_INDICES, VET_FLOAT4, n);
        if (set->vertexWeights.empty()) {
            LogTyped(LOG_ENGINE_INIT, "皮肤ASE文件没有顶点权值");
            // The continue also skips BuildBoneBatches for that skin.
            continue;
        }
        FillBlendRecords(*skin, *set, *skeleton, true);
        skin->BuildPalette();
        if (weights && indices && weights->GetData() && indices->GetData()) {
            float* w = weights->GetFloats();
            float* b = indices->GetFloats();
            const std::vector<SkinBlendRecord>& blend = skin->GetBlendRecords();
            // Each vertex gets four slots. Weights are copied as they are. An index is the bone's
            // slot in the skin's palette, not its skeleton index, and slots past count get 0. With
            // bones 7 and 12 at palette slots 0 and 1, the indices are 0, 1, 0, 0.
            for (std::uint32_t v = 0; v < n; ++v)
                for (std::int32_t k = 0; k < 4; ++k) {
                    w[4 * v + k] = blend[v].weights[k];
                    std::int32_t slot = 0;
                    if (k < blend[v].count) {
                        slot = skin->FindPaletteIndex(blend[v].bones[k]);
                        if (slot < 0) {
                            LogTyped(LOG_ENGINE_INIT, "newID==-1");
                            slot = 0;
                        }
                    }
                    b[4 * v + k] = static_cast<float>(slot);
                }
        }
        skin->BuildBoneBatches();
    }
    ReleaseSkeleton(skeleton);
    return built;
}

bool MeshSerializer::LoadSkinMeshesFromAse(GeometrySkin& geometry, const std::string& path) {
    std::unique_ptr<AseScene> scene = LoadAseScene(path, 1.0f, true);
    if (!scene) {
        LogTyped(LOG_ENGINE_INIT, "%s", ("读取ase文件失败，fn=" + path).c_str());
        return false;
    }
    bool built = true;
    // Once one object fails, the && skips building the remaining objects.
    for (const std::unique_ptr<AseObject>& object : scene->objects)
        built = built && BuildSkinMeshesFromAseObject(*object, scene->materials, geometry);
    FreeAseScene(std::move(scene));
    // An empty or unreadable scene gives no mesh: a skin of nothing is no skin.
    if (built && geometry.GetMeshCount() == 0) {
        Report("Error skin %s holds no mesh", path);
        return false;
    }
    // Sorting runs once, after every object's meshes have been added.
    geometry.SortMeshes();
    return built;
}

bool MeshSerializer::LoadSkinFromText(GeometrySkin& geometry, const SkinDescription& description) {
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    Skeleton* skeleton = skeletons ? skeletons->GetOrLoad(description.skeletonFile) : nullptr;
    if (!skeleton) {
        Report("Error 读取骨骼文件失败:%s", description.skeletonFile);
        return false;
    }
    // The skeleton is set before the meshes load, because BuildSkinMeshesFromAseObject acquires it
    // through geometry.GetSkeleton().
    geometry.SetSkeleton(skeleton);
    if (!LoadSkinMeshesFromAse(geometry, description.meshFile)) {
        LogTyped(LOG_ENGINE_INIT, "无法调入Skin %s", description.meshFile.c_str());
        return false;
    }
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // Animations are added when no config manager is registered or when the switch is 0.
    if (!config || config->GetValue(kSkipSkinAnimationsSwitch) == 0)
        for (const auto& [name, file] : description.animations) geometry.AddAnimation(name, file);
    geometry.UpdateBounds();
    return true;
}

}  // namespace Zel
