// One animation layer of a skeleton model: which actions play, at which times and with which mix.
// The owner advances it every frame (Update) and then asks it bone by bone for a pose
// (SampleBone), weighing the channels by their layer weights. The channel plays its actions
// through samplers of its own, so other channels and models playing the same actions never
// disturb it. Action names resolve through the owner (ActionOwner).
//
// States: 0 a still pose; 1 a fixed mix of two actions; 2 a timed cross-fade through a list of
// poses; 3 a list played back to back; 4 one action; 5 one action cross-fading into the next
// near its end; 6 a sequence played back to back; 7 a sequence finishing before the pending list
// takes over; 8 nothing plays (bind pose).
//
// Root motion, for the owner: RootMotionInProgress (flag 16), PendingActionReady (state 5 with a
// next action), the root target (flag 128 is set when a cross-fade starts, or by the owner with
// RequestRootTarget; SetRootTarget stores a target only while it is set and clears it, so the
// owner's first placement of a fade takes where the character stands) and the applied offset,
// folded into the accumulated root offset when a cross-fade ends or an action is played during
// one. The current and the next action play through samplers of their own, so an action that
// cross-fades into itself is sampled at both its times.
//
// Threads: the host thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "Core/RCInterfaceCarrier.h"
#include "Core/SharedPtr.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionSampler.h"

namespace ZelI {
class IAnimationChannel;
}  // namespace ZelI

namespace Zel {

class ActionOwner;
class Bone;

class AnimationChannel : public RCInterfaceCarrier<ZelI::IAnimationChannel> {
public:
    enum State : std::uint32_t {
        kPose = 0,
        kBlend = 1,
        kCrossFadeList = 2,
        kList = 3,
        kSingle = 4,
        kNext = 5,
        kSequence = 6,
        kQueued = 7,
        kIdle = 8,
    };
    // Flag bits.
    static constexpr std::uint32_t kLoop = 1;
    static constexpr std::uint32_t kStopped = 2;
    static constexpr std::uint32_t kOverride = 4;
    static constexpr std::uint32_t kTimeRunsInBlendIn = 8;
    static constexpr std::uint32_t kCrossFading = 16;
    static constexpr std::uint32_t kBlendingIn = 32;
    static constexpr std::uint32_t kNextLoop = 64;
    static constexpr std::uint32_t kRootTargetWanted = 128;
    // Mode bits.
    static constexpr std::uint32_t kModeTimeInBlendIn = 1;
    static constexpr std::uint32_t kModePlayTimeInCrossFade = 2;
    static constexpr std::uint32_t kModeAccumulateRoot = 4;
    static constexpr std::uint32_t kModeNoBindCorrection = 8;
    // The lookup mode that resolves names through the owner's action trees.
    static constexpr int kTreeLookup = 1;
    // The time at which still poses and blends are sampled.
    static constexpr float kPoseTime = 0.5f;

    // State 8, no actions, weights 0.5, layer weight 0.25, blend-in time 0.3, mode 3 with flag 8.
    explicit AnimationChannel(ActionOwner* owner = nullptr);
    AnimationChannel(const AnimationChannel&) = delete;
    AnimationChannel& operator=(const AnimationChannel&) = delete;

    void SetOwner(ActionOwner* owner);
    ActionOwner* GetOwner() const { return owner_; }

