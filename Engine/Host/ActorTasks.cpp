#include "Host/ActorTasks.h"

#include <algorithm>
#include <utility>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorMaterialLibrary.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Host/TaskPatterns.h"

namespace Zel {

// ---- One body part ----

void LoadBodyPartTask::Reset() {
    name_.clear();
    actor_.Reset();
    slot_ = 0;
    word_ = 0;
    emptySlot_ = false;
    pose_ = {};
    aside_ = false;
    geometry_ = nullptr;
    itask::Reset();
}

void LoadBodyPartTask::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    const auto& record = *static_cast<const BodyPartTaskParameter*>(parameter);
    name_ = TaskFieldText(record.name);
    actor_ = PoolRef<Actor>(record.actor);
    slot_ = record.slot;
    NoteQueued();
}

void LoadBodyPartTask::NoteQueued() {
    Actor* actor = actor_.Get();
    word_ = actor ? actor->TakeHostWord() : 0;
}

bool LoadBodyPartTask::Superseded(const Actor& actor) const {
    return IsCancelled() || !actor.PartWordHolds(slot_, word_);
}

Actor* LoadBodyPartTask::CheckedActor() {
    // An actor released since the task was queued is no error: its request died with it.
    if (!actor_.IsSet())
        ReportError("%s", "设置动作，但是actor为0");
    return actor_.Get();
}

bool LoadBodyPartTask::BeginLoad(Actor& actor) {
    geometry_ = actor.LoadBodyPartAside(slot_, name_);
    // A part that is not there is reported by the actor, as the direct set reports it; an actor
    // the host released from a listener the load told has no part to miss.
    if (!geometry_ && actor_.Get())
        actor.ProcessBodypartMaterial(nullptr, slot_, name_);
    return geometry_ != nullptr;
}

bool LoadBodyPartTask::OvertakenWhileReleasing(const Actor& actor) const {
    return !actor_.Get() || Superseded(actor);
}

bool LoadBodyPartTask::TakePart(Actor& actor) {
    // A cloth slot the host set or emptied after queuing this load stays as the host left it.
    const bool keepCloth = actor.ClothSlotSpokenAfter(slot_, word_);
    actor.NoteQueuedPartTaken(slot_, word_);
    actor.ReleaseForTake(slot_, name_, keepCloth);
    if (OvertakenWhileReleasing(actor))
        return actor_.Get() != nullptr;
    const Actor::PartRequest request(actor, slot_);
    return actor.ProcessBodypartMaterial(geometry_, slot_, name_, keepCloth);
}

std::int32_t LoadBodyPartTask::OnTaskBegin() {
    Actor* actor = CheckedActor();
    if (!actor)
        return Fail();
    SetResult(0);
    // The slot keeps what it wears until the host's thread takes the new part: the frame draws
    // the actor without the main lock. A part that does not load still empties the slot there,
    // as a direct set does.
    emptySlot_ = actor->AcceptsPartLoad(slot_);
    aside_ = BeginLoad(*actor);
    return aside_ ? 1 : Fail();
}

void LoadBodyPartTask::PrepareCloth(Actor& actor) {
    actor.PrepareClothCompanion(slot_, name_, pose_.data());
}

std::int32_t LoadBodyPartTask::OnTask() {
    Actor* actor = CheckedActor();
    if (!actor)
        return Fail();
    PrepareCloth(*actor);
    return 1;
}

std::int32_t LoadBodyPartTask::Finish() {
    geometry_ = nullptr;
    // Either family's part loaded aside ends here, taken or overruled.
    if (Actor* actor = std::exchange(aside_, false) ? actor_.Get() : nullptr)
        actor->EndAsideLoad(slot_, name_);
    return MarkTaskDone(*this);
}

