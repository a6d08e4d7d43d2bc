/*
 * Ties an action to its animation resource and a shared skeleton. Bind clears and rebinds the host
 * sampler, swapping the skeleton only when it differs and giving the old one back to the skeleton
 * manager. The root scaling is reapplied to the sampler on every bind or scaling change.
 */
#include "Entity/Geometry/Action.h"

#include "Core/Globals.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"

namespace Zel {

namespace {

// Answered by reference when no resource is bound, so it has to live for the whole program.
const std::string kNoName;

}  // namespace

Action::~Action() {
    ReleaseSkeleton();
}

void Action::Reset() {
    DetachInterface();
    hostStates_.Clear();
    resource_.Reset();
    ReleaseSkeleton();
    name_.clear();
    loop_ = true;
    scaling_ = RootScaling();
}

void Action::SetRootScaling(const RootScaling& scaling) {
    scaling_ = scaling;
    ApplyRootScaling(hostStates_);
}

void Action::ApplyRootScaling(ActionSampler& sampler) const {
    sampler.SetPlanarScale(scaling_.planar);
    sampler.SetHeightScale(scaling_.height);
    sampler.SetHeightFactor(scaling_.factor);
}

void Action::Bind(ActionResource* resource, Skeleton* skeleton) {
    hostStates_.Clear();
    resource_.Assign(resource);
    if (skeleton_ != skeleton) {
        ReleaseSkeleton();
        skeleton_ = skeleton;
    }
    hostStates_.Bind(resource, skeleton);
    ApplyRootScaling(hostStates_);
}

const std::string& Action::GetResourceName() const {
    return resource_ ? resource_->GetName() : kNoName;
}

void Action::ReleaseSkeleton() {
    if (!skeleton_)
        return;
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    if (skeletons)
        skeletons->ReleaseShared(skeleton_);
    // Cleared even when no manager is found, so later releases, such as the destructor's after
    // Reset, do nothing.
    skeleton_ = nullptr;
}

}  // namespace Zel
