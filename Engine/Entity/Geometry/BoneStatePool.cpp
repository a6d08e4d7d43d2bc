/*
 * Hands out bone states from a lock-guarded free list, making and counting new ones when it is
 * empty. Released states queue at the back, so Acquire takes the longest-free one.
 */
#include "Entity/Geometry/BoneStatePool.h"

#include "Core/SectionGuard.h"
#include "Entity/Geometry/BoneState.h"

namespace Zel {

BoneStatePool::~BoneStatePool() {
    for (BoneState* state : free_) delete state;
}

BoneState* BoneStatePool::Acquire() {
    SectionGuard guard(lock_);
    if (free_.empty()) {
        ++created_;
        return new BoneState();
    }
    BoneState* state = free_.front();
    free_.pop_front();
    return state;
}

void BoneStatePool::Release(BoneState* state) {
    if (!state)
        return;
    SectionGuard guard(lock_);
    // Reset runs before the state is queued, so another thread's Acquire never gets one that has
    // not been reset.
    state->Reset();
    free_.push_back(state);
}

std::uint32_t BoneStatePool::GetCreatedCount() {
    SectionGuard guard(lock_);
    return created_;
}

std::uint32_t BoneStatePool::GetFreeCount() {
    SectionGuard guard(lock_);
    return static_cast<std::uint32_t>(free_.size());
}

}  // namespace Zel
