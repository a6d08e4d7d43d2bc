/*
 * Keeps the registry's list under its own lock but runs object code only on a copy of the list or
 * after unlisting, because letting go and deletion call into objects that may list, unlist or
 * count.
 */
#include "Core/HostHeldRegistry.h"

#include <algorithm>

#include "Core/HostHeldObject.h"

namespace Zel {

HostHeldRegistry::~HostHeldRegistry() {
    DeleteAll();
}

void HostHeldRegistry::Add(HostHeldObject* object) {
    std::lock_guard<std::mutex> guard(lock_);
    if (object && std::find(objects_.begin(), objects_.end(), object) == objects_.end())
        objects_.push_back(object);
}

void HostHeldRegistry::Remove(HostHeldObject* object) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find(objects_.begin(), objects_.end(), object);
    if (it != objects_.end())
        objects_.erase(it);
}

void HostHeldRegistry::LetGoOfRenderer() {
    *rendererGone_ = true;
    std::vector<HostHeldObject*> objects;
    {
        std::lock_guard<std::mutex> guard(lock_);
        objects = objects_;
    }
    // Outside the lock: letting go releases materials and device objects, whose code may count.
    for (HostHeldObject* object : objects) object->LetGoOfRenderer();
}

// Each pass takes the oldest object off the list under the lock and deletes it outside the lock. A
// destructor that gives back later objects therefore removes them itself, and no object is deleted
// twice.
void HostHeldRegistry::DeleteAll() {
    for (;;) {
        HostHeldObject* oldest = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (objects_.empty())
                return;
            oldest = objects_.front();
            objects_.erase(objects_.begin());
        }
        delete oldest;
    }
}

std::size_t HostHeldRegistry::GetCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return objects_.size();
}

}  // namespace Zel
