#include "Entity/Character/AnimationChannel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/DebugHelperImpl.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/HostFloat.h"
#include "Core/LogDispatch.h"
#include "Entity/Geometry/ActionOwner.h"
#include "Entity/Geometry/Animation.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/Skeleton.h"
#include "Math/Quaternion.h"

namespace Zel {

namespace {

float Clamp01(float v) {
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// t wrapped into [0, length) when looping, else clamped to [0, length]; 0 for a length of 0.
float FitTime(float t, float length, bool loop) {
    if (!(length > 0.0f) || !(t > 0.0f))
        return 0.0f;
    if (!loop)
        return std::min(t, length);
    const float wrapped = std::fmod(t, length);
    return wrapped > 0.0f ? wrapped : 0.0f;
}

// Whether the state's track shapes its bone: a moving track, or a constant one that keeps its
// rotation.
bool Shapes(const AnimationState* state) {
    const Animation* track = state ? state->GetAnimation() : nullptr;
    return track && (!track->IsConstant() || track->KeepsRotation());
}

// A pose, a mix, a cross-fade list or nothing: what the channel shows does not play, and the
// times and entry length it holds belong to what played before.
bool ShowsStill(AnimationChannel::State state) {
    return state == AnimationChannel::kPose || state == AnimationChannel::kBlend ||
           state == AnimationChannel::kCrossFadeList || state == AnimationChannel::kIdle;
}

// The first weight's share of two (each finite and not below 0); an even share when neither
// weighs. Weights whose sum no float holds are weighed against the larger of them instead.
float ShareOfFirst(float a, float b) {
    if (!std::isfinite(a + b)) {
        const float larger = std::max(a, b);
        a /= larger;
        b /= larger;
    }
    return a + b > 0.0f ? a / (a + b) : 0.5f;
}

float Sum(const std::vector<float>& values, std::size_t count) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < count && i < values.size(); ++i) sum += values[i];
    return sum;
}

}  // namespace

AnimationChannel::AnimationChannel(ActionOwner* owner) : owner_(owner) {}

void AnimationChannel::SetOwner(ActionOwner* owner) {
    owner_ = owner;
}

Action* AnimationChannel::Resolve(std::string_view name, int mode) {
    if (!owner_)
        return nullptr;
    Action* action = mode == kTreeLookup ? owner_->FindTreeAction(name) : owner_->FindAction(name);
    if (!action && mode == kTreeLookup) {
        const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
        DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper);
        if (reporter && !(config && config->NoActionLoad())) {
            const std::string text(name);
            reporter->Error("立即设置动作失败,动作名为%s!", text.c_str());
        }
    }
    return action;
}

std::vector<SharedPtr<Action>> AnimationChannel::ResolveAll(const std::vector<std::string>& names) {
    std::vector<SharedPtr<Action>> found;
    for (const std::string& name : names) {
        if (Action* action = Resolve(name, 0))
            found.emplace_back(action);
    }
    return found;
}

void AnimationChannel::SetCurrent(Action* action) {
    if (current_.Get() == action && action)
        return;
    current_.Assign(action);
    currentSampler_.Bind(action ? action->GetResource() : nullptr,
                         action ? action->GetSkeleton() : nullptr);
    if (action)
        action->ApplyRootScaling(currentSampler_);
}

void AnimationChannel::SetNext(Action* action) {
    if (next_.Get() == action && action)
        return;
    next_.Assign(action);
    nextSampler_.Bind(action ? action->GetResource() : nullptr,
                      action ? action->GetSkeleton() : nullptr);
    if (action)
        action->ApplyRootScaling(nextSampler_);
}

void AnimationChannel::ReleaseBoth() {
    SetCurrent(nullptr);
    SetNext(nullptr);
}

void AnimationChannel::SampleCurrent(float t, bool loop) {
    if (current_)
        currentSampler_.Sample(t, loop);
}

void AnimationChannel::SampleNext(float t) {
    if (next_)
        nextSampler_.Sample(t, next_->IsLooping());
}

void AnimationChannel::SampleStill(float t) {
    if (current_)
        SampleCurrent(t, current_->IsLooping());
}

