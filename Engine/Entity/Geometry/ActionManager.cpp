/*
 * Loads action resources and hands out pooled Action objects bound to skeletons, in two ways:
 * per-skeleton action trees read from a list file, and shared sets keyed by a 64-bit id. Files go
 * through a map of readers keyed by lowercase extension. A tree item's file is read on its first
 * use; its root scaling is then worked out and its constant bind-pose tracks are flagged. TreeUse
 * counts the calls under way that hold trees, so a reentrant call from a listener cannot drop
 * them. Actions of dropped trees or sets that are still referenced wait in orphans_ until only
 * that reference is left.
 */
#include "Entity/Geometry/ActionManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

#include "Core/DebugHelperImpl.h"
#include "Core/EnginePaths.h"
#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelStdFileStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Core/TiXmlDocument.h"
#include "Core/XmlElements.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionOwner.h"
#include "Entity/Geometry/ActionRegistry.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/ActionTreeNode.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/StreamHolder.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

// Per-component tolerance for both bind-pose positions and quaternion components; a base position
// 0.0005 away from the bone's translation still counts as the same place.
constexpr float kBindTolerance = 0.001f;

// Takes the text after the last dot and lowercases it; with no dot the key is empty. For example
// "Walk.AC6" gives "ac6".
std::string LowerExtension(std::string_view path) {
    const std::size_t dot = path.find_last_of('.');
    std::string extension(dot == std::string_view::npos ? std::string_view()
                                                        : path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Reads the whole compressed file and builds the resource's tracks from it.
bool ReadCompressedFile(ActionResource& resource, const std::string& path) {
    IZelStdFileStream file(path);
    if (!file.IsOpen()) {
        LogError("ActionManager: cannot open the action file %s", path.c_str());
        return false;
    }
    // The buffer covers the whole file. An empty file skips the read and hands an empty buffer to
    // ReadCompressed, whose answer decides. A short read answers false without a log line.
    std::vector<std::uint8_t> bytes(file.GetSize());
    if (!bytes.empty() && file.Read(bytes.data(), file.GetSize()) != file.GetSize())
        return false;
    return resource.ReadCompressed(bytes.data(), bytes.size());
}

// A null skeleton gives an empty string, so the error formats never receive a null pointer for %s.
const char* NameOf(const Skeleton* skeleton) {
    return skeleton ? skeleton->GetName().c_str() : "";
}

// Scales q to unit length in place. A zero quaternion is left as it is, so there is no division by
// zero.
void Normalise(float* q) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0f)
        for (int k = 0; k < 4; ++k) q[k] /= length;
}

// Two rotations agree when q1 + q2 or q1 - q2 vanishes (q and -q are one rotation).
bool SameRotation(const float* a, const float* b) {
    // A test holds only when all four components pass it. For example (0,0,0,1) and (0,0,0,-1)
    // fail the difference test but pass the sum test.
    bool sum = true, difference = true;
    for (int k = 0; k < 4; ++k) {
        sum = sum && std::fabs(a[k] + b[k]) <= kBindTolerance;
        difference = difference && std::fabs(a[k] - b[k]) <= kBindTolerance;
    }
    return sum || difference;
}

}  // namespace

ActionManager::ActionManager() {
    RegisterType("ActionResource");
    // The reader is stored under "ac6". SetReader and path lookups both go through LowerExtension,
    // so they build the same key.
    SetReader("ac6", ReadCompressedFile);
}

ActionManager::~ActionManager() {
    sets_.clear();
    treeMap_.clear();
    trees_.clear();
}

// The source argument is ignored; each new resource gets the manager's next handle.
CResource* ActionManager::CreateImpl(std::string_view name, std::string_view) {
    return new ActionResource(this, name, GetTypeName(), NextHandle());
}

void ActionManager::SetReader(const std::string& extension, Reader reader) {
    // A dot is prepended so callers may pass the extension with or without one: "AC6" becomes
    // ".AC6" and then "ac6", and ".at3" becomes "..at3" and then "at3".
    const std::string key = LowerExtension("." + extension);
    // An empty std::function erases the key instead of storing a reader that cannot be called.
    if (reader)
        readers_[key] = std::move(reader);
    else
        readers_.erase(key);
}

bool ActionManager::ReadActionFile(ActionResource& resource, const std::string& path) {
    // The lock spans both the lookup and the reader's work, so reads are serialised with other
    // work done under the manager's lock. Leave is reached on every path that returns normally.
    locksection& lock = GetManagerLock();
    lock.Enter();
    const auto reader = readers_.find(LowerExtension(path));
    bool ok = false;
    if (reader == readers_.end())
        LogError("ActionManager: no reader for the action file %s", path.c_str());
    else
        ok = reader->second(resource, path);
    lock.Leave();
    return ok;
}

