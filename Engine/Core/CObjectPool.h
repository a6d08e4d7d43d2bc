// The object pool: makes objects of one type in batches, hands out the most recently returned one
// first, grows by a factor when empty up to an optional cap, and tells listeners of every
// hand-out, return and destruction. The pool owns every object it made, free or in use.
//
// Threads: a bare pool takes no lock; its owner serialises the calls (Factory does, with its lock
// section). Listeners receive the id of the thread performing the operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

#include "Core/HandedLists.h"
#include "Core/IInsList_Impl.h"
#include "Core/ListenerSlots.h"
#include "Core/Object.h"
#include "Core/RecycledObject.h"
#include "Core/ReleaseGuard.h"
#include "Core/locksection.h"
#include "Platform/Win32/Win32Sync.h"

namespace Zel {

// A listener slot: (object, calling thread id). The object is passed untyped so that the host's
// proxies can forward their own listeners to any pool.
using PoolListener = void (*)(void* object, std::uint32_t threadId);

enum PoolListenerKind : int {
    POOL_LISTENER_ACQUIRE = 0,  // after each hand-out
    POOL_LISTENER_RELEASE = 1,  // on each return
    POOL_LISTENER_DESTROY = 2,  // before each object is deleted by Clear or the destructor
    POOL_LISTENER_KIND_COUNT = 3,
};

template <class T>
class CObjectPool {
public:
    // Makes `initial` objects at once. A cap of 0 or below means no bound.
    explicit CObjectPool(std::int32_t initial = 4, float growthFactor = 1.5f, std::int32_t cap = -1)
        : growthFactor_(growthFactor), cap_(cap) {
        Reserve(initial);
    }
    // Deletes the snapshots, then every object (in use first) after its destroy listeners.
    virtual ~CObjectPool() {
        inUseSnapshots_.Clear();
        freeSnapshots_.Clear();
        Clear();
    }
    CObjectPool(const CObjectPool&) = delete;
    CObjectPool& operator=(const CObjectPool&) = delete;

    // The object at the back of the free list, growing first when none is free; null when the
    // pool is at its cap. An object in a later life answers a serial id of its own, never its
    // earlier life's, from the acquire listeners on.
    T* Acquire() {
        if (free_.empty() && !Grow())
            return nullptr;
        T* object = free_.back();
        free_.pop_back();
        // Handed out again from inside its own release listeners: this life may be released.
        releasing_.End(object);
        if constexpr (std::is_base_of_v<Object, T> && std::is_base_of_v<RecycledObject, T>)
            if (object->GetGeneration() != 0)
                object->TakeNewSerialId();
        ++inUseCount_;
        inUse_.push_back(object);
        // Until the acquire listeners are done the object is on its way to the caller: a release
        // of it from inside them is ignored, so the caller never gets an object already free.
        acquiring_.push_back(object);
        Notify(POOL_LISTENER_ACQUIRE, object);
        acquiring_.erase(std::find(acquiring_.begin(), acquiring_.end(), object));
        return object;
    }

    // Returns an object to the back of the free list; an object that is not in use here (never
    // acquired, already released, another pool's) is ignored. A pooled object's life ends here
    // (RecycledObject::Retire), so references to it taken before answer null. The release listeners
    // run while the object is still linked in the in-use list (IsInUse answers true for it), with
    // the in-use count already lowered; it is unlinked after them. A release of that object from
    // inside them (a listener that releases what the list still shows in use) is ignored: the
    // object goes back once. A listener may also take the object again and release that new life.
    void Release(T* object) {
        if (!IsInUse(object) || IsHandingOut(object) || releasing_.IsReleasing(object))
            return;
        if constexpr (std::is_base_of_v<RecycledObject, T>)
            object->Retire();
        --inUseCount_;
        free_.push_back(object);
        {
            ReleaseGuard::Scope releasing(releasing_, object);
            Notify(POOL_LISTENER_RELEASE, object);
        }
        // Found again: the listeners may have changed the list (an entry of a new life of the
        // object stands behind this one and stays).
        auto it = std::find(inUse_.begin(), inUse_.end(), object);
        if (it != inUse_.end())
            inUse_.erase(it);
    }

    // New capacity: capacity x factor truncated, at least capacity + 1, at most the cap. False
    // (nothing made) when the capacity has reached the cap.
    bool Grow() {
        std::int32_t target =
            static_cast<std::int32_t>(growthFactor_ * static_cast<float>(capacity_));
        if (target <= capacity_)
            target = capacity_ + 1;
        if (cap_ > 0) {
            if (capacity_ >= cap_)
                return false;
            target = std::min(target, cap_);
        }
        Reserve(target - capacity_);
        return true;
    }

    // Makes n more objects (default-constructed) at the back of the free list, whatever the cap.
    void Reserve(std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
            free_.push_back(new T);
            ++capacity_;
        }
    }