void AnimationChannel::Idle() {
    state_ = kIdle;
    ReleaseBoth();
    weightA_ = weightB_ = 0.5f;
    mix_ = 0.0f;
}

const Bone* AnimationChannel::BoneAt(std::uint32_t i) const {
    const Skeleton* skeleton = owner_ ? owner_->GetSkeleton() : nullptr;
    if (!skeleton && current_)
        skeleton = current_->GetSkeleton();
    return skeleton ? skeleton->GetBone(i) : nullptr;
}

int AnimationChannel::PlayAction(std::string_view name, bool loop, int mode) {
    // A name that does not resolve leaves what plays playing: the host may try a name it is not
    // sure of.
    const std::uint32_t life = resets_;
    Action* action = Resolve(name, mode);
    if (!action || ResetSince(life))
        return 1;
    SetFlag(kStopped, false);
    SetFlag(kLoop, loop);
    state_ = kSingle;
    if ((flags_ & kCrossFading) && action == next_.Get() && action != current_.Get()) {
        // The action being faded in keeps its sampled states.
        current_ = next_;
        currentSampler_.SwapStates(nextSampler_);
        if (current_)
            current_->ApplyRootScaling(currentSampler_);
    }
    SetCurrent(action);
    entryLength_ = action->GetLength();
    actionTime_ = playTime_ = 0.0f;
    float blendIn = blendInTime_;
    if ((flags_ & kCrossFading) && action == next_.Get())
        blendIn = std::min(blendInTime_, crossFadeCountdown_);
    // The action played ends the fade, whichever it is, and takes the place of a next action
    // still waiting: it plays alone, and the host may set what follows it.
    DropWhatFollows();
    BeginAction();
    if (crossFadeTime_ == 0.0f && blendInTime_ == 0.0f)
        std::copy(rootStart_, rootStart_ + 3, accumulatedRoot_);
    blendInCountdown_ = blendIn;
    return 0;
}

int AnimationChannel::SetNextAction(std::string_view name, bool loop, int mode) {
    if (flags_ & kStopped)
        return PlayAction(name, loop, mode);
    const std::uint32_t life = resets_;
    if (state_ != kSequence && state_ != kQueued) {
        if (flags_ & kCrossFading)
            return 1;
        Action* action = Resolve(name, mode);
        if (!action || ResetSince(life))
            return 1;
        // A pose, a mix or a cross-fade list shows its action without playing it: the times and
        // the entry length it leaves belong to what played before, so the action begins its run
        // here, as it does before a queued list (and with nothing shown the next one at once).
        if (ShowsStill(state_)) {
            entryLength_ = current_ ? current_->GetLength() : 0.0f;
            actionTime_ = playTime_ = 0.0f;
        }
        state_ = kNext;
        SetNext(action);
        crossFadeCountdown_ = std::min(crossFadeTime_, entryLength_ - actionTime_);
        crossFadeLength_ = entryLength_ - actionTime_;
        SetFlag(kNextLoop, loop);
        return 0;
    }
    // A sequence keeps only the latest action to follow it, looping as the host asks; a name
    // that does not resolve changes nothing and says so, as it does outside a sequence.
    Action* action = Resolve(name, mode);
    if (!action || ResetSince(life))
        return 1;
    pending_.clear();
    pending_.emplace_back(action);
    SetFlag(kNextLoop, loop);
    state_ = kQueued;
    return 0;
}

int AnimationChannel::SetPose(std::string_view name) {
    // A name that does not resolve leaves what plays playing, as PlayAction does.
    const std::uint32_t life = resets_;
    Action* action = Resolve(name, 0);
    if (!action || ResetSince(life))
        return 1;
    // A pose, like a list or a sequence, has no next action: one still waiting goes.
    DropWhatFollows();
    SetCurrent(action);
    SampleStill(kPoseTime);
    weightA_ = weightB_ = 0.0f;
    state_ = kPose;
    // A pose shows whatever played before it, a one-shot that ran to its end too.
    SetFlag(kStopped, false);
    return 0;
}