bool ActionManager::HasReader(const std::string& path) const {
    return readers_.count(LowerExtension(path)) != 0;
}

bool ActionManager::LoadLibraryAction(Action& action, Skeleton* skeleton, const std::string& name) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    // Each service is checked for null, and any missing one makes the call answer false before a
    // file is touched.
    if (!skeleton || !skeletons || !config || config->NoActionLoad() ||
        !config->PreferBinaryFiles())
        return false;
    // The library path is derived from the name, while the resource stays keyed by the plain name.
    const std::string library = ReplaceExtension(name, ".at3");
    if (!FileExists(library))
        return false;
    auto* resource = static_cast<ActionResource*>(Create(name));
    if (!resource)
        return false;
    if (!resource->IsLoaded()) {
        StreamHolder stream(OpenMemoryStream(library));
        if (!stream)
            return false;
        // This reference is acquired for the resource; the action gets a separate one below.
        resource->BindSkeleton(
            static_cast<Skeleton*>(skeletons->AcquireByName(skeleton->GetName())));
        locksection& lock = GetManagerLock();
        lock.Enter();
        resource->Load(library, stream.get());
        lock.Leave();
    }
    if (!resource->IsLoadSucceeded()) {
        // The other roads may still read the action under this name.
        resource->Unload();
        return false;
    }
    // Bind takes over this fresh reference, so the action owns its skeleton independently of the
    // resource.
    action.Bind(resource, static_cast<Skeleton*>(skeletons->AcquireByName(skeleton->GetName())));
    return true;
}

bool ActionManager::LoadActionResource(Action& action, std::string_view skeletonName,
                                       std::string_view resourceName) {
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    // GetOrLoad gives this call a reference. It is released only after the overload has acquired
    // the action's own, so the skeleton stays alive in between.
    Skeleton* skeleton = skeletons ? skeletons->GetOrLoad(skeletonName) : nullptr;
    if (!skeleton) {
        LogError("ActionManager: no skeleton %.*s for the action %.*s",
                 static_cast<int>(skeletonName.size()), skeletonName.data(),
                 static_cast<int>(resourceName.size()), resourceName.data());
        return false;
    }
    const bool ok = LoadActionResource(action, skeleton, resourceName);
    skeletons->ReleaseShared(skeleton);
    return ok;
}

bool ActionManager::LoadActionResource(Action& action, Skeleton* skeleton,
                                       std::string_view resourceName) {
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    if (!skeleton || !skeletons)
        return false;
    // Each call adds a reference by name. It is called once for the resource's binding and once
    // for the action, so each of them owns one.
    const auto acquire = [&] {
        return static_cast<Skeleton*>(skeletons->AcquireByName(skeleton->GetName()));
    };
    auto* resource = static_cast<ActionResource*>(Create(resourceName));
    // A resource that is already loaded is not read again and is only bound to the action.
    if (resource && !resource->IsLoaded()) {
        // The read needs the skeleton's bones, so the skeleton is bound first.
        resource->BindSkeleton(acquire());
        resource->Load(std::string(resourceName));
    }
    if (!resource || !resource->IsLoadSucceeded()) {
        LogError("ActionManager: the action file %.*s could not be read",
                 static_cast<int>(resourceName.size()), resourceName.data());
        // The failed resource is taken out of this manager before the false answer, leaving the
        // action unbound.
        if (resource)
            Remove(resource);
        return false;
    }
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // With no action load on and a bone-less skeleton, the action is bound without a skeleton;
    // otherwise it gets a fresh reference.
    if (skeleton->GetBoneCount() == 0 && config && config->NoActionLoad())
        action.Bind(resource, nullptr);
    else
        action.Bind(resource, acquire());
    return true;
}

void ActionManager::ReplaceSharedAction(ActionResource& resource, std::string_view skeletonName) {
    resource.ReplaceSkeleton(skeletonName);
}

void ActionManager::ReleaseOrphans() {
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    if (!factory)
        return;
    // Each orphan holds one reference from its dropped tree or set, so a count of exactly 1 means
    // no player holds it any more. It goes back to the factory and leaves the list; the others
    // wait for a later sweep. Without a factory nothing is released.
    std::erase_if(orphans_, [factory](Action* action) {
        if (action->GetRefCount() != 1)
            return false;
        factory->Release(action);
        return true;
    });
}