    // Deletes every object, those in use first, each after the destroy listeners; the pool is
    // then empty with capacity 0 and grows again on the next acquire. Snapshots already handed
    // out stay valid as lists (their pointers are stale).
    void Clear() {
        DestroyAll(inUse_);
        DestroyAll(free_);
        capacity_ = 0;
        inUseCount_ = 0;
    }

    // The lock the pool's owner holds around each call (Factory's section), or null. The owner's
    // hold is let go while the acquire listeners run: a listener is host code, which may wait for
    // a host thread that is itself asking this pool for its lists. The lists are whole at each
    // let-go (the object is listed as being handed out, so a release of it is ignored meanwhile),
    // and the listener lists are read with the lock held. The release listeners are told with the
    // lock held: the object is already free, and another thread would be handed it while they
    // still read it. The lock must outlive the pool's calls.
    void SetOwnerLock(locksection* lock) { ownerLock_ = lock; }

    // Puts the function in the first empty slot of the list, else in a new last slot; answers the
    // slot index, which stays valid until RemoveListener.
    std::uint32_t AddListener(PoolListenerKind kind, PoolListener listener) {
        return AddListenerSlot(listeners_[kind], listener);
    }
    // Empties the slot (other indices stay valid); an index out of range is ignored.
    void RemoveListener(PoolListenerKind kind, std::uint32_t index) {
        RemoveListenerSlot(listeners_[kind], index);
    }
    // Empties every list of listeners.
    void RemoveAllListeners() {
        for (std::vector<PoolListener>& list : listeners_) list.clear();
    }

    bool IsInUse(const T* object) const {
        return std::find(inUse_.begin(), inUse_.end(), object) != inUse_.end();
    }
    // Whether Acquire is telling its listeners of the object (which Release then ignores).
    bool IsHandingOut(const T* object) const {
        return std::find(acquiring_.begin(), acquiring_.end(), object) != acquiring_.end();
    }

    // Snapshots of the lists in list order; the pool owns them and replaces each on the next call
    // of the same kind from the same side (the host's thread, or host code on the loading
    // thread). They do not follow later changes.
    IInsList_Impl* GetInUseList() { return Snapshot(inUse_, inUseSnapshots_); }
    IInsList_Impl* GetFreeList() { return Snapshot(free_, freeSnapshots_); }

    std::int32_t GetCapacity() const { return capacity_; }
    std::int32_t GetInUseCount() const { return inUseCount_; }
    std::int32_t GetFreeCount() const { return static_cast<std::int32_t>(free_.size()); }
    std::int32_t GetCap() const { return cap_; }
    float GetGrowthFactor() const { return growthFactor_; }
    const std::list<T*>& GetInUseObjects() const { return inUse_; }

private:
    void Notify(PoolListenerKind kind, T* object) {
        const std::uint32_t threadId = GetCurrentThreadId();
        locksection* held = kind == POOL_LISTENER_ACQUIRE && ownerLock_ &&
                                    ownerLock_->IsHeldByCurrentThread()
                                ? ownerLock_
                                : nullptr;
        TellListenerSlots(listeners_[kind], [&](PoolListener listener) {
            if (held)
                held->Leave();
            listener(object, threadId);
            if (held)
                held->Enter();
        });
    }

    void DestroyAll(std::list<T*>& objects) {
        for (T* object : objects) {
            Notify(POOL_LISTENER_DESTROY, object);
            delete object;
        }
        objects.clear();
    }

    static IInsList_Impl* Snapshot(const std::list<T*>& objects,
                                   HandedLists<IInsList_Impl>& slots) {
        auto list = std::make_unique<IInsList_Impl>();
        for (T* object : objects) list->Add(object);
        return slots.Keep(std::move(list));
    }

    std::list<T*> free_;
    std::list<T*> inUse_;
    std::int32_t capacity_ = 0;  // objects made so far, free plus in use
    std::int32_t inUseCount_ = 0;
    float growthFactor_;
    std::int32_t cap_;
    std::vector<PoolListener> listeners_[POOL_LISTENER_KIND_COUNT];
    HandedLists<IInsList_Impl> inUseSnapshots_;
    HandedLists<IInsList_Impl> freeSnapshots_;
    // The objects whose release listeners are running.
    ReleaseGuard releasing_;
    // The objects whose acquire listeners are running, innermost last.
    std::vector<const T*> acquiring_;
    locksection* ownerLock_ = nullptr;
};

// The number of objects in the pool's in-use list (the engine monitor counts live actors so).
// The caller holds the pool's lock when it has one.
template <class T>
std::int32_t CountListNodes(const CObjectPool<T>& pool) {
    return static_cast<std::int32_t>(pool.GetInUseObjects().size());
}

}  // namespace Zel
