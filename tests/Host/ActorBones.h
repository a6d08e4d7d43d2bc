// What a host reads of an actor's skeleton.
#pragma once

#include <cstdint>

#include "Interface/IActor.h"
#include "Interface/ISkeleton.h"

namespace ZelTest {

// The number of bones of the actor's skeleton, 0 without one; the skeleton is given back.
inline std::uint32_t BoneCount(ZelI::IActor& actor) {
    ZelI::ISkeleton* skeleton = actor.GetSkeleton();
    const std::uint32_t count = skeleton ? skeleton->GetBoneCount() : 0;
    if (skeleton)
        skeleton->Release();
    return count;
}

}  // namespace ZelTest