int AnimationChannel::SetBlendActions(std::uint32_t index, std::string_view name, float weight) {
    if (index > 1)
        return 3;
    EndFade();
    state_ = kBlend;
    // A mix shows whatever played before it, a one-shot that ran to its end too.
    SetFlag(kStopped, false);
    const std::uint32_t life = resets_;
    Action* action = Resolve(name, 0);
    if (ResetSince(life))
        return 1;
    // A weight that is no finite number, or below 0, weighs nothing: the mix of the two must
    // stay a share between them.
    if (!std::isfinite(weight) || weight < 0.0f)
        weight = 0.0f;
    if (index == 0) {
        SetCurrent(action);
        weightA_ = action ? weight : 0.0f;
        SampleStill(kPoseTime);
    } else {
        SetNext(action);
        weightB_ = action ? weight : 0.0f;
        SampleNext(kPoseTime);
    }
    return action ? 0 : 1;
}

void AnimationChannel::PlayCrossFadeList(const std::vector<std::string>& names,
                                         const std::vector<float>& durations, bool loop) {
    EndFade();
    SetFlag(kLoop, loop);
    SetFlag(kStopped, false);
    list_.clear();
    entryLengths_.clear();
    entryIndex_ = 0;
    entryLength_ = actionTime_ = playTime_ = 0.0f;
    const std::uint32_t life = resets_;
    // A reset during a lookup gave the channel to its next user: nothing found goes into its list.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        Action* action = Resolve(names[i], 0);
        if (ResetSince(life))
            return;
        if (action) {
            list_.emplace_back(action);
            // A duration that is no number, or below 0, fades in no time: the list goes on.
            const float duration = i < durations.size() ? durations[i] : 0.0f;
            entryLengths_.push_back(duration > 0.0f ? duration : 0.0f);
        }
    }
    if (!names.empty()) {
        Action* action = Resolve(names.back(), 0);
        if (ResetSince(life))
            return;
        if (action)
            list_.emplace_back(action);
    }
    if (list_.empty()) {
        Idle();
        return;
    }
    entryLength_ = entryLengths_.empty() ? 0.0f : entryLengths_.front();
    // Every entry, the last one too, shows its pose at time 0 as this channel sampled it.
    SetCurrent(list_[0].Get());
    SampleStill(0.0f);
    if (list_.size() == 1) {
        state_ = kPose;
        return;
    }
    state_ = kCrossFadeList;
    SetNext(list_[1].Get());
    SampleNext(0.0f);
}

void AnimationChannel::StartSequence(std::vector<SharedPtr<Action>>& target,
                                     const std::vector<std::string>& names, bool loop,
                                     State several) {
    DropWhatFollows();
    SetFlag(kLoop, loop);
    SetFlag(kStopped, false);
    const std::uint32_t life = resets_;
    std::vector<SharedPtr<Action>> found = ResolveAll(names);
    if (ResetSince(life))
        return;
    target = std::move(found);
    TakeEntryLengths(target);
    if (target.empty()) {
        Idle();
        return;
    }
    entryIndex_ = 0;
    actionTime_ = playTime_ = 0.0f;
    SetCurrent(target[0].Get());
    entryLength_ = entryLengths_[0];
    state_ = target.size() == 1 ? kSingle : several;
    BeginAction();
}

void AnimationChannel::PlaySequence(const std::vector<std::string>& names, bool loop) {
    StartSequence(list_, names, loop, kList);
}

void AnimationChannel::PlaySequenceLoop(const std::vector<std::string>& names, bool loop) {
    StartSequence(sequence_, names, loop, kSequence);
}

void AnimationChannel::QueueSequence(const std::vector<std::string>& names, bool loop) {
    // A pose, a mix or a cross-fade list shows its action without playing it: the times and the
    // entry length it leaves belong to what played before, so the action begins its run here.
    const bool still = ShowsStill(state_);
    // A list none of whose names is known queues nothing, and what plays goes on as it was.
    const std::uint32_t life = resets_;
    std::vector<SharedPtr<Action>> found = ResolveAll(names);
    if (found.empty() || ResetSince(life))
        return;
    // The list follows the sequence in place of a next action still waiting.
    DropWhatFollows();
    sequence_.clear();
    entryLengths_.clear();
    if (current_) {
        sequence_.push_back(current_);
        entryLengths_.push_back(current_->GetLength());
    }
    entryIndex_ = 0;
    SetFlag(kNextLoop, loop);
    pending_ = std::move(found);
    SetFlag(kStopped, false);
    state_ = kQueued;
    entryLength_ = entryLengths_.empty() ? 0.0f : entryLengths_[0];
    if (still)
        actionTime_ = playTime_ = 0.0f;
}

