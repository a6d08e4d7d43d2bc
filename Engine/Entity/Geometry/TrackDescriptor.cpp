/*
 * Copies three floats into out: the bone's local bind position or the track's constant position.
 */
#include "Entity/Geometry/TrackDescriptor.h"

#include <cstring>

#include "Entity/Geometry/Bone.h"

namespace Zel {

void TrackDescriptor::ConstantPositionFor(const Bone* bone, float* out) const {
    // A null bone makes this false, so the bone is read only when non-null.
    const bool bindPosition =
        bone && (!hasConstantPosition || (bone->GetParent() && !bone->IsHeadFlagged()));
    std::memcpy(out, bindPosition ? bone->GetLocalPosition() : constantPosition, 3 * sizeof(float));
}

}  // namespace Zel
