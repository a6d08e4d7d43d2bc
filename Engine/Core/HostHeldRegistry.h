// The one list of objects the host holds outside the pools (HostHeldObject), kept by Globals from
// its construction to its deletion: longer than the renderer, since a host may give its objects
// back after DeleteRenderer. Globals::Shutdown has every object let go of the renderer; deleting
// Globals (the library's unload) deletes what the host never gave back.
// The registry also answers, for what the host keeps without being listed (RendererLife), whether
// the renderer is gone: one event, LetGoOfRenderer, ends the renderer for both.
// Host thread; the list has a lock of its own, so that counting it is safe from anywhere.
#pragma once

#include <cstddef>
#include <memory>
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
    // Marks the renderer gone, then tells every listed object to let go of it, oldest first.
    void LetGoOfRenderer();
    // A teardown that could not finish keeps the renderer: it answers as there again (the listed
    // objects have let go all the same).
    void KeepRenderer() { *rendererGone_ = false; }
    // True once the renderer is gone; the flag outlives the registry, so that what holds it is
    // answered without reaching the registry or Globals.
    std::shared_ptr<const bool> RendererGoneFlag() const { return rendererGone_; }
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
    std::shared_ptr<bool> rendererGone_ = std::make_shared<bool>(false);
};

}  // namespace Zel