void AnimationChannel::Reset() {
    // Everything of the earlier playback goes; the host's three settings stay, and the flag that
    // lets the time run through a blend-in follows the mode word kept, as SetMode sets it.
    ++resets_;
    Idle();
    list_.clear();
    sequence_.clear();
    pending_.clear();
    entryLengths_.clear();
    const AnimationChannel fresh;
    entryIndex_ = fresh.entryIndex_;
    entryLength_ = fresh.entryLength_;
    actionTime_ = fresh.actionTime_;
    playTime_ = fresh.playTime_;
    crossFadeCountdown_ = fresh.crossFadeCountdown_;
    crossFadeLength_ = fresh.crossFadeLength_;
    blendInCountdown_ = fresh.blendInCountdown_;
    flags_ = (mode_ & kModeTimeInBlendIn) ? kTimeRunsInBlendIn : 0;
    layerWeight_ = fresh.layerWeight_;
    selection_ = fresh.selection_;
    lastElapsed_ = fresh.lastElapsed_;
    std::copy_n(fresh.accumulatedRoot_, 3, accumulatedRoot_);
    std::copy_n(fresh.rootStart_, 3, rootStart_);
    std::copy_n(fresh.rootStep_, 3, rootStep_);
    std::copy_n(fresh.rootTarget_, 3, rootTarget_);
    std::copy_n(fresh.appliedOffset_, 3, appliedOffset_);
}

bool AnimationChannel::RestartEntries() {
    std::vector<SharedPtr<Action>>* entries = nullptr;
    if (state_ == kList || state_ == kCrossFadeList)
        entries = &list_;
    else if (state_ == kSequence || state_ == kQueued)
        entries = &sequence_;
    if (!entries || entries->empty())
        return false;
    EndFade();
    SetFlag(kStopped, false);
    entryIndex_ = 0;
    actionTime_ = playTime_ = 0.0f;
    entryLength_ = entryLengths_.empty() ? 0.0f : entryLengths_.front();
    SetCurrent((*entries)[0].Get());
    if (state_ == kCrossFadeList) {
        SampleStill(0.0f);
        if (entries->size() > 1)
            SetNext((*entries)[1].Get());
        SampleNext(0.0f);
        return true;
    }
    BeginAction();
    return true;
}

void AnimationChannel::Rebind(const std::function<Action*(const Action&)>& find) {
    const auto other = [&find](const SharedPtr<Action>& held) -> Action* {
        Action* found = held ? find(*held) : nullptr;
        return found != held.Get() ? found : nullptr;
    };
    for (std::vector<SharedPtr<Action>>* entries : {&list_, &sequence_, &pending_})
        for (SharedPtr<Action>& entry : *entries)
            if (Action* found = other(entry))
                entry.Assign(found);
    Action* const current = other(current_);
    Action* const next = other(next_);
    if (current)
        SetCurrent(current);
    if (next)
        SetNext(next);
    TakeLengthsOfActions();
    if (!current && !next)
        return;
    // The new bindings hold no pose yet: each is sampled where the channel shows it.
    switch (state_) {
        case kPose:
        case kBlend:
            SampleStill(kPoseTime);
            SampleNext(kPoseTime);
            break;
        case kCrossFadeList:
            SampleStill(0.0f);
            SampleNext(0.0f);
            break;
        case kIdle:
            break;
        default:
            SampleCurrent(playTime_, (flags_ & kLoop) != 0);
            if (state_ == kNext)
                SampleNext(0.0f);
            if (current)
                TakeRootStart();
            break;
    }
}

