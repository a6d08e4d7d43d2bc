/*
 * Wraps engine bones and skeletons as host interfaces, and serves the shared action sets keyed by
 * a skinned model's skeleton. The bone and skeleton wrappers forward each query to the bound
 * object and turn a missing binding into null, 0 or -1. Every bone they hand back goes through
 * BoneInterface, so a null bone stays null. Each synchronous shared-action call takes the host
 * call lock, then resolves the model's skeleton and the global action manager through SharedSetOf,
 * and keys the set by SetIdOf of that skeleton. AddActionAsyn takes no lock: it fills a request
 * record and queues a load task on loading thread 0. The binders check the carrier's dynamic type
 * before binding a wrapper.
 */
#include "Host/SkeletonWrappers.h"

#include <cstring>

#include "Core/Globals.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Host/ActionTasks.h"
#include "Host/HostMainLock.h"
#include "Interface/IAction.h"
#include "Interface/ISkeletonModel.h"

namespace Zel {

ZelI::IBone* BoneInterface(Bone* bone) {
    return bone ? bone->HandOutInterface() : nullptr;
}

ZelI::IBone* IBoneImplRC::GetParent() {
    // A bone with no parent, or an unbound wrapper, answers null.
    return Bound() ? BoneInterface(Bound()->GetParent()) : nullptr;
}

ZelI::IBone* IBoneImplRC::GetChild(std::uint32_t index) {
    return Bound() ? BoneInterface(Bound()->GetChild(index)) : nullptr;
}

ZelI::IBone* ISkeletonImplRC::GetRootBone() {
    return Bound() ? BoneInterface(Bound()->GetRootBone()) : nullptr;
}

ZelI::IBone* ISkeletonImplRC::FindBone(const char* name) {
    // A null name is refused here, so FindBoneByName is never given one.
    if (!Bound() || !name)
        return nullptr;
    return BoneInterface(Bound()->FindBoneByName(name));
}

ZelI::IBone* ISkeletonImplRC::GetBone(std::uint32_t index) {
    return Bound() ? BoneInterface(Bound()->GetBone(index)) : nullptr;
}

namespace {

// The action manager and the set key of the model's skeleton; false when either is missing.
// The callers hold the main lock: a loading step may be adding to the sets or reading actions.
bool SharedSetOf(ZelI::ISkeletonModel* model, ActionManager*& actions, Skeleton*& skeleton) {
    // Both out parameters are always written, even when the answer is false. A null unwrap leaves
    // skeleton null, so the call reaches no set.
    auto* skinned = UnwrapInterface<SkeletonModel>(model);
    skeleton = skinned ? skinned->GetSkeleton() : nullptr;
    actions = Globals::Find(&Globals::GetActionManager);
    return skeleton && actions;
}

ZelI::IAction* ActionInterface(Action* action) {
    return action ? action->HandOutInterface() : nullptr;
}

}  // namespace

std::uint32_t ISharedActionManagerImplRC::GetActionCount(ZelI::ISkeletonModel* model) {
    ActionManager* actions;
    Skeleton* skeleton;
    // The lock is taken before SharedSetOf, so resolving the manager and using the set both happen
    // under it.
    HostCallLock<"ISharedActionManager::GetActionCount"> lock;
    if (!SharedSetOf(model, actions, skeleton))
        return 0;
    // Every call keyed from the same skeleton reaches the same set, so models sharing a skeleton
    // share one count.
    return actions->GetSharedSetCount(ActionManager::SetIdOf(skeleton));
}

ZelI::IAction* ISharedActionManagerImplRC::GetActionByIndex(ZelI::ISkeletonModel* model,
                                                            std::uint32_t index) {
    ActionManager* actions;
    Skeleton* skeleton;
    HostCallLock<"ISharedActionManager::GetActionByIndex"> lock;
    if (!SharedSetOf(model, actions, skeleton))
        return nullptr;
    return ActionInterface(
        actions->GetSharedActionByIndex(ActionManager::SetIdOf(skeleton), index));
}

ZelI::IAction* ISharedActionManagerImplRC::GetActionByName(ZelI::ISkeletonModel* model,
                                                           const char* name) {
    ActionManager* actions;
    Skeleton* skeleton;
    HostCallLock<"ISharedActionManager::GetActionByName"> lock;
    if (!name || !SharedSetOf(model, actions, skeleton))
        return nullptr;
    return ActionInterface(actions->GetSharedActionByName(ActionManager::SetIdOf(skeleton), name));
}

bool ISharedActionManagerImplRC::AddAction(ZelI::ISkeletonModel* model, const char* actionFile,
                                           bool) {
    ActionManager* actions;
    Skeleton* skeleton;
    HostCallLock<"ISharedActionManager::AddAction"> lock;
    if (!actionFile || !SharedSetOf(model, actions, skeleton))
        return false;
    return actions->AddSharedAction(ActionManager::SetIdOf(skeleton), actionFile, skeleton);
}

std::uint32_t ISharedActionManagerImplRC::AddActionAsyn(ZelI::ISkeletonModel* model,
                                                        const char* setName, const char* actionFile,
                                                        std::int32_t priority) {
    // Runs outside the host lock: it only builds a record and hands it to loading thread 0, whose
    // task does the loading.
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    // A missing worker and null or empty texts all answer 0, the same value as a refused request.
    if (!worker || !setName || !*setName || !actionFile || !*actionFile)
        return 0;
    SharedActionRequestRecord record;
    // The length must be strictly below the buffer size so the terminator fits; a 32-byte field
    // holds at most 31 characters.
    if (std::strlen(setName) >= sizeof record.setName ||
        std::strlen(actionFile) >= sizeof record.file)
        return 0;
    std::strcpy(record.setName, setName);
    std::strcpy(record.file, actionFile);
    record.model = UnwrapInterface<SkeletonModel>(model);
    // The answer is whatever CreateTask returns. The signed priority is converted to unsigned, so
    // -1 becomes 4294967295.
    return worker->CreateTask(SharedActions_LoadActionTask::kType, &record,
                              static_cast<std::uint32_t>(priority));
}

bool ISharedActionManagerImplRC::HasAction(ZelI::ISkeletonModel* model, const char* name) {
    ActionManager* actions;
    Skeleton* skeleton;
    HostCallLock<"ISharedActionManager::HasAction"> lock;
    if (!name || !SharedSetOf(model, actions, skeleton))
        return false;
    return actions->HasSharedAction(ActionManager::SetIdOf(skeleton), name);
}

void ISharedActionManagerImplRC::ReleaseSet(ZelI::ISkeletonModel* model) {
    ActionManager* actions;
    Skeleton* skeleton;
    HostCallLock<"ISharedActionManager::ReleaseSet"> lock;
    // Without a resolvable set, nothing is released.
    if (SharedSetOf(model, actions, skeleton))
        actions->ReleaseSharedSet(ActionManager::SetIdOf(skeleton));
}

ZelI::IBone* BindBoneInterface(RCInterfaceCarrier<ZelI::IBone>* carrier) {
    // dynamic_cast rejects a carrier that is not a Bone, so a mismatched carrier gets null rather
    // than a wrapper.
    auto* bone = dynamic_cast<Bone*>(carrier);
    return bone ? IBoneImplRC::Bind(bone) : nullptr;
}

ZelI::ISkeleton* BindSkeletonInterface(RCInterfaceCarrier<ZelI::ISkeleton>* carrier) {
    auto* skeleton = dynamic_cast<Skeleton*>(carrier);
    return skeleton ? ISkeletonImplRC::Bind(skeleton) : nullptr;
}

}  // namespace Zel
