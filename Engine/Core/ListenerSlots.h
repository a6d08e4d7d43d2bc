// Lists of listener slots (plain function pointers, an empty slot is null) as the resource
// managers, the texture manager and the object pools keep them. A listener is host code and may
// add or remove listeners of the very list that is telling it: the walk reads the list afresh at
// each step, so a slot emptied during the walk is not called any more, and a listener added during
// it hears from the next event on (unless it takes an emptied slot the walk has still to reach).
// The caller serialises changes and walks (its lock, or the host thread).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Core/LogDispatch.h"

namespace Zel {

// The index answered for a null listener: no slot's, so removing it removes nothing.
constexpr std::uint32_t kNoListenerSlot = 0xFFFFFFFFu;

// Puts the listener in the first empty slot, else in a new last slot; answers the slot index,
// which stays valid until RemoveListenerSlot. A null listener takes no slot (it would leave the
// slot empty, and the next listener would be given the same index): it is refused with a line in
// the log and answers kNoListenerSlot.
template <class Listener>
std::uint32_t AddListenerSlot(std::vector<Listener>& slots, Listener listener) {
    if (!listener) {
        LogWarning("A null listener was not registered");
        return kNoListenerSlot;
    }
    auto empty = std::find(slots.begin(), slots.end(), nullptr);
    if (empty != slots.end()) {
        *empty = listener;
        return static_cast<std::uint32_t>(empty - slots.begin());
    }
    slots.push_back(listener);
    return static_cast<std::uint32_t>(slots.size() - 1);
}

// Empties the slot (other indices stay valid); an index out of range is ignored.
template <class Listener>
void RemoveListenerSlot(std::vector<Listener>& slots, std::uint32_t index) {
    if (index < slots.size())
        slots[index] = nullptr;
}

// Marks the calling thread, for its scope, as inside a call of one kind (Kind only tells the marks
// apart). A listener is told in the middle of the library's work (a resource half made, an object
// being handed out), and what it calls back must not take away what that work still holds
// unreferenced: the collection of unused resources waits while any listener runs
// (ListenerCallScope), and an unload by name is refused while a manager tells its create
// listeners of a resource its loader has not taken yet (CreationNotice).
template <class Kind>
class ThreadCallMark {
public:
    ThreadCallMark() { ++Depth(); }
    ~ThreadCallMark() { --Depth(); }
    ThreadCallMark(const ThreadCallMark&) = delete;
    ThreadCallMark& operator=(const ThreadCallMark&) = delete;

    // True while the calling thread is inside such a call, at any depth.
    static bool IsActive() { return Depth() > 0; }

private:
    static int& Depth() {
        static thread_local int depth = 0;
        return depth;
    }
};
using ListenerCallScope = ThreadCallMark<struct ListenerCallKind>;
using CreationNotice = ThreadCallMark<struct CreationNoticeKind>;
// A host visitor told of a manager's resources in the middle of its walk: the walk copes with
// what the visitor releases or collects, but not with the managers going under it.
using VisitorCallScope = ThreadCallMark<struct VisitorCallKind>;

// Calls tell(listener) for each filled slot that was there when the walk began. The list may grow
// (and move) under a call: it is indexed, never iterated. The list is read under lock (anything
// with Enter and Leave, re-entrant), which is never held while a listener runs: a listener is host
// code, which may take the library's other locks in any order.
template <class Listener, class Lock, class Tell>
void TellListenerSlotsUnder(Lock& lock, const std::vector<Listener>& slots, Tell&& tell) {
    lock.Enter();
    const std::size_t count = slots.size();
    lock.Leave();
    for (std::size_t i = 0; i < count; ++i) {
        lock.Enter();
        const Listener listener = i < slots.size() ? slots[i] : nullptr;
        lock.Leave();
        if (listener) {
            const ListenerCallScope inside;
            tell(listener);
        }
    }
}

// The same for a list that only its caller's thread changes, or that the caller holds a lock of.
template <class Listener, class Tell>
void TellListenerSlots(const std::vector<Listener>& slots, Tell&& tell) {
    struct NoLock {
        void Enter() {}
        void Leave() {}
    } none;
    TellListenerSlotsUnder(none, slots, std::forward<Tell>(tell));
}

}  // namespace Zel