void AnimationChannel::SetPlayTime(float t) {
    const bool loop = (flags_ & kLoop) != 0;
    if (state_ == kCrossFadeList || state_ == kList || state_ == kSingle) {
        actionTime_ = playTime_ = FitTime(t, entryLength_, loop);
        return;
    }
    if (state_ != kSequence || sequence_.empty())
        return;
    t = FitTime(t, Sum(entryLengths_, entryLengths_.size()), loop);
    std::size_t index = 0;
    while (index + 1 < sequence_.size() && t > entryLengths_[index]) {
        t -= entryLengths_[index];
        ++index;
    }
    actionTime_ = playTime_ = t;
    entryIndex_ = static_cast<std::uint32_t>(index);
    SetCurrent(sequence_[index].Get());
    entryLength_ = entryLengths_[index];
    BeginAction();
}

void AnimationChannel::Update(float dt) {
    dt = ElapsedStep(dt);
    lastElapsed_ = dt;
    bool fadeEnded = false;
    if (flags_ & kCrossFading) {
        crossFadeCountdown_ -= dt;
        if (!(crossFadeCountdown_ > 0.0f)) {
            crossFadeCountdown_ = 0.0f;
            SetFlag(kCrossFading, false);
            FoldAppliedOffset();
            fadeEnded = true;
        }
    } else if (flags_ & kBlendingIn) {
        blendInCountdown_ -= dt;
        if (!(blendInCountdown_ > 0.0f)) {
            blendInCountdown_ = 0.0f;
            SetFlag(kBlendingIn, false);
        }
    }
    switch (state_) {
        case kPose:
            std::fill(rootStep_, rootStep_ + 3, 0.0f);
            return;
        case kBlend:
            mix_ = ShareOfFirst(weightA_, weightB_);
            return;
        case kCrossFadeList:
            if (!list_.empty() && !(flags_ & kStopped))
                StepCrossFadeList(dt);
            return;
        case kIdle:
            return;
        default:
            break;
    }
    if (flags_ & kStopped)
        return;
    AdvanceTimes(dt);
    if (state_ == kSingle)
        StepSingle();
    else if (state_ == kNext)
        StepNext(fadeEnded);
    else
        StepEntries();
    // Sampled once the step has settled which action plays and where: an action taken over
    // this frame shows its own pose, and a one-shot at its end its last one, whatever the
    // action's own loop flag says.
    SampleCurrent(playTime_, (flags_ & kLoop) != 0);
    if (state_ == kNext)
        SampleNext(0.0f);
}

void AnimationChannel::AdvanceTimes(float dt) {
    if ((flags_ & kBlendingIn) && !(flags_ & kTimeRunsInBlendIn))
        return;
    actionTime_ += dt;
    if (!(flags_ & kCrossFading) || (mode_ & kModePlayTimeInCrossFade))
        playTime_ += dt;
}

void AnimationChannel::WrapTimes() {
    actionTime_ = FitTime(actionTime_, entryLength_, true);
    playTime_ = actionTime_;
}

void AnimationChannel::StepSingle() {
    if (!(actionTime_ > entryLength_))
        return;
    if (flags_ & kLoop) {
        WrapTimes();
    } else {
        SetFlag(kStopped, true);
        SetCurrent(nullptr);
        entryLength_ = actionTime_ = playTime_ = 0.0f;
    }
    BeginAction();
}

void AnimationChannel::StepNext(bool fadeEnded) {
    const float remaining = entryLength_ - actionTime_;
    // A finished cross-fade hands over at once: the times that end the fade and the action
    // differ by rounding, and the current pose must not come back for a frame in between.
    if (!(remaining > 0.0f) || fadeEnded) {
        // The next action's states, sampled at time 0 this frame, carry on as the current ones.
        current_ = next_;
        currentSampler_.SwapStates(nextSampler_);
        if (current_)
            current_->ApplyRootScaling(currentSampler_);
        SetNext(nullptr);
        SetFlag(kLoop, (flags_ & kNextLoop) != 0);
        actionTime_ = playTime_ = 0.0f;
        entryLength_ = current_ ? current_->GetLength() : 0.0f;
        state_ = kSingle;
        TakeRootStart();
        return;
    }
    if (remaining <= crossFadeTime_ && !(flags_ & kCrossFading) && crossFadeTime_ > 0.0f)
        StartCrossFade(remaining);
}

