// The releases under way in one owner of objects (a resource manager, the buffer manager, an
// object pool). A release runs code the owner does not control (listeners, an unload) that may
// call back into the owner: a second release of an object whose release is running is left to the
// first, and a walk over the owner's list looks its place up again when the list changed while a
// release ran. The guard has no lock of its own: the owner serialises every call (its lock, or the
// host thread).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Zel {

class ReleaseGuard {
public:
    ReleaseGuard() = default;
    ReleaseGuard(const ReleaseGuard&) = delete;
    ReleaseGuard& operator=(const ReleaseGuard&) = delete;

    // Marks the object as being released until End. Marks nest: code run by the release may mark
    // the same object again (a new life of it released from inside).
    void Begin(const void* object) { releasing_.push_back(object); }
    // Takes one mark of the object away; an object with no mark is ignored (it was handed out
    // again from inside its release and is no longer the one being released).
    void End(const void* object) {
        const auto it = std::find(releasing_.begin(), releasing_.end(), object);
        if (it != releasing_.end())
            releasing_.erase(it);
    }
    bool IsReleasing(const void* object) const {
        return std::find(releasing_.begin(), releasing_.end(), object) != releasing_.end();
    }

    // Marks one object for the lifetime of the scope.
    class Scope {
    public:
        Scope(ReleaseGuard& guard, const void* object) : guard_(guard), object_(object) {
            guard_.Begin(object_);
        }
        ~Scope() { guard_.End(object_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReleaseGuard& guard_;
        const void* object_;
    };

    // The owner's list of objects changed (an entry added, moved or taken out). A walk notes
    // Edits() before a release and looks its place up again when the count moved.
    void NoteEdit() { ++edits_; }
    std::uint64_t Edits() const { return edits_; }

private:
    std::vector<const void*> releasing_;  // innermost last
    std::uint64_t edits_ = 0;
};

}  // namespace Zel
