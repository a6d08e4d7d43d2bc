/*
 * Holds one user's playback of an ActionResource against a skeleton. Bind makes one state per
 * skeleton bone from the tracks, matching bones by name. Sample clamps or wraps the time, writes
 * each state's pose into its bone, then scales the root. Every state keeps a pointer to this
 * sampler's boundStates_ counter, so anything that moves states between samplers must repoint it.
 */
#include "Entity/Geometry/ActionSampler.h"

#include <algorithm>
#include <utility>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/Skeleton.h"

namespace Zel {

void ActionSampler::Bind(const ActionResource* resource, const Skeleton* skeleton) {
    // Old states go first, so a bind with a null argument still leaves the sampler empty.
    states_.clear();
    resource_ = resource;
    skeleton_ = skeleton;
    if (!resource || !skeleton)
        return;
    states_.resize(skeleton->GetBoneCount());
    for (std::uint32_t i = 0; i < resource->GetTrackCount(); ++i) {
        // Bones are matched by name, not by the resource's index, so a track binds to whatever
        // index its bone has in this skeleton; a track whose bone is index 5 here fills
        // states_[5].
        const char* name = resource->GetBoneName(i);
        if (!name)
            continue;
        const std::int32_t bone = skeleton->GetBoneIndex(name);
        // Unknown names and out-of-range indices are skipped; when two tracks name one bone, the
        // later one replaces the earlier.
        if (bone < 0 || static_cast<std::size_t>(bone) >= states_.size())
            continue;
        AnimationTrack* track = resource->GetTrack(i);
        std::unique_ptr<AnimationState> state = track->CreateAnimationState();
        track->FillConstants(*state);
        // Each state updates this sampler's counter, which HasBoundStates reads.
        state->SetBoundCount(&boundStates_);
        states_[static_cast<std::size_t>(bone)] = std::move(state);
    }
}

void ActionSampler::Clear() {
    states_.clear();
    resource_ = nullptr;
    skeleton_ = nullptr;
    planarScale_ = heightScale_ = false;
    heightFactor_ = 1.0f;
}

void ActionSampler::SwapStates(ActionSampler& other) {
    std::swap(resource_, other.resource_);
    std::swap(skeleton_, other.skeleton_);
    states_.swap(other.states_);
    std::swap(boundStates_, other.boundStates_);
    // The counters were swapped along with the states, so each state is repointed at the counter
    // of the sampler that now owns it.
    for (auto& state : states_)
        if (state)
            state->SetBoundCount(&boundStates_);
    for (auto& state : other.states_)
        if (state)
            state->SetBoundCount(&other.boundStates_);
}

void ActionSampler::Sample(float& time, bool loop) {
    if (!resource_ || !skeleton_)
        return;
    const float length = resource_->GetLength();
    // A negative or NaN time starts at 0.
    if (!(time >= 0.0f))
        time = 0.0f;
    // With length 2.0 and time 2.5, looping gives 0 and not looping gives 2.0; a time equal to the
    // length also wraps to 0 when looping.
    if (time >= length)
        time = loop ? 0.0f : length;
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (!states_[i])
            continue;
        // The tracks follow the action's loop flag: a track shorter than a looping action wraps
        // on its own, one of an action that does not loop holds its last pose.
        states_[i]->SetLoop(loop);
        states_[i]->SetEnded(false);
        // Each state samples a copy, so whatever a state does to its own time never changes the
        // caller's time.
        float t = time;
        states_[i]->Sample(t, skeleton_->GetBone(static_cast<std::uint32_t>(i)));
    }
    AnimationState* root = GetState(0);
    // Bone 0 is the root; without a root state, or with both switches off, sampling ends here.
    if (!root || !(planarScale_ || heightScale_))
        return;
    float* position = root->GetPosition();
    const Animation* track = root->GetAnimation();
    // When the root track has no position keys, its base position is copied in before scaling, so
    // the scale applies to the base value.
    if (track && track->GetPositionKeyCount() == 0)
        std::copy(track->GetBasePosition(), track->GetBasePosition() + 3, position);
    ScaleRoot(position);
}

void ActionSampler::ScaleRoot(float* position) const {
    if (heightScale_)
        position[2] *= heightFactor_;
    if (planarScale_) {
        const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
        // Without a config manager, x and y keep a scale of 1.
        const float scale = config ? config->GetActorMoveScale() : 1.0f;
        position[0] *= scale;
        position[1] *= scale;
    }
}

}  // namespace Zel
