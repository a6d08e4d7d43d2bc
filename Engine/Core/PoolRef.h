// A reference to a pooled object that knows when the object's life has ended: it remembers the
// life (RecycledObject::GetGeneration) it was taken in and answers null once the object has been
// released, whether or not its pool has handed the object to someone else since. Queued tasks and
// other deferred work keep their objects this way, so that a release at any time leaves them
// nothing to reach.
//
// The object itself must stay allocated while a PoolRef to it may be asked: true for every
// pooled object until its pool is destroyed (Globals stops the worker before it destroys the
// factories; the wrapper pools live until the library is unloaded). A type that is not pooled
// (no RecycledObject base) is held as a plain pointer.
//
// Threads: Get may be called from any thread; a caller that acts on the answer must hold what
// keeps the object from being released meanwhile (the main lock: host releases take it, and task
// steps run under it).
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/RecycledObject.h"

namespace Zel {

template <class T>
class PoolRef {
public:
    PoolRef() = default;
    // Takes the object's current life (null: an empty reference).
    explicit PoolRef(T* object)
        : object_(object),
          pooled_(AsPooled(object)),
          generation_(pooled_ ? pooled_->GetGeneration() : 0) {}

    // The object while the life taken is still its current one; null after its release.
    T* Get() const {
        if (pooled_ && pooled_->GetGeneration() != generation_)
            return nullptr;
        return object_;
    }
    explicit operator bool() const { return Get() != nullptr; }
    // Whether the reference was taken of an object at all (live or not).
    bool IsSet() const { return object_ != nullptr; }
    void Reset() { *this = PoolRef(); }

private:
    static const RecycledObject* AsPooled(T* object) {
        if (!object)
            return nullptr;
        if constexpr (std::is_base_of_v<RecycledObject, T>)
            return object;
        else if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const RecycledObject*>(object);
        else
            return nullptr;
    }

    T* object_ = nullptr;
    const RecycledObject* pooled_ = nullptr;
    std::uint32_t generation_ = 0;
};

}  // namespace Zel