std::int32_t LoadBodyPartTask::OnMainThread(std::int32_t state) {
    if (RejectTaskState(*this, state, "model loader任务异常！"))
        return state;
    if (GetResult() > 10) {
        Actor* actor = emptySlot_ ? actor_.Get() : nullptr;
        if (actor && !Superseded(*actor)) {
            const bool keepCloth = actor->ClothSlotSpokenAfter(slot_, word_);
            actor->NoteQueuedPartTaken(slot_, word_);
            actor->ReleaseForTake(slot_, name_, keepCloth);
            // The slot emptied is a part change like any other, as on the direct road: the
            // channels play their actions again. The pieces going back may have told listeners
            // that released the actor.
            if ((actor = actor_.Get()))
                actor->RefreshAfterBodyPart();
        }
        return Finish();
    }
    // A cancel, or a part the host took off after queuing this one, has the last word: the
    // slot stays as the host left it.
    if (const Actor* actor = actor_.Get(); actor && Superseded(*actor) && state == kBegin)
        return Finish();
    if (state == kBegin) {
        if (Actor* actor = actor_.Get())
            std::copy_n(actor->GetWorldMatrix(), 16, pose_.begin());
        SetState(kMain);
        return kMain;
    }
    if (state != kMain) {
        ReportError("model loader任务异常！");
        return state;
    }
    // The sub-entities and materials of the part belong to the host's thread.
    Actor* actor = CheckedActor();
    if (actor && Superseded(*actor)) {
        actor->DropPreparedCloth();
        return Finish();
    }
    if (!actor || !TakePart(*actor))
        SetResult(kFailure);
    // The same listeners may have released the actor: what is left of it is the pool's. A cancel
    // they made while the part was taken (answered 2) puts nothing on: the part goes again,
    // unless the host has since spoken of the slot itself. Its cloth slot is asked of now: the
    // same listeners may have dressed or emptied it at once.
    actor = actor_.Get();
    if (actor && IsCancelled() && actor->PartWordHolds(slot_, word_))
        actor->TakeOffPart(slot_, actor->ClothSlotSpokenAfter(slot_, word_));
    if (actor) {
        actor->DropPreparedCloth();
        actor->RefreshAfterBodyPart();
    }
    return Finish();
}

void LoadBodyPart5Task::Reset() {
    entry_ = nullptr;
    LoadBodyPartTask::Reset();
}

void LoadBodyPart5Task::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    const auto& record = *static_cast<const BodyPart5TaskParameter*>(parameter);
    name_ = TaskFieldText(record.name);
    actor_ = PoolRef<Actor>(record.library ? &record.library->GetOwner() : nullptr);
    slot_ = record.slot;
    NoteQueued();
}

bool LoadBodyPart5Task::BeginLoad(Actor& actor) {
    entry_ = actor.LoadBodyPart5Aside(slot_, name_);
    return entry_ != nullptr;
}

bool LoadBodyPart5Task::TakePart(Actor& actor) {
    const bool keepCloth = actor.ClothSlotSpokenAfter(slot_, word_);
    actor.NoteQueuedPartTaken(slot_, word_);
    actor.ReleaseForTake(slot_, name_, keepCloth);
    if (OvertakenWhileReleasing(actor))
        return actor_.Get() != nullptr;
    const Actor::PartRequest request(actor, slot_);
    return actor.TakeBodyPart5(slot_, entry_, name_, keepCloth);
}

std::uint32_t QueueBodyPartTask(Actor& actor, std::uint32_t slot, const std::string& name,
                                std::int32_t mode) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    // Either character takes a ".bp5" part through its material library, as the direct set
    // does: the same files, copies and texture layout on both roads.
    const bool part5 = Actor::BodyPartKind(name) == 17;
    // ".bp5" parts go only into the part slots; the others into any slot, cloth ones included.
    if (!actor.GetActorGeometry() || !worker ||
        slot >= (part5 ? Actor::kPartCount : Actor::kSlotCount) ||
        !TaskNameFits("SetBodyPartEx", name.c_str()))
        return 0;
    // A part of the family the character refuses is refused here, as the direct set refuses it.
    if (!actor.AcceptsPartFamily(name))
        return 0;
    const auto priority = static_cast<std::uint32_t>(mode);
    std::uint32_t id = 0;
    if (part5) {
        BodyPart5TaskParameter record;
        CopyTaskName(record.name, name.c_str());
        record.library = &actor.GetMaterialLibrary();
        record.slot = slot;
        id = worker->CreateTask(kBodyPart5TaskType, &record, priority);
    } else {
        BodyPartTaskParameter record;
        CopyTaskName(record.name, name.c_str());
        record.actor = &actor;
        record.slot = slot;
        id = worker->CreateTask(kBodyPartTaskType, &record, priority);
    }
    if (id != 0)
        actor.SetLastBodyPartTask(id);
    return id;
}

std::int32_t QueueBodyPart(Actor& actor, std::uint32_t slot, const std::string& name,
                           std::int32_t mode) {
    const std::uint32_t id = QueueBodyPartTask(actor, slot, name, mode);
    return id == 0 ? -1 : static_cast<std::int32_t>(id);
}