    // Each answers 0 on success and 1 when the name does not resolve (SetBlendActions 3 for an
    // index above 1). PlayAction with such a name leaves the channel as it was.
    int PlayAction(std::string_view name, bool loop, int mode);
    int SetNextAction(std::string_view name, bool loop, int mode);
    int SetPose(std::string_view name);
    int SetBlendActions(std::uint32_t index, std::string_view name, float weight);
    // durations[i] (seconds) is the fade from pose i into pose i + 1; one fewer than the names.
    void PlayCrossFadeList(const std::vector<std::string>& names,
                           const std::vector<float>& durations, bool loop);
    void PlaySequence(const std::vector<std::string>& names, bool loop);
    void PlaySequenceLoop(const std::vector<std::string>& names, bool loop);
    void QueueSequence(const std::vector<std::string>& names, bool loop);
    // Releases everything and enters state 8; mode word and the two times stay. A play call
    // under way (its action's load tells the host's listeners, which may reset the channel or
    // release its owner, whose next user then has it) changes nothing more once it ran.
    void Reset();
    // Every action the channel holds (playing, next, listed, queued) is swapped for the one
    // find gives for it, when that is another; what plays, its times, fades and blend-ins go on
    // as they were, each entry running by the length of the action it now plays. An action find
    // gives nothing for stays. For a part change that must not begin again what the channel
    // plays.
    void Rebind(const std::function<Action*(const Action&)>& find);
    void SetPlayTime(float t);
    // A list, a sequence (with the list queued after it) or a cross-fade list begins again at its
    // first entry, looping as it did; false, the channel as it was, in any other state.
    bool RestartEntries();

    // A step that is not a number, infinite or negative counts as 0.
    void Update(float dt);
    // The pose of bone i (position 3 floats, rotation x, y, z, w); the bind pose for a bone no
    // action drives. Answers whether an action drives it.
    bool SampleBone(std::uint32_t i, float* position, float* rotation);
    // Whether the channel's actions shape bone i (see the model blend).
    bool ContributesToBone(std::uint32_t i) const;

    State GetState() const { return state_; }
    std::uint32_t GetFlags() const { return flags_; }
    void SetOverride(bool on) { SetFlag(kOverride, on); }
    Action* GetCurrentAction() const;
    Action* GetNextAction() const { return next_.Get(); }
    std::string GetCurrentActionName() const;
    std::string GetNextActionName() const;
    float GetTotalLength() const;
    float GetPlayTime() const;
    float GetActionTime() const { return actionTime_; }
    float GetEntryLength() const { return entryLength_; }
    std::uint32_t GetEntryIndex() const { return entryIndex_; }
    // -1 outside state 7 without a next action, else the loop setting for what comes next.
    int GetNextLoop() const;
    float GetBlendInFactor() const;
    float GetMix() const { return mix_; }
    float GetCrossFadeCountdown() const { return crossFadeCountdown_; }
    float GetBlendInCountdown() const { return blendInCountdown_; }

    void SetLayerWeight(float w) { layerWeight_ = w; }
    float GetLayerWeight() const { return layerWeight_; }
    void SetMode(std::uint32_t mode);
    std::uint32_t GetMode() const { return mode_; }
    void SetCrossFadeTime(float t) { crossFadeTime_ = t; }
    float GetCrossFadeTime() const { return crossFadeTime_; }
    // A time that is not a finite number blends nothing in: an endless blend-in would never
    // let the action show.
    void SetBlendInTime(float t);
    float GetBlendInTime() const { return blendInTime_; }
    void SetSelection(std::uint32_t word) { selection_ = word; }
    std::uint32_t GetSelection() const { return selection_; }

    // Root motion.
    bool RootMotionInProgress() const { return (flags_ & kCrossFading) != 0; }
    bool PendingActionReady() const { return state_ == kNext && next_; }
    void RequestRootTarget() { flags_ |= kRootTargetWanted; }
    void SetRootTarget(const float* target);
    const float* GetRootTarget() const { return rootTarget_; }
    const float* GetAppliedOffset() const { return appliedOffset_; }
    void SetAppliedOffset(const float* offset);
    const float* GetAccumulatedRoot() const { return accumulatedRoot_; }
    const float* GetRootStart() const { return rootStart_; }