void AnimationChannel::StartCrossFade(float remaining) {
    SetFlag(kBlendingIn, false);
    SetFlag(kCrossFading, true);
    crossFadeCountdown_ = std::min(crossFadeTime_, remaining);
    // A next action named with less of the current one left than the cross-fade time fades in
    // over what was left: from the current pose, never from part way through the fade.
    crossFadeLength_ = std::min(crossFadeTime_, crossFadeLength_);
    // The fade's root motion is measured from here.
    std::fill(rootStep_, rootStep_ + 3, 0.0f);
    // Until the owner places its root this frame, the target is the root as the channel knows
    // it; the owner's placement then takes the point it measures, where the character stands,
    // so that the fade does not carry it back to where an earlier one began.
    std::copy(accumulatedRoot_, accumulatedRoot_ + 3, rootTarget_);
    SetFlag(kRootTargetWanted, true);
}

void AnimationChannel::StepEntries() {
    std::vector<SharedPtr<Action>>* entries = state_ == kList ? &list_ : &sequence_;
    bool moved = false;
    // One step may pass several entries (a long step, or entries shorter than it): the time
    // left over goes on into the entries that follow.
    for (;;) {
        const bool last = entryIndex_ + 1 >= entries->size();
        // The last entry of a sequence that does not loop holds its last pose at its end, as a
        // single action does; it ends once the time passes it.
        const bool holds = last && state_ != kQueued && !(flags_ & kLoop);
        if (holds ? !(actionTime_ > entryLength_) : actionTime_ < entryLength_)
            break;
        actionTime_ = std::max(actionTime_ - entryLength_, 0.0f);
        moved = true;
        if (!last) {
            ++entryIndex_;
        } else if (state_ == kQueued) {
            entryIndex_ = 0;
            state_ = kSequence;
            SetFlag(kLoop, (flags_ & kNextLoop) != 0);
            sequence_ = std::move(pending_);
            pending_.clear();
            entries = &sequence_;
            TakeEntryLengths(sequence_);
            if (sequence_.empty()) {
                Idle();
                return;
            }
        } else if (flags_ & kLoop) {
            // Whole rounds of the sequence are taken out at once; a sequence of no length
            // stays at its start.
            entryIndex_ = 0;
            const float total = Sum(entryLengths_, entries->size());
            actionTime_ = FitTime(actionTime_, total, true);
            if (!(total > 0.0f)) {
                entryLength_ = entryLengths_.empty() ? 0.0f : entryLengths_[0];
                break;
            }
        } else {
            actionTime_ = playTime_ = 0.0f;
            entries->clear();
            entryLengths_.clear();
            ReleaseBoth();
            SetFlag(kStopped, true);
            entryLength_ = 0.0f;
            BeginAction();
            return;
        }
        entryLength_ = entryIndex_ < entryLengths_.size() ? entryLengths_[entryIndex_] : 0.0f;
    }
    if (!moved)
        return;
    playTime_ = actionTime_;
    SetCurrent((*entries)[entryIndex_].Get());
    BeginAction();
}

void AnimationChannel::TakeEntryLengths(const std::vector<SharedPtr<Action>>& entries) {
    entryLengths_.clear();
    for (const SharedPtr<Action>& action : entries) entryLengths_.push_back(action->GetLength());
}

void AnimationChannel::TakeLengthsOfActions() {
    switch (state_) {
        case kList:
            TakeEntryLengths(list_);
            break;
        case kSequence:
        case kQueued:
            TakeEntryLengths(sequence_);
            break;
        case kSingle:
        case kNext:
            if (current_)
                entryLength_ = current_->GetLength();
            return;
        default:
            return;
    }
    entryLength_ = entryIndex_ < entryLengths_.size() ? entryLengths_[entryIndex_] : 0.0f;
}