bool ActionManager::RefusedWhileTreesInUse(const char* call) const {
    // A nonzero count means a call further up the stack, reached through a listener, is holding a
    // tree or an item.
    if (treeUses_ == 0)
        return false;
    LogWarning("%s refused: called while the action trees are in use, the trees stay as they are",
               call);
    return true;
}

bool ActionManager::ReleaseActionTrees() {
    if (RefusedWhileTreesInUse("ReleaseActionTrees"))
        return false;
    // Counted as in use from here on, so listeners told while the trees go are refused.
    const TreeUse use(*this);
    // Actions still played keep their trees' references until their players let go.
    ReleaseOrphans();
    // Each tree hands the actions it holds into orphans_ before it is deleted.
    for (const std::unique_ptr<ActionTreeNode>& tree : trees_) tree->TakeHeldActions(orphans_);
    treeMap_.clear();
    // The trees leave the list before they go: the listeners their actions and skeletons tell
    // on the way find none.
    std::vector<std::unique_ptr<ActionTreeNode>> going = std::move(trees_);
    trees_.clear();
    // The trees are deleted only now, while trees_ is already empty.
    going.clear();
    // Only the resources nobody uses go; actions still playing keep theirs.
    Collect();
    Purge();
    return true;
}

bool ActionManager::LoadActionTree(const std::string& listFile) {
    if (RefusedWhileTreesInUse("OpenActionLib"))
        return false;
    // The list is read before the trees go: a list that cannot be read leaves the host's trees.
    TiXmlDocument document;
    // The document is local, so an unreadable list returns before any tree is touched.
    const XmlNode* root = ActionTreeNode::OpenDance(document, listFile);
    if (!root) {
        LogError("OpenActionLib: the action list %s could not be read, the trees stay",
                 listFile.c_str());
        return false;
    }
    if (!ReleaseActionTrees())
        return false;
    const TreeUse use(*this);
    // Each XMLNode child names one tree file. A missing file attribute is read as an empty name,
    // and a tree that fails to read is dropped silently.
    for (const XmlNode* node = XmlChildElementByName(root, "XMLNode"); node;
         node = XmlNextElementByName(node, "XMLNode")) {
        const char* file = XmlAttributeValue(node, "file");
        auto tree = std::make_unique<ActionTreeNode>();
        if (!tree->Read(file ? file : ""))
            continue;
        // The first tree for a skeleton wins; a later one is freed by the unique_ptr on continue.
        // A tree without a skeleton stays in trees_ but is never reachable through treeMap_.
        if (tree->GetSkeleton()) {
            if (treeMap_.count(tree->GetSkeleton()))
                continue;
            treeMap_[tree->GetSkeleton()] = tree.get();
        }
        trees_.push_back(std::move(tree));
    }
    // Includes are resolved after every tree is read, so a tree may include one listed after it.
    // The first tree whose file name matches is linked; an include that names no listed tree stays
    // unlinked.
    for (const std::unique_ptr<ActionTreeNode>& tree : trees_) {
        if (tree->GetIncludeName().empty() || tree->GetIncluded())
            continue;
        for (const std::unique_ptr<ActionTreeNode>& other : trees_) {
            if (other->GetFileName() == tree->GetIncludeName()) {
                tree->SetIncluded(other.get());
                break;
            }
        }
    }
    return true;
}

ActionTreeNode* ActionManager::GetActionTree(const Skeleton* skeleton) const {
    const auto it = treeMap_.find(skeleton);
    return it == treeMap_.end() ? nullptr : it->second;
}

void ActionManager::WorkOutScaling(ActionTreeNode& tree, std::string_view id, ActionOwner& owner,
                                   Action& action) {
    // The column is 0 for figure byte 0 and 1 for any other. For example, a new-figure tree with
    // an owner that is not a new actor and figure 2 scales height by kNewFigureHeight[1],
    // 1.0306413. When no case applies, the default is no scaling and a factor of 1.
    const int column = owner.GetFigure() != 0 ? 1 : 0;
    Action::RootScaling scaling;
    if (tree.IsNewFigure() && !owner.IsNewActor()) {
        scaling.height = true;
        scaling.factor = kNewFigureHeight[column];
    } else if (tree.IsNewFigure()) {
        scaling.planar = scaling.height = true;
        scaling.factor = kNewActorNewFigureHeight[column];
    } else if (owner.IsNewActor()) {
        SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
        // DefaultFigFile returns a reference, which is released once the comparison is done.
        Skeleton* figure = skeletons ? skeletons->DefaultFigFile(column != 0) : nullptr;
        ActionTreeNode* base = GetActionTree(figure);
        const ActionTreeNode::Item* mine = tree.FindOwnItem(id);
        const ActionTreeNode::Item* theirs = base ? base->FindOwnItem(id) : nullptr;
        // Only items that read the very same file as the default figure's tree get the height
        // factor.
        if (mine && theirs && mine->file == theirs->file) {
            scaling.height = true;
            scaling.factor = kNewActorOldFigureHeight[column];
        }
        if (figure)
            skeletons->ReleaseShared(figure);
    }
    action.SetRootScaling(scaling);
}

