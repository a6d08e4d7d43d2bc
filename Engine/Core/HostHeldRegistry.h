// The one list of objects the host holds outside the pools (HostHeldObject), kept by Globals from
// its construction to its deletion: longer than the renderer, since a host may give its objects
// back after DeleteRenderer. Globals::Shutdown has every object let go of the renderer; deleting
// Globals (the library's unload) deletes what the host never gave back.
// Host thread; the list has a lock of its own, so that counting it is safe from anywhere.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace Zel {

class HostHeldObject;

class HostHeldRegistry {
public:
    HostHeldRegistry() = default;
    // Deletes what is still listed (DeleteAll).
    ~HostHeldRegistry();
    HostHeldRegistry(const HostHeldRegistry&) = delete;
    HostHeldRegistry& operator=(const HostHeldRegistry&) = delete;

    // Lists the object; a null or listed object is ignored.
    void Add(HostHeldObject* object);
    // Takes the object off the list; an object not listed is ignored.
    void Remove(HostHeldObject* object);
    // Tells every listed object to let go of the renderer, oldest first.
    void LetGoOfRenderer();
    // Deletes every listed object, oldest first. An object's destructor may give back objects
    // made after it (a model proxy its material table), which leave the list as they go.
    void DeleteAll();

    std::size_t GetCount() const;
    // How many listed objects are of type T.
    template <class T>
    std::size_t CountOf() const {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t count = 0;
        for (HostHeldObject* object : objects_)
            if (dynamic_cast<T*>(object))
                ++count;
        return count;
    }

private:
    mutable std::mutex lock_;
    std::vector<HostHeldObject*> objects_;  // not owned until DeleteAll, in order of making
};

}  // namespace Zel