void AnimationChannel::StepCrossFadeList(float dt) {
    actionTime_ += dt;
    playTime_ += dt;
    MixByEntryTime();
    if (actionTime_ < entryLength_)
        return;
    // One step may pass several fades (a long step, or fades shorter than it): the time left
    // over goes on into the fades that follow, and whole rounds of a looping list are taken out
    // at once. Each pass moves on by an entry; a round is walked at most twice.
    for (std::size_t pass = 0; pass <= 2 * list_.size(); ++pass) {
        actionTime_ = std::max(actionTime_ - entryLength_, 0.0f);
        ++entryIndex_;
        if (entryIndex_ + 1 >= list_.size()) {
            if (!(flags_ & kLoop)) {
                list_.clear();
                entryLengths_.clear();
                ReleaseBoth();
                SetFlag(kStopped, true);
                // Nothing plays any more: no length either, as at the end of a one-shot.
                mix_ = entryLength_ = actionTime_ = playTime_ = 0.0f;
                return;
            }
            entryIndex_ = 0;
            actionTime_ = FitTime(actionTime_, Sum(entryLengths_, list_.size() - 1), true);
        }
        entryLength_ = entryIndex_ < entryLengths_.size() ? entryLengths_[entryIndex_] : 0.0f;
        if (actionTime_ < entryLength_ || (entryIndex_ == 0 && !(actionTime_ > 0.0f)))
            break;
    }
    playTime_ = actionTime_;
    MixByEntryTime();
    SetCurrent(list_[entryIndex_].Get());
    SetNext(list_[entryIndex_ + 1].Get());
    SampleStill(0.0f);
    SampleNext(0.0f);
}

void AnimationChannel::BeginAction() {
    if (blendInTime_ > 0.0f) {
        SetFlag(kBlendingIn, true);
        SetFlag(kCrossFading, false);
        blendInCountdown_ = std::min(blendInTime_, entryLength_);
    }
    TakeRootStart();
}

void AnimationChannel::TakeRootStart() {
    const Bone* root = BoneAt(0);
    const AnimationState* rootState = current_ ? currentSampler_.GetState(0) : nullptr;
    std::fill(rootStart_, rootStart_ + 3, 0.0f);
    if (rootState && rootState->GetAnimation()) {
        rootState->GetAnimation()->GetFirstPosition(rootStart_);
        currentSampler_.ScaleRoot(rootStart_);
    } else if (root) {
        std::copy(root->GetLocalPosition(), root->GetLocalPosition() + 3, rootStart_);
    }
    std::fill(rootStep_, rootStep_ + 3, 0.0f);
    if (!(mode_ & kModeAccumulateRoot)) {
        std::copy(rootStart_, rootStart_ + 3, accumulatedRoot_);
        return;
    }
    if (!(mode_ & kModeNoBindCorrection)) {
        for (int k = 0; k < 2; ++k)
            accumulatedRoot_[k] += rootStart_[k] - (root ? root->GetLocalPosition()[k] : 0.0f);
    }
    accumulatedRoot_[2] = rootStart_[2];
}

void AnimationChannel::DropWhatFollows() {
    EndFade();
    SetNext(nullptr);
}

void AnimationChannel::MixByEntryTime() {
    mix_ = entryLength_ > 0.0f ? Clamp01(1.0f - actionTime_ / entryLength_) : 0.0f;
}

void AnimationChannel::EndFade() {
    if (!(flags_ & kCrossFading))
        return;
    SetNext(nullptr);
    SetFlag(kCrossFading, false);
    crossFadeCountdown_ = 0.0f;
    FoldAppliedOffset();
}

void AnimationChannel::FoldAppliedOffset() {
    for (int k = 0; k < 3; ++k) {
        accumulatedRoot_[k] += appliedOffset_[k];
        appliedOffset_[k] = 0.0f;
    }
}