bool SetBodyPartQueued(Actor& actor, std::uint32_t slot, const std::string& name) {
    // The part the slot already wears stays on without a load, as the direct set leaves it: a
    // load would play every channel again from its blend-in.
    {
        ScopedLock lock(threadmng::kMainLock);
        if (actor.KeepWornPart(slot, name))
            return true;
    }
    // Whatever id the task got (past the largest signed value too), and one that does not run
    // to its end here is cancelled: it changes nothing later, when the answer has been given.
    const std::uint32_t id = QueueBodyPartTask(actor, slot, name, 2);
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    return id != 0 && worker && RunOwnTask(*worker, id) == 0;
}

// ---- Clone ----

void ActorCloneTask::Reset() {
    parameter_ = ActorCloneTaskParameter();
    destination_.Reset();
    source_.Reset();
    cloneStep_ = 0;
    stepDue_ = false;
    itask::Reset();
}

void ActorCloneTask::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    parameter_ = *static_cast<const ActorCloneTaskParameter*>(parameter);
    destination_ = PoolRef<Actor>(parameter_.destination);
    source_ = PoolRef<const Actor>(parameter_.source);
}

std::int32_t ActorCloneTask::FailStep(std::int32_t code) {
    cloneStep_ = 0;
    SetResult(code);
    LogTyped(LOG_ENGINE_INIT, "thread-FAILED actor clone,err=%d", code);
    return -1;
}

std::int32_t ActorCloneTask::RunStep(bool carryOut) {
    Actor* destination = destination_.Get();
    const Actor* source = source_.Get();
    const bool actors = destination && source;
    switch (cloneStep_) {
        case 0:
            if (!actors)
                return FailStep(19);
            if (carryOut)
                destination->ReleaseAllBodyParts(*source);
            return 0;
        case 1:
            if (!actors || (carryOut && !destination->CopyBodyPartsFrom(*source, 2)))
                return FailStep(20);
            return 0;
        case 2:
            // The clone draws with a texture of its own holding the source's pixels, so a
            // later change to either actor's texture leaves the other alone.
            if (!actors || (carryOut && !destination->CloneTextures(source)))
                return FailStep(21);
            return 0;
        case kLastCloneStep:
            if (!destination)
                return FailStep(19);
            if (!carryOut)
                return 1;
            destination->RestartChannels();
            if (parameter_.result)
                *parameter_.result = parameter_.value;
            LogTyped(LOG_ENGINE_INIT, "thread-success actor clone,src=%d,dst=%d\n",
                     source ? source->GetActorId() : -1, destination->GetActorId());
            return 1;
        default:
            ReportError("ActorCloneTask CLONE出错，m_curTaskIndex计数出错");
            return FailStep(19);
    }
}

std::int32_t ActorCloneTask::OnTaskBegin() {
    // The clone changes the destination's parts, pieces, texture and channels, all of which the
    // host's frame reads without the main lock: the worker only checks the step, and the host's
    // thread carries it out in the main-thread part that follows.
    const std::int32_t answer = RunStep(false);
    stepDue_ = answer >= 0;
    return answer;
}

std::int32_t ActorCloneTask::OnMainThread(std::int32_t state) {
    if (RejectTaskState(*this, state, "ActorCloneTask任务异常！步骤计数不对"))
        return state;
    // Every cycle hands the host 0 until the last one hands the value back.
    if (state == kBegin && parameter_.result)
        *parameter_.result = 0;
    // A cancelled clone carries out no further step.
    if (GetResult() > 10 || IsCancelled())
        return MarkTaskDone(*this);
    if (state != kBegin) {
        ReportError("ActorCloneTask任务异常！步骤计数不对,cur_step=%d", state);
        return state;
    }
    if (std::exchange(stepDue_, false)) {
        ScopedLock lock(threadmng::kMainLock);
        if (RunStep(true) < 0)
            return MarkTaskDone(*this);
    }
    if (cloneStep_ >= kLastCloneStep)
        return MarkTaskDone(*this);
    ++cloneStep_;
    SetState(kBegin);
    return kBegin;
}

// ---- Texture clean-up ----

std::int32_t actor_texcleaner::OnTaskBegin() {
    if (GeometryManager* geometries = Globals::Find(&Globals::GetGeometryManager))
        geometries->ReleaseBodyPartImages();
    return 1;
}

}  // namespace Zel