void ActionManager::MarkBindPoseTracks(ActionResource& resource, const Skeleton& skeleton) {
    for (std::uint32_t i = 0; i < resource.GetTrackCount(); ++i) {
        AnimationTrack* track = resource.GetTrack(i);
        const std::int32_t id = resource.GetBoneId(i);
        // A negative bone id or an unknown bone skips the track.
        const Bone* bone = id < 0 ? nullptr : skeleton.GetBone(static_cast<std::uint32_t>(id));
        if (!track || !bone || !track->IsConstant())
            continue;
        float scale[3], rotation[4], translation[3];
        // Scale is decomposed but never compared; only translation and rotation decide.
        Matrix4::Decompose(bone->GetParentRelativeMatrix(), scale, rotation, translation);
        float own[4];
        // The rotation is copied so that normalising it leaves the track's own data unchanged.
        std::memcpy(own, track->GetBaseRotation(), sizeof own);
        Normalise(own);
        Normalise(rotation);
        bool samePlace = true;
        for (int k = 0; k < 3; ++k)
            samePlace = samePlace &&
                        std::fabs(track->GetBasePosition()[k] - translation[k]) <= kBindTolerance;
        if (samePlace && SameRotation(own, rotation))
            track->SetFlags(track->GetFlags() | AnimationTrack::kKeepsRotation);
    }
}

int ActionManager::GetTreeItemAction(ActionOwner& owner, std::string_view id, Action** out) {
    // The use spans the whole call, including the read. A listener may read another item
    // meanwhile, but it cannot drop the trees or give back an action.
    const TreeUse use(*this);
    // treeMap_ holds only trees with a skeleton, so when an item is found the skeleton is
    // non-null, which the later dereference relies on.
    Skeleton* skeleton = owner.GetSkeleton();
    ActionTreeNode* tree = GetActionTree(skeleton);
    ActionTreeNode::Item* item = tree ? tree->FindItem(id) : nullptr;
    if (!item)
        return 0;
    if (!item->action) {
        Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
        Action* action = factory ? factory->Acquire() : nullptr;
        if (!action)
            return 0;
        WorkOutScaling(*tree, id, owner, *action);
        // The resource is named after the file actually read, so a substituted file never
        // stands in for the item's own file elsewhere.
        std::string file = item->file;
        // A substitute is sought only when this manager has no resource of the item's file,
        // switches 49 and kNoSubstituteSwitch are off and kSubstituteTankIdleSwitch is on.
        if (!GetByName(file) && !IsGlobalSwitchOn(49) && !IsGlobalSwitchOn(kNoSubstituteSwitch) &&
            IsGlobalSwitchOn(kSubstituteTankIdleSwitch)) {
            std::set<const ActionTreeNode*> visited;
            // visited stops include cycles: if A includes B and B includes A, the walk ends after
            // B.
            for (ActionTreeNode* t = tree; t && visited.insert(t).second; t = t->GetIncluded()) {
                if (const ActionTreeNode::Item* tank = t->FindOwnItem(GetDefaultActionName())) {
                    file = tank->file;
                    break;
                }
            }
        }
        action->SetName(item->file);
        if (!LoadActionResource(*action, skeleton, file)) {
            if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
                reporter->Error("读取人物动作文件失败! %s,所属骨骼:name = %s,address=%p",
                                file.c_str(), NameOf(skeleton), static_cast<void*>(skeleton));
            // factory is non-null here, because the action came from it.
            factory->Release(action);
            return 0;
        }
        // GetResource is non-null here, because the load succeeded and bound a resource.
        MarkBindPoseTracks(*action->GetResource(), *skeleton);
        // A listener told during the read may have loaded the item itself: the first action
        // made stays the item's, the other goes back.
        if (item->action)
            factory->Release(action);
        else
            item->action = action;
    }
    // On a 0 answer, out is left untouched.
    if (out)
        *out = item->action;
    return 1;
}

// No TreeUse is taken and nothing is read; an item not yet loaded answers null.
Action* ActionManager::FindTreeItemAction(std::string_view id, ActionOwner& owner) {
    ActionTreeNode* tree = GetActionTree(owner.GetSkeleton());
    ActionTreeNode::Item* item = tree ? tree->FindItem(id) : nullptr;
    return item ? item->action : nullptr;
}