bool AnimationChannel::SampleBone(std::uint32_t i, float* position, float* rotation) {
    const Bone* bone = BoneAt(i);
    const auto poseOf = [&](const ActionSampler& sampler, const Action* action, float* p,
                            float* r) {
        const AnimationState* state = action ? sampler.GetState(i) : nullptr;
        if (state) {
            std::copy(state->GetPosition(), state->GetPosition() + 3, p);
            std::copy(state->GetRotation(), state->GetRotation() + 4, r);
            return true;
        }
        if (bone) {
            std::copy(bone->GetLocalPosition(), bone->GetLocalPosition() + 3, p);
            std::copy(bone->GetLocalRotation(), bone->GetLocalRotation() + 4, r);
        } else {
            std::fill(p, p + 3, 0.0f);
            r[0] = r[1] = r[2] = 0.0f;
            r[3] = 1.0f;
        }
        return false;
    };
    // w is the current action's share.
    const auto blend = [&](float w) {
        float p[3], r[4];
        const bool a = poseOf(currentSampler_, current_.Get(), position, rotation);
        const bool b = poseOf(nextSampler_, next_.Get(), p, r);
        for (int k = 0; k < 3; ++k) position[k] = w * position[k] + (1.0f - w) * p[k];
        Quaternion::Slerp(rotation, rotation, r, 1.0f - w);
        return a || b;
    };
    switch (state_) {
        case kBlend:
        case kCrossFadeList:
            return blend(mix_);
        case kNext: {
            if (!(flags_ & kCrossFading))
                return poseOf(currentSampler_, current_.Get(), position, rotation);
            // A fade of no length switches at once.
            const float f = crossFadeLength_ > 0.0f
                                ? Clamp01(crossFadeCountdown_ / crossFadeLength_)
                                : 0.0f;
            const bool driven = blend(f);
            if (i == 0)
                std::copy(position, position + 3, accumulatedRoot_);
            return driven;
        }
        case kIdle:
            poseOf(currentSampler_, nullptr, position, rotation);
            return false;
        default:
            return poseOf(currentSampler_, current_.Get(), position, rotation);
    }
}

bool AnimationChannel::ContributesToBone(std::uint32_t i) const {
    // A mix whose first action could not be found weighs that slot at nothing: the second one
    // alone shapes the bones then.
    const bool mixes = (state_ == kBlend || state_ == kCrossFadeList) && next_;
    if (state_ == kIdle || (!current_ && !mixes))
        return false;
    if (const AnimationState* state = current_ ? currentSampler_.GetState(i) : nullptr) {
        if (Shapes(state) || ((flags_ & kBlendingIn) && selection_ == 0))
            return true;
    }
    if (mixes)
        return Shapes(nextSampler_.GetState(i));
    return false;
}

Action* AnimationChannel::GetCurrentAction() const {
    return current_.Get();
}

std::string AnimationChannel::GetCurrentActionName() const {
    return current_ ? current_->GetName() : std::string();
}

std::string AnimationChannel::GetNextActionName() const {
    if (state_ == kQueued)
        return pending_.empty() ? std::string() : pending_.front()->GetName();
    return next_ ? next_->GetName() : std::string();
}

float AnimationChannel::GetTotalLength() const {
    if (state_ == kSequence || state_ == kQueued)
        return Sum(entryLengths_, entryLengths_.size());
    return entryLength_;
}

float AnimationChannel::GetPlayTime() const {
    if (state_ == kSequence || state_ == kQueued)
        return actionTime_ + Sum(entryLengths_, entryIndex_);
    return actionTime_;
}

int AnimationChannel::GetNextLoop() const {
    if (state_ != kQueued && !next_)
        return -1;
    return (flags_ & kNextLoop) ? 1 : 0;
}

float AnimationChannel::GetBlendInFactor() const {
    if (!(flags_ & kBlendingIn))
        return 1.0f;
    if (blendInCountdown_ < FLT_EPSILON)
        return 0.0f;
    // The share of the pose the bone stood in that the blend-in still has to cover: the countdown
    // left over the countdown before this step. Frame after frame the shares multiply to the
    // time left over the blend-in time, so the pose moves evenly, whatever the host's steps.
    return Clamp01(blendInCountdown_ / (blendInCountdown_ + lastElapsed_));
}

void AnimationChannel::SetMode(std::uint32_t mode) {
    mode_ = mode;
    SetFlag(kTimeRunsInBlendIn, (mode & kModeTimeInBlendIn) != 0);
}

void AnimationChannel::SetBlendInTime(float t) {
    blendInTime_ = std::isfinite(t) ? t : 0.0f;
}

void AnimationChannel::SetRootTarget(const float* target) {
    if (!(flags_ & kRootTargetWanted))
        return;
    std::copy(target, target + 3, rootTarget_);
    SetFlag(kRootTargetWanted, false);
}

void AnimationChannel::SetAppliedOffset(const float* offset) {
    std::copy(offset, offset + 3, appliedOffset_);
}

}  // namespace Zel