    // The samplers of the current and the next action (their root-scaling switches).
    ActionSampler& GetCurrentSampler() { return currentSampler_; }
    ActionSampler& GetNextSampler() { return nextSampler_; }

private:
    void SetFlag(std::uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    Action* Resolve(std::string_view name, int mode);
    std::vector<SharedPtr<Action>> ResolveAll(const std::vector<std::string>& names);
    // Whether Reset ran since the call that read `life` from resets_ began.
    bool ResetSince(std::uint32_t life) const { return resets_ != life; }
    void SetCurrent(Action* action);
    void SetNext(Action* action);
    void ReleaseBoth();
    // The current action at t, a looping one wrapped to its start at its end, any other held
    // at its last pose.
    void SampleCurrent(float t, bool loop);
    void SampleNext(float t);
    // The current action as a still pose at t (a pose, a blend, a cross-fade list's entries).
    void SampleStill(float t);
    void BeginAction();
    void TakeRootStart();
    void FoldAppliedOffset();
    // A fade under way ends: nothing fades and no next action waits (what the host plays now
    // takes its place).
    void EndFade();
    // The fade ends and no next action waits, whether or not one fades in: what the host plays now
    // stands alone until the host sets what follows it.
    void DropWhatFollows();
    // A cross-fade list's mix at the entry time the frame shows: 1 at the entry's start, 0 at its
    // end.
    void MixByEntryTime();
    void Idle();
    // Wraps the action time into the entry length and gives the play time its value.
    void WrapTimes();
    void AdvanceTimes(float dt);
    void StepSingle();
    void StepNext(bool fadeEnded);
    // The fade into the next action begins, over at most the remaining seconds; the owner is
    // asked for a new root target.
    void StartCrossFade(float remaining);
    void StepEntries();
    // The entry lengths become the lengths of the actions listed, in their order.
    void TakeEntryLengths(const std::vector<SharedPtr<Action>>& entries);
    // The lengths of what plays, taken again from the actions held (a list's, a sequence's, a
    // single action's); a cross-fade list's durations, a pose and a mix keep theirs.
    void TakeLengthsOfActions();
    void StepCrossFadeList(float dt);
    void StartSequence(std::vector<SharedPtr<Action>>& target,
                       const std::vector<std::string>& names, bool loop, State several);
    const Bone* BoneAt(std::uint32_t i) const;

    State state_ = kIdle;
    std::uint32_t resets_ = 0;  // how many times Reset ran
    ActionOwner* owner_ = nullptr;
    SharedPtr<Action> current_;
    SharedPtr<Action> next_;
    ActionSampler currentSampler_;
    ActionSampler nextSampler_;
    float weightA_ = 0.5f;
    float weightB_ = 0.5f;
    float mix_ = 0.0f;
    std::uint32_t entryIndex_ = 0;
    float entryLength_ = 0.0f;
    std::vector<SharedPtr<Action>> list_;
    std::vector<SharedPtr<Action>> sequence_;
    std::vector<SharedPtr<Action>> pending_;
    std::vector<float> entryLengths_;
    float actionTime_ = 0.0f;
    float playTime_ = 0.0f;
    float crossFadeTime_ = 0.0f;
    float blendInTime_ = 0.3f;
    float crossFadeCountdown_ = 0.0f;
    // The running cross-fade's length: the cross-fade time, or less when less of the current
    // action was left when the host named the next one (until the fade begins, what was left
    // then). The current action's share falls from 1 to 0 over it.
    float crossFadeLength_ = 0.0f;
    float blendInCountdown_ = 0.0f;
    std::uint32_t flags_ = kTimeRunsInBlendIn;
    float layerWeight_ = 0.25f;
    std::uint32_t selection_ = 0;
    float lastElapsed_ = 0.0f;
    std::uint32_t mode_ = kModeTimeInBlendIn | kModePlayTimeInCrossFade;
    float accumulatedRoot_[3] = {};
    float rootStart_[3] = {};
    float rootStep_[3] = {};
    float rootTarget_[3] = {};
    float appliedOffset_[3] = {};
};

}  // namespace Zel