Action* ActionManager::GetTreeItemActionAt(const Skeleton* skeleton, std::uint32_t n) {
    ActionTreeNode* tree = GetActionTree(skeleton);
    ActionTreeNode::Item* item = tree ? tree->GetItemAt(n) : nullptr;
    return item ? item->action : nullptr;
}

bool ActionManager::ReleaseTreeAction(ActionOwner& owner, std::string_view id) {
    if (RefusedWhileTreesInUse("ReleaseTreeAction"))
        return false;
    const TreeUse use(*this);
    ActionTreeNode* tree = GetActionTree(owner.GetSkeleton());
    ActionTreeNode::Item* item = tree ? tree->FindItem(id) : nullptr;
    // ReleaseItemAction decides whether the item's action goes; without the item the answer is
    // false.
    return item && ActionTreeNode::ReleaseItemAction(*item);
}

// Looks the set up without creating it, unlike the operator[] used by the adders.
ActionRegistry* ActionManager::FindSet(std::uint64_t set) const {
    const auto it = sets_.find(set);
    return it == sets_.end() ? nullptr : it->second.get();
}

bool ActionManager::AddSharedAction(std::uint64_t set, const std::string& name,
                                    Skeleton* skeleton) {
    // operator[] inserts an empty slot, so the set exists even when the add that follows fails.
    std::unique_ptr<ActionRegistry>& registry = sets_[set];
    if (!registry)
        registry = std::make_unique<ActionRegistry>();
    // A name already in the set answers true without any read.
    if (registry->Find(name))
        return true;
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    Action* action = factory ? factory->Acquire() : nullptr;
    if (!action)
        return false;
    action->SetName(name);
    // With binary files preferred the action library (".at3") of the name is read first.
    if (!LoadLibraryAction(*action, skeleton, name) &&
        !LoadActionResource(*action, skeleton, name)) {
        if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
            reporter->Error("读取动作文件失败! %s,所属骨骼:name = %s,address=%p", name.c_str(),
                            NameOf(skeleton), static_cast<void*>(skeleton));
        factory->Release(action);
        return false;
    }
    // A listener told during the read may have added the name itself, even dropped the set:
    // the set is looked up again, and an action already registered under the name stays.
    std::unique_ptr<ActionRegistry>& current = sets_[set];
    if (!current)
        current = std::make_unique<ActionRegistry>();
    if (current->Find(name)) {
        factory->Release(action);
        return true;
    }
    // When registration is refused, the freshly read action goes straight back to the factory.
    if (!current->Register(name, action, skeleton)) {
        factory->Release(action);
        return false;
    }
    return true;
}

void ActionManager::AddToSharedSet(std::uint64_t set, const std::vector<std::string>& names) {
    std::unique_ptr<ActionRegistry>& registry = sets_[set];
    if (!registry)
        registry = std::make_unique<ActionRegistry>();
    // The set is created first if needed, as in AddSharedAction.
    registry->AddNames(names);
}

Action* ActionManager::GetSharedActionByName(std::uint64_t set, std::string_view name) const {
    const ActionRegistry* registry = FindSet(set);
    return registry ? registry->Find(name) : nullptr;
}

Action* ActionManager::GetSharedActionByIndex(std::uint64_t set, std::uint32_t n) const {
    const ActionRegistry* registry = FindSet(set);
    return registry ? registry->GetAt(n) : nullptr;
}

bool ActionManager::HasSharedAction(std::uint64_t set, std::string_view name) const {
    const ActionRegistry* registry = FindSet(set);
    return registry && registry->Contains(name);
}

std::uint32_t ActionManager::GetSharedSetCount(std::uint64_t set) const {
    const ActionRegistry* registry = FindSet(set);
    return registry ? registry->GetCount() : 0;
}

bool ActionManager::ReleaseSharedSet(std::uint64_t set) {
    ActionRegistry* registry = FindSet(set);
    if (!registry)
        return false;
    // The set itself stays; the sweep that follows catches orphans freed meanwhile.
    registry->ReleaseUnreferenced();
    ReleaseOrphans();
    return true;
}

bool ActionManager::UnloadActionLib(std::uint64_t set) {
    const auto it = sets_.find(set);
    if (it == sets_.end())
        return false;
    // Held actions are reported before anything goes. The unreferenced ones are given back, and
    // the rest move to orphans_ before the erase, so deleting the set never frees an action still
    // being played.
    it->second->CheckReferences(nullptr);
    it->second->ReleaseUnreferenced();
    it->second->TakeHeldActions(orphans_);
    sets_.erase(it);
    ReleaseOrphans();
    return true;
}

}  // namespace Zel
