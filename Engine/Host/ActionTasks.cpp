/*
 * Queued host tasks that act on actors and skeleton models. Each SetParameter copies its request
 * and wraps the target pointer in a PoolRef: a target released after queueing reads as null, while
 * IsSet still tells that request apart from one queued without a target. OnTaskBegin checks the
 * target and, where needed, the action manager, and fails with kFailure or kActorReleased. The two
 * actor tasks do their work in OnMainThread at kBegin unless cancelled, checking the actor again
 * there. Reset clears the record and reference before the base reset.
 */
#include "Host/ActionTasks.h"

#include <cstring>
#include <string>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/ActionManager.h"
#include "Host/CreationRecords.h"

namespace Zel {

namespace {

// Copies a record given by address; null leaves the task's record as it is.
template <class Record>
void CopyRecord(Record& into, const void* parameter) {
    // memcpy copies sizeof(Record) bytes, so a non-null parameter must point to a whole record of
    // this type.
    if (parameter)
        std::memcpy(&into, parameter, sizeof(Record));
}

// An actor request whose actor the host released after queueing it changed nothing: it fails
// (kActorReleased) rather than being answered as done. A request queued without an actor only
// reports. Answers 1 when the request may go on, -1 once it failed.
std::int32_t FailIfActorReleased(itask& task, const PoolRef<Actor>& actor) {
    // A live actor, or none given at all, lets the request go on; only a set reference whose actor
    // is gone fails.
    if (actor.Get() || !actor.IsSet())
        return 1;
    task.SetResult(kActorReleased);
    return -1;
}

}  // namespace

void ChannelActionTask::Reset() {
    record_ = ActionRequestRecord();
    owner_.Reset();
    itask::Reset();
}

void ChannelActionTask::SetParameter(const void* parameter) {
    CopyRecord(record_, parameter);
    // Built from the record after the copy, so with a null parameter the record already held
    // supplies the owner.
    owner_ = PoolRef<ActionOwner>(record_.owner);
}

std::int32_t ChannelActionTask::OnTaskBegin() {
    ActionOwner* owner = owner_.Get();
    if (!owner) {
        // A model released since the request was queued took the request with it.
        if (!owner_.IsSet())
            ReportError("%s", "设置动作，但是actor为0");
        // A released owner and a never-given owner both fail here; only the never-given one is
        // reported.
        SetResult(kFailure);
        return -1;
    }
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    // Also fails when the named action is not found for the owner.
    if (!actions || !actions->GetTreeItemAction(*owner, TaskFieldText(record_.name))) {
        SetResult(kFailure);
        return -1;
    }
    return 1;
}

void SharedActions_LoadActionTask::Reset() {
    record_ = SharedActionRequestRecord();
    model_.Reset();
    itask::Reset();
}

void SharedActions_LoadActionTask::SetParameter(const void* parameter) {
    CopyRecord(record_, parameter);
    model_ = PoolRef<SkeletonModel>(record_.model);
}

std::int32_t SharedActions_LoadActionTask::OnTaskBegin() {
    SkeletonModel* model = model_.Get();
    if (!model) {
        if (!model_.IsSet())
            ReportError("%s", "加载动作，但是skeletonModel为0");
        SetResult(kFailure);
        return -1;
    }
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    Skeleton* skeleton = model->GetSkeleton();
    // The shared action is filed under the set id taken from the model's skeleton.
    if (!actions || !actions->AddSharedAction(ActionManager::SetIdOf(skeleton),
                                              TaskFieldText(record_.file), skeleton)) {
        SetResult(kFailure);
        return -1;
    }
    return 1;
}

void ActorProcessTask::Reset() {
    actor_.Reset();
    itask::Reset();
}

void ActorProcessTask::SetParameter(const void* parameter) {
    // Here the parameter is the actor itself, not a record.
    actor_ = PoolRef<Actor>(static_cast<Actor*>(const_cast<void*>(parameter)));
}

std::int32_t ActorProcessTask::OnTaskBegin() {
    // A never-given actor is only reported: FailIfActorReleased still answers 1 for it.
    if (!actor_.Get() && !actor_.IsSet())
        ReportError("%s", "设置动作，但是actor为0");
    return FailIfActorReleased(*this, actor_);
}

std::int32_t ActorProcessTask::OnMainThread(std::int32_t state) {
    // An actor released since OnTaskBegin fails the task here instead of being rebuilt; the base
    // handler runs for every state.
    if (state == kBegin && !IsCancelled() && FailIfActorReleased(*this, actor_) > 0) {
        if (Actor* actor = actor_.Get())
            actor->RebuildMaterials();
    }
    return itask::OnMainThread(state);
}

void actor_setlod::Reset() {
    record_ = ActorLodRecord();
    actor_.Reset();
    itask::Reset();
}

void actor_setlod::SetParameter(const void* parameter) {
    CopyRecord(record_, parameter);
    actor_ = PoolRef<Actor>(record_.actor);
}

std::int32_t actor_setlod::OnTaskBegin() {
    return FailIfActorReleased(*this, actor_);
}

std::int32_t actor_setlod::OnMainThread(std::int32_t state) {
    if (state == kBegin && !IsCancelled() && FailIfActorReleased(*this, actor_) > 0) {
        if (Actor* actor = actor_.Get())
            actor->SetQueuedLodLevel(record_.level, record_.word);
    }
    return itask::OnMainThread(state);
}

}  // namespace Zel
