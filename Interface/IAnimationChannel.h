// One of the five animation layers of a skinned model: what it plays (a pose, a blend, an action,
// a cross-fade list, a sequence), how it fades and how its weight enters the model's pose. Times
// are in seconds. Names are action names of the model's action tree or shared set. A wrapper that
// is not bound does nothing and answers 0, false or null. Host thread.
#pragma once

#include <cstdint>

#include "Interface/IObject.h"

namespace ZelI {

class IAction;

class IAnimationChannel : public IObject {
public:
    // Blend slot index (0 or 1) plays the action at the weight; 0, 1 for an unknown name, 3 for
    // a bad index. A null name names no action: 1 (3 for a bad index), the channel as it was. A
    // weight that is not a finite number, or is below 0, weighs nothing.
    virtual std::int32_t SetBlendActions(std::uint32_t index, const char* name, float weight) = 0;
    // The action sampled once as a still pose; 0, or 1 for an unknown name. A null name: 1, the
    // channel as it was.
    virtual std::int32_t SetPose(const char* name) = 0;
    // A timed cross-fade through count still poses; durations holds count - 1 seconds.
    virtual void PlayCrossFadeList(const char* const* names, const float* durations,
                                   std::uint32_t count, bool loop) = 0;
    // count actions played back to back.
    virtual void PlaySequence(const char* const* names, std::uint32_t count, bool loop) = 0;
    // Plays the action now. In queued mode the action is first made resident by a task on the
    // loading thread, run at once. 0, or 1 for an unknown or null name, which leaves the channel
    // playing what it played.
    virtual std::int32_t PlayAction(const char* name, bool loop) = 0;
    // Queues the task that makes the action resident at the priority and answers its id; 0 for
    // a null name, a name of 128 characters or more, or a channel without an owner model. The
    // channel plays on as it was: the task only loads the action, which the host then plays
    // with PlayAction (SetNextAction for the Asyn form below) without waiting for a load.
    virtual std::uint32_t PlayActionAsyn(const char* name, bool loop, std::int32_t priority) = 0;
    // The action that follows the current one (queued mode as PlayAction). A null name: 1, the
    // channel as it was.
    virtual std::int32_t SetNextAction(const char* name, bool loop) = 0;
    virtual std::uint32_t SetNextActionAsyn(const char* name, bool loop, std::int32_t priority) = 0;
    // As PlayAction and SetNextAction (a null name answered so too), looking the name up in the
    // action tree only.
    virtual std::int32_t PlayTreeAction(const char* name, bool loop) = 0;
    virtual std::int32_t SetNextTreeAction(const char* name, bool loop) = 0;
    virtual void PlaySequenceLoop(const char* const* names, std::uint32_t count, bool loop) = 0;
    // After the current sequence ends, the list becomes the sequence.
    virtual void QueueSequence(const char* const* names, std::uint32_t count, bool loop) = 0;
    // The current action's wrapper (the host gives it back with IObject::Release); null when none.
    virtual IAction* GetCurrentAction() = 0;
    // Stops the channel; the mode word and the fade times stay.
    virtual void Reset() = 0;
    // The channel's share of the model's pose: the channels that move a bone weigh it in
    // proportion to their layer weights (0.25 after a reset). A weight that is not a finite
    // number, or is below 0, weighs nothing.
    virtual void SetLayerWeight(float weight) = 0;
    virtual float GetLayerWeight() = 0;
    // A time that is not a finite number counts as 0: no blend-in.
    virtual void SetBlendInTime(float seconds) = 0;
    virtual void SetCrossFadeTime(float seconds) = 0;
    virtual float GetCrossFadeTime() = 0;
    // The cross-fade time again, as GetCrossFadeTime answers it.
    virtual float GetCrossFadeTimeAlt() = 0;
    virtual void SetPlayTime(float seconds) = 0;
    // The time into what plays; into a list played by PlaySequence, the time into its current
    // entry.
    virtual float GetPlayTime() = 0;
    // The action's length, or the sum of the lengths of a sequence played by PlaySequenceLoop or
    // queued by QueueSequence; for a list played by PlaySequence, its current entry's length, as
    // GetPlayTime and SetPlayTime count within that entry.
    virtual float GetTotalLength() = 0;
    virtual bool IsCrossFading() = 0;
    virtual bool IsBlendingIn() = 0;
    virtual bool IsLooping() = 0;
    // Override: in the model's blend this channel's sample replaces what the channels before it
    // gave.
    virtual void SetOverride(bool on) = 0;
    virtual bool IsOverride() = 0;
    // The host's selection word, read by the bone-contribution query.
    virtual std::uint32_t GetSelectionWord() = 0;
    // Bit 0 mirrors the channel's pose-correction flag, bit 1 lets the play time run during a
    // cross-fade, bit 2 accumulates root motion, bit 3 leaves out the bind-position correction.
    virtual void SetModeWord(std::uint32_t mode) = 0;
    virtual std::uint32_t GetModeWord() = 0;
    // Reserved: does nothing.
    virtual void Reserved36() = 0;
    // Copies the current (next) action's name into buffer, with a terminating zero only when
    // size leaves room for one after the name: 1, -1 when the name is longer than size (nothing
    // written), 0 without such an action. The name is the action's own, not
    // the one it was played by: for an action the action tree found, the file the tree names
    // ("walk.ac6" for the tree's "walk"); the next action is the first of a queued list.
    virtual std::int32_t GetCurrentActionName(char* buffer, std::uint32_t size) = 0;
    virtual std::int32_t GetNextActionName(char* buffer, std::uint32_t size) = 0;
    // 1 once what the channel played ran to its end without looping (the action is let go then:
    // no current action, the bones back to their bind pose), 0 while an action plays, -1 when
    // nothing was played since the channel was made or reset.
    virtual std::int32_t IsFinished() = 0;

protected:
    ~IAnimationChannel() override = default;
};

}  // namespace ZelI
