/*
 * Loads a skinned model and keeps its skeleton and animations. LoadImpl checks two config
 * switches, picks the reader by kind, and restores any load path it changed. Animations are kept
 * three ways: records_ in order with name and path, nameMap_ by name and pathMap_ by file. Each
 * action is made once per path, pathMap_ holds the geometry's one reference, and names under the
 * same path share it. Name lookups fall back to the shared set the action manager keys by this
 * skeleton, so UnloadImpl gives that set back before letting go of the skeleton.
 */
#include "Entity/Geometry/GeometrySkin.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "Core/ChunkStream.h"
#include "Core/DebugHelperImpl.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelFileStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/IOSkinBin.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/ModelDescriptionParser.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/SkinDescription.h"
#include "Entity/Geometry/StreamHolder.h"

namespace Zel {

namespace {

// Linear search; with duplicate keys the earliest entry wins.
Action* Find(const std::vector<std::pair<std::string, Action*>>& map, const std::string& key) {
    for (const auto& [name, action] : map)
        if (name == key)
            return action;
    return nullptr;
}

}  // namespace

GeometrySkin::GeometrySkin(CResourceManager* manager, std::string_view name, std::string_view group,
                           std::uint32_t handle)
    : Geometry(manager, name, group, handle) {}

GeometrySkin::~GeometrySkin() {
    GeometrySkin::UnloadImpl();
}

std::unique_ptr<Mesh> GeometrySkin::CreateMesh(const std::string& name) {
    return std::make_unique<Skin>(this, name);
}

std::uint32_t GeometrySkin::CalculateSize() {
    // Summed in 64 bits, clamped to 32 bits, and stored in the size field as well as returned.
    std::uint64_t size = Geometry::CalculateSize();
    if (skeleton_)
        size += skeleton_->GetSize();
    for (const AnimationRecord& record : records_)
        if (record.action)
            size += record.action->GetSize();
    const auto stored = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    SetSizeField(stored);
    return stored;
}

void GeometrySkin::SetSkeleton(Skeleton* skeleton) {
    Skeleton* previous = skeleton_;
    skeleton_ = skeleton;
    // Setting the same skeleton again releases nothing. The new one is taken over without adding a
    // reference, and without a skeleton manager the old one is just dropped.
    if (previous && previous != skeleton)
        if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
            skeletons->ReleaseShared(previous);
}

void GeometrySkin::AddAction(Action* action, const std::string& path) {
    if (!action)
        return;
    // pathMap_ keeps this one reference; the nameMap_ and records_ entries share it, and
    // UnloadImpl drops it once per path entry.
    action->AddRef();
    pathMap_.emplace_back(path, action);
    nameMap_.emplace_back(action->GetName(), action);
    records_.push_back({action->GetName(), path, action});
}

void GeometrySkin::AddAnimation(const std::string& name, const std::string& path) {
    // A name already in the name map, or in the skeleton's shared set, is left as it is.
    if (GetAnimationByName(name))
        return;
    // There is one action per path, so a second name for the same file reuses it: "run" and
    // "sprint" on one file give one action, one path entry and two name entries.
    Action* action = Find(pathMap_, path);
    if (!action) {
        ActionManager* actions = Globals::Find(&Globals::GetActionManager);
        Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
        MeshSerializer* serializer = Globals::Find(&Globals::GetMeshSerializer);
        // Nothing is recorded without the action manager, the factory, the serializer and a
        // skeleton.
        if (!actions || !factory || !serializer || !skeleton_)
            return;
        auto* resource = static_cast<ActionResource*>(actions->GetByName(path));
        // Remembered so that a failed read removes only a resource this call created.
        const bool created = resource == nullptr;
        if (created)
            resource = static_cast<ActionResource*>(actions->Create(path));
        if (!resource)
            return;
        if (!resource->IsLoaded()) {
            if (!serializer->LoadSkinActionFromAse(*resource, *this, path)) {
                // Nothing is entered for a file that does not read: the name stays free, and a
                // later call reads the file afresh.
                LogTyped(LOG_ENGINE_INIT, "GeometrySkin::AddAnimation: %s does not read as an action",
                         path.c_str());
                if (created)
                    actions->Remove(resource);
                return;
            }
            // A freshly read resource is registered under the skeleton's name and marked loaded
            // and succeeded, so other callers of the path find it already read.
            actions->ReplaceSharedAction(*resource, skeleton_->GetName());
            resource->SetLoaded(true);
            resource->SetLoadSucceeded(true);
        } else if (!resource->IsLoadSucceeded()) {
            LogTyped(LOG_ENGINE_INIT, "GeometrySkin::AddAnimation: %s did not read as an action",
                     path.c_str());
            return;
        }
        action = factory->Acquire();
        if (!action)
            return;
        action->SetName(name);
        SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
        // The action binds its resource and a skeleton acquired by name from the manager, or no
        // skeleton when there is no manager.
        action->Bind(resource, skeletons ? static_cast<Skeleton*>(
                                               skeletons->AcquireByName(skeleton_->GetName()))
                                         : nullptr);
        action->AddRef();
        pathMap_.emplace_back(path, action);
    }
    nameMap_.emplace_back(name, action);
    records_.push_back({name, path, action});
}

Action* GeometrySkin::GetAnimationByIndex(std::uint32_t i) const {
    if (i < records_.size())
        return records_[i].action;
    if (i < pathMap_.size())
        return pathMap_[i].second;
    return nullptr;
}

Action* GeometrySkin::GetAnimationName(std::uint32_t i, std::string& out) const {
    if (i >= nameMap_.size())
        return nullptr;
    out = nameMap_[i].first;
    return nameMap_[i].second;
}

Action* GeometrySkin::GetAnimationByName(const std::string& name) const {
    // The geometry's own names come first, then the shared set keyed by the skeleton.
    if (Action* action = Find(nameMap_, name))
        return action;
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    return actions && skeleton_
               ? actions->GetSharedActionByName(ActionManager::SetIdOf(skeleton_), name)
               : nullptr;
}

bool GeometrySkin::HasSharedAction(const std::string& name) const {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    return actions && skeleton_ &&
           actions->HasSharedAction(ActionManager::SetIdOf(skeleton_), name);
}

bool GeometrySkin::AddSharedAction(const std::string& name) {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    return actions && skeleton_ &&
           actions->AddSharedAction(ActionManager::SetIdOf(skeleton_), name, skeleton_);
}

bool GeometrySkin::LoadSharedActions(const std::string& setName, const std::string& listFile) {
    // Empty names fail before anything loads; the set name is stored, lower-cased, only after the
    // load succeeded.
    if (setName.empty() || listFile.empty())
        return false;
    if (!AddSharedAction(listFile))
        return false;
    sharedSetName_ = LowerAscii(setName);
    return true;
}

void GeometrySkin::UnloadSharedActions() {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    if (actions && skeleton_)
        actions->ReleaseSharedSet(ActionManager::SetIdOf(skeleton_));
}

bool GeometrySkin::LoadBinarySkin() {
    return ReadChunkFile(GetLoadPath(), [this](IZelStream* stream) {
        // The reader gets the load path's directory to resolve files named relative to it.
        return IOGeometrySkinBin::Read(*this, stream, GetDirectory(GetLoadPath()));
    });
}

bool GeometrySkin::LoadImpl() {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // Switch 53 reports success with nothing loaded; a blocked path does the same after logging.
    if (config && config->GetValue(kSkipCreateSwitch) != 0)
        return true;
    if (config && config->IsPathBlocked(1, GetLoadPath().c_str())) {
        LogTyped(LOG_ENGINE_INIT, "文件%s 被屏蔽", GetLoadPath().c_str());
        return true;
    }
    // Kept so it can be restored at the end, since the default-model switch replaces the load
    // path.
    const std::string saved = GetLoadPath();
    // The default character is named from the data root, wherever the host works.
    std::optional<CurrentDirectoryScope> dataRoot;
    if (config && config->GetValue(kDefaultModelSwitch) != 0) {
        SetLoadPath(kDefaultModelPath);
        // dataRoot stays engaged until the function returns, covering every read below.
        dataRoot.emplace();
    }
    const std::string path = GetLoadPath();
    const auto binary = [this] { return LoadBinarySkin(); };
    const auto binaryV2 = [this] { return LoadBinaryV2(); };

    bool ok = false;
    const std::uint32_t kind = GetGeometryKindByName(path);
    if (kind == GEOMETRY_KIND_CH2) {
        ok = TryRoad(binaryV2);
    } else if (kind == GEOMETRY_KIND_CH3) {
        ok = TryRoad(binary);
    } else if (kind == GEOMETRY_KIND_AC3) {
        // ".ac3" paths are never loaded as skins.
        ok = false;
    } else {
        // Only a ".ch3" sibling holds the model: a ".ch2" brings its material libraries alone, and
        // taken in the description's place it would make an empty model reported as loaded.
        if (config && config->PreferBinaryFiles()) {
            // The sibling is tried under the changed path, which is put back right after, so the
            // description below reads the original.
            SetLoadPath(ReplaceExtension(path, ".ch3"));
            ok = TryRoad(binary);
            SetLoadPath(path);
        }
        if (!ok) {
            SkinDescription description;
            MeshSerializer* serializer = Globals::Find(&Globals::GetMeshSerializer);
            // The serializer is needed only after the description has parsed; a missing serializer
            // fails the load.
            ok = ParseSkinDescription(path, description) && serializer &&
                 TryRoad([&] { return serializer->LoadSkinFromText(*this, description); });
            // Material files are kept only from a description that loaded.
            if (ok)
                materialFiles_.insert(materialFiles_.end(), description.materialFiles.begin(),
                                      description.materialFiles.end());
        }
    }
    // Restores the caller's path even when the default model replaced it.
    SetLoadPath(saved);
    return ok;
}

void GeometrySkin::UnloadImpl() {
    // Shared actions go first because they are found through skeleton_, which the next line
    // clears.
    UnloadSharedActions();
    SetSkeleton(nullptr);
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    // Only path entries are released; name entries and records point at the same actions and are
    // simply cleared.
    for (auto& [path, action] : pathMap_) {
        // The geometry's own reference was the last but the factory's: the action goes back.
        if (action->DecRef() <= 1 && factory)
            factory->Release(action);
    }
    records_.clear();
    pathMap_.clear();
    nameMap_.clear();
    sharedSetName_.clear();
    Geometry::UnloadImpl();
}

void GeometrySkin::LogResourceName() {
    LogTyped(LOG_ENGINE_INIT, "读取GeomSkin : %s", GetLoadPath().c_str());
}

void GeometrySkin::LogLoadResult(bool ok) {
    if (!ok)
        LogTyped(LOG_ENGINE_INIT, "读取GeometrySkin失败");
    else
        LogTyped(LOG_ENGINE_INIT, "%s 占用内存 %d KB", GetLoadPath().c_str(),
                 static_cast<int>(CalculateSize() / 1024));
}

}  // namespace Zel
