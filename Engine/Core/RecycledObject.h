// Base of pooled objects: scene nodes and what derives from them, sub-entities, bones, bone
// states, bound shapes, actions, interface wrappers. Pooled objects are never deleted by their
// users; they go back to their pool (CObjectPool, Factory).
//
// Each object counts its lives. The count moves on when the object's user lets go of it (Retire:
// the pool does it on every return, an owner that parks a released object before its return does
// it at the release), so that work addressed to an earlier life (a queued task, a deferred
// request) can tell, through PoolRef, that its object is gone, even after the pool has handed the
// same object to a new user. Pools keep their objects until they are destroyed themselves, so
// reading the count of a retired object is always safe while the pool lives.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zel {

class RecycledObject {
public:
    RecycledObject() = default;
    virtual ~RecycledObject() = default;
    RecycledObject(const RecycledObject&) = delete;
    RecycledObject& operator=(const RecycledObject&) = delete;

    // Brings the object back to its freshly constructed state. Factory::Release calls it, outside
    // the factory's lock, before the object returns to the free list.
    virtual void Reset() = 0;

    // The object's current life; any thread.
    std::uint32_t GetGeneration() const { return generation_.load(std::memory_order_acquire); }
    // Ends the current life: every PoolRef taken before answers null from now on. Any thread.
    void Retire() { generation_.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint32_t> generation_{0};
};

}  // namespace Zel
