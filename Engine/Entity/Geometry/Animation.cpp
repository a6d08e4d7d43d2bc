/*
 * Base of AnimationTrack, a resource that makes per-user AnimationState objects and holds a base
 * position, rotation and scale for bones without keys.
 */
#include "Entity/Geometry/Animation.h"

#include <algorithm>

#include "Entity/Geometry/AnimationState.h"

namespace Zel {

Animation::Animation(CResourceManager* manager, std::string_view name, std::string_view group,
                     std::uint32_t handle)
    : CResource(manager, name, group, handle) {}

Animation::~Animation() = default;

std::unique_ptr<AnimationState> Animation::CreateAnimationState() {
    return std::make_unique<AnimationState>(this);
}

// Copies three position floats, four rotation floats and three scale floats, so each pointer must
// reach that many values.
void Animation::SetBaseTransform(const float* position, const float* rotation, const float* scale) {
    std::copy(position, position + 3, basePosition_);
    std::copy(rotation, rotation + 4, baseRotation_);
    std::copy(scale, scale + 3, baseScale_);
}

}  // namespace Zel
