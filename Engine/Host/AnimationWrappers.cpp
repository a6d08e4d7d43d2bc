/*
 * Implements the host-facing animation wrappers. Each call first checks that its wrapper is still
 * bound, answers null names and missing arrays itself, and otherwise forwards to the bound
 * channel, action or track state. Calls that play, pose or blend actions take the host call lock.
 * In queued mode, playing an action or setting the next one first creates the matching task on
 * loading thread 0 and runs it at once through RunOwnTask, then repeats the call on this thread.
 * Local helpers turn host name arrays into string vectors and copy names out into host buffers.
 */
#include "Host/AnimationWrappers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Geometry/Animation.h"
#include "Host/ActionTasks.h"
#include "Host/HostMainLock.h"

namespace Zel {

namespace {

// A null array gives an empty list. A null entry becomes an empty string, so the list keeps all
// count entries in order: {"a", null, "b"} gives "a", "", "b". names must hold at least count
// pointers; that is not checked.
std::vector<std::string> NameList(const char* const* names, std::uint32_t count) {
    std::vector<std::string> list;
    if (!names)
        return list;
    for (std::uint32_t i = 0; i < count; ++i) list.emplace_back(names[i] ? names[i] : "");
    return list;
}

// Copies name into buffer: -1 when it does not fit, else 1, with a terminating zero only when
// there is room for it.
std::int32_t CopyName(const std::string& name, char* buffer, std::uint32_t size) {
    // Worked with size 4: "walk" copies four bytes with no zero and returns 1; "run" copies three
    // bytes, writes the zero at buffer[3] and returns 1; "jumps" returns -1 and leaves the buffer
    // untouched. A null buffer also gives -1.
    if (!buffer || name.size() > size)
        return -1;
    std::memcpy(buffer, name.data(), name.size());
    if (name.size() < size)
        buffer[name.size()] = '\0';
    return 1;
}

// Null in gives null out; otherwise the result is the object's own HandOutInterface, with IX
// naming only the result type.
template <class IX, class X>
IX* InterfaceOf(X* object) {
    return object ? object->HandOutInterface() : nullptr;
}

}  // namespace

// Unbound gives 0. With a null name, index 0 or 1 answers 1 and index 2 or above answers 3,
// without taking the lock.
std::int32_t IAnimationChannelImplRC::SetBlendActions(std::uint32_t index, const char* name,
                                                      float weight) {
    if (!Bound())
        return 0;
    // A null name names no action: answered as an unknown one, the channel left as it was.
    if (!name)
        return index > 1 ? 3 : 1;
    // The lock is taken only after the null checks, so a refused call never waits for it.
    HostCallLock<"IAnimationChannel::SetBlendActions"> lock;
    return Bound()->SetBlendActions(index, name, weight);
}

std::int32_t IAnimationChannelImplRC::SetPose(const char* name) {
    if (!Bound())
        return 0;
    if (!name)
        return 1;
    HostCallLock<"IAnimationChannel::SetPose"> lock;
    return Bound()->SetPose(name);
}

// A list of count actions needs count - 1 fade durations, one for each switch between neighbours:
// with count 3, durations[0] and durations[1] are read. With count 0 or 1, durations may be null
// and the fade list stays empty.
void IAnimationChannelImplRC::PlayCrossFadeList(const char* const* names, const float* durations,
                                                std::uint32_t count, bool loop) {
    if (!Bound() || !names || (count > 1 && !durations))
        return;
    std::vector<float> fades;
    if (count > 1)
        fades.assign(durations, durations + (count - 1));
    HostCallLock<"IAnimationChannel::PlayCrossFadeList"> lock;
    Bound()->PlayCrossFadeList(NameList(names, count), fades, loop);
}

// Unlike the cross-fade list, these sequence calls take no durations; a null names array is
// dropped silently.
void IAnimationChannelImplRC::PlaySequence(const char* const* names, std::uint32_t count,
                                           bool loop) {
    if (!Bound() || !names)
        return;
    HostCallLock<"IAnimationChannel::PlaySequence"> lock;
    Bound()->PlaySequence(NameList(names, count), loop);
}

void IAnimationChannelImplRC::PlaySequenceLoop(const char* const* names, std::uint32_t count,
                                               bool loop) {
    if (!Bound() || !names)
        return;
    HostCallLock<"IAnimationChannel::PlaySequenceLoop"> lock;
    Bound()->PlaySequenceLoop(NameList(names, count), loop);
}

void IAnimationChannelImplRC::QueueSequence(const char* const* names, std::uint32_t count,
                                            bool loop) {
    if (!Bound() || !names)
        return;
    HostCallLock<"IAnimationChannel::QueueSequence"> lock;
    Bound()->QueueSequence(NameList(names, count), loop);
}

std::int32_t IAnimationChannelImplRC::PlayOrSetNext(const char* name, bool loop, bool next) {
    if (!Bound())
        return 0;
    if (!name)
        return 1;
    // The task is created at priority 2 and is a set-next task or a play task, matching next.
    if (threadio* worker = SyncLoadingThread("IAnimationChannel::PlayAction")) {
        RunOwnTask(*worker, next ? SetNextActionAsyn(name, loop, 2) : PlayActionAsyn(name, loop, 2));
        // The wait ran whatever else the worker held, a release of this channel's model among
        // it: then there is no channel left to play on.
        if (!Bound())
            return 0;
    }
    // Finding the action loads it into the action manager, as the loading steps of other
    // channels' requests do.
    if (next) {
        HostCallLock<"IAnimationChannel::SetNextAction"> lock;
        // Lookup flag 0 here; the tree variants pass kTreeLookup to the same two channel calls.
        return Bound()->SetNextAction(name, loop, 0);
    }
    HostCallLock<"IAnimationChannel::PlayAction"> lock;
    return Bound()->PlayAction(name, loop, 0);
}

std::int32_t IAnimationChannelImplRC::PlayAction(const char* name, bool loop) {
    return PlayOrSetNext(name, loop, false);
}

std::int32_t IAnimationChannelImplRC::SetNextAction(const char* name, bool loop) {
    return PlayOrSetNext(name, loop, true);
}

// Answers 0 when the wrapper is unbound, the name is null, the name has kNameSize or more
// characters, the channel has no owner, or loading thread 0 is missing. Otherwise it answers what
// CreateTask returns. A negative priority wraps around in the cast: -1 becomes 4294967295.
std::uint32_t IAnimationChannelImplRC::QueueActionTask(std::int32_t type, const char* name,
                                                       bool loop, std::int32_t priority) {
    if (!Bound() || !name || std::strlen(name) >= ActionRequestRecord::kNameSize ||
        !Bound()->GetOwner())
        return 0;
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return 0;
    ActionRequestRecord record;
    record.channel = Bound();
    // Cannot overrun: the length check above leaves room for the terminating zero.
    std::strcpy(record.name, name);
    record.loop = loop ? 1 : 0;
    record.owner = Bound()->GetOwner();
    return worker->CreateTask(type, &record, static_cast<std::uint32_t>(priority));
}

std::uint32_t IAnimationChannelImplRC::PlayActionAsyn(const char* name, bool loop,
                                                      std::int32_t priority) {
    return QueueActionTask(AnimationChannel_SetActionTask::kType, name, loop, priority);
}

std::uint32_t IAnimationChannelImplRC::SetNextActionAsyn(const char* name, bool loop,
                                                         std::int32_t priority) {
    return QueueActionTask(AnimationChannel_SetNextActionTask::kType, name, loop, priority);
}

// Same answers as PlayAction for an unbound wrapper or a null name, but it always runs on this
// thread under the lock. It creates no task in queued mode.
std::int32_t IAnimationChannelImplRC::PlayTreeAction(const char* name, bool loop) {
    if (!Bound())
        return 0;
    if (!name)
        return 1;
    HostCallLock<"IAnimationChannel::PlayTreeAction"> lock;
    return Bound()->PlayAction(name, loop, AnimationChannel::kTreeLookup);
}

std::int32_t IAnimationChannelImplRC::SetNextTreeAction(const char* name, bool loop) {
    if (!Bound())
        return 0;
    if (!name)
        return 1;
    HostCallLock<"IAnimationChannel::SetNextTreeAction"> lock;
    return Bound()->SetNextAction(name, loop, AnimationChannel::kTreeLookup);
}

// Null when unbound or when the channel has no current action.
ZelI::IAction* IAnimationChannelImplRC::GetCurrentAction() {
    return Bound() ? InterfaceOf<ZelI::IAction>(Bound()->GetCurrentAction()) : nullptr;
}

// This call and the setters and getters below forward without the lock. Unbound, setters do
// nothing and getters answer 0.
void IAnimationChannelImplRC::Reset() {
    if (Bound())
        Bound()->Reset();
}

void IAnimationChannelImplRC::SetLayerWeight(float weight) {
    if (Bound())
        Bound()->SetLayerWeight(weight);
}

float IAnimationChannelImplRC::GetLayerWeight() {
    return Bound() ? Bound()->GetLayerWeight() : 0.0f;
}

void IAnimationChannelImplRC::SetBlendInTime(float seconds) {
    if (Bound())
        Bound()->SetBlendInTime(seconds);
}

void IAnimationChannelImplRC::SetCrossFadeTime(float seconds) {
    if (Bound())
        Bound()->SetCrossFadeTime(seconds);
}

float IAnimationChannelImplRC::GetCrossFadeTime() {
    return Bound() ? Bound()->GetCrossFadeTime() : 0.0f;
}

void IAnimationChannelImplRC::SetPlayTime(float seconds) {
    if (Bound())
        Bound()->SetPlayTime(seconds);
}

float IAnimationChannelImplRC::GetPlayTime() {
    return Bound() ? Bound()->GetPlayTime() : 0.0f;
}

float IAnimationChannelImplRC::GetTotalLength() {
    return Bound() ? Bound()->GetTotalLength() : 0.0f;
}

void IAnimationChannelImplRC::SetOverride(bool on) {
    if (Bound())
        Bound()->SetOverride(on);
}

std::uint32_t IAnimationChannelImplRC::GetSelectionWord() {
    return Bound() ? Bound()->GetSelection() : 0;
}

void IAnimationChannelImplRC::SetModeWord(std::uint32_t mode) {
    if (Bound())
        Bound()->SetMode(mode);
}

std::uint32_t IAnimationChannelImplRC::GetModeWord() {
    return Bound() ? Bound()->GetMode() : 0;
}

// 0 when unbound or with no current action; otherwise CopyName's 1 or -1.
std::int32_t IAnimationChannelImplRC::GetCurrentActionName(char* buffer, std::uint32_t size) {
    Action* action = Bound() ? Bound()->GetCurrentAction() : nullptr;
    return action ? CopyName(action->GetName(), buffer, size) : 0;
}

std::int32_t IAnimationChannelImplRC::GetNextActionName(char* buffer, std::uint32_t size) {
    if (!Bound())
        return 0;
    const std::string name = Bound()->GetNextActionName();
    // An empty next name counts as none: the answer is 0 and the buffer is left untouched.
    return name.empty() ? 0 : CopyName(name, buffer, size);
}

std::int32_t IAnimationChannelImplRC::IsFinished() {
    if (!Bound())
        return -1;
    // A one-shot lets its action go when it ends; stopped is what remains of it.
    if (HasFlag(AnimationChannel::kStopped))
        return 1;
    // Not stopped: 0 while an action is current, -1 when none is. Checking the stopped flag first
    // lets a one-shot that has let its action go still report 1.
    return Bound()->GetCurrentAction() ? 0 : -1;
}

std::uint32_t IActionImplRC::GetFlags() {
    // Only bit 0 is ever set; an unbound wrapper reports 0.
    return Bound() && Bound()->IsLooping() ? 1 : 0;
}

ZelI::IAnimation* HandOutActionPart(Action* action, std::uint32_t index) {
    // Guards against an index at or past the bone-state count: with 20 states, index 20 gives
    // null.
    if (!action || index >= action->GetBoneStateCount())
        return nullptr;
    return InterfaceOf<ZelI::IAnimation>(action->GetBoneState(index));
}

ZelI::IAnimation* IActionImplRC::GetPart(std::uint32_t index) {
    return HandOutActionPart(Bound(), index);
}

void IActionImplRC::Sample(void* arguments) {
    // A null block is ignored rather than read.
    if (Bound() && arguments)
        Bound()->Sample(*static_cast<float*>(arguments));
}

void IAnimationImplRC::Sample(float seconds) {
    if (Bound())
        Bound()->Sample(seconds, nullptr);
}

std::uint32_t IAnimationImplRC::GetPositionKeyCount() {
    Animation* animation = Bound() ? Bound()->GetAnimation() : nullptr;
    return animation ? animation->GetPositionKeyCount() : 0;
}

std::uint32_t IAnimationImplRC::GetRotationKeyCount() {
    Animation* animation = Bound() ? Bound()->GetAnimation() : nullptr;
    return animation ? animation->GetRotationKeyCount() : 0;
}

// The index is ignored: out always gets three zeros, bound or not. out must hold three floats.
void IAnimationImplRC::GetKeyPosition(std::uint32_t, float* out) {
    if (out)
        std::fill(out, out + 3, 0.0f);
}

void IAnimationImplRC::GetKeyRotation(std::uint32_t, float* out) {
    if (!out)
        return;
    // out gets (0, 0, 0, 1) for any index, so it must hold four floats.
    std::fill(out, out + 3, 0.0f);
    out[3] = 1.0f;
}

float IAnimationImplRC::GetLength() {
    Animation* animation = Bound() ? Bound()->GetAnimation() : nullptr;
    return animation ? animation->GetLength() : 0.0f;
}

void IAnimationImplRC::Restart() {
    if (Bound())
        Bound()->Restart();
}

void IAnimationImplRC::SetEnabled(std::int32_t on) {
    // Any nonzero value enables, so 2 and -1 both count as on.
    if (Bound())
        Bound()->SetEnabled(on != 0);
}

ZelI::IAnimationChannel* BindAnimationChannelInterface(
    RCInterfaceCarrier<ZelI::IAnimationChannel>* carrier) {
    // dynamic_cast checks the carrier's real type: a carrier that is not a channel gives null
    // instead of a wrapper bound to the wrong object. The two binders below check their types the
    // same way.
    auto* channel = dynamic_cast<AnimationChannel*>(carrier);
    return channel ? IAnimationChannelImplRC::Bind(channel) : nullptr;
}

ZelI::IAction* BindActionInterface(RCInterfaceCarrier<ZelI::IAction>* carrier) {
    auto* action = dynamic_cast<Action*>(carrier);
    return action ? IActionImplRC::Bind(action) : nullptr;
}

ZelI::IAnimation* BindAnimationInterface(RCInterfaceCarrier<ZelI::IAnimation>* carrier) {
    auto* state = dynamic_cast<AnimationState*>(carrier);
    return state ? IAnimationImplRC::Bind(state) : nullptr;
}

}  // namespace Zel
