// The last list of one kind an owner handed out (a snapshot the caller reads until it asks
// again), kept per side: the host's thread, and the loading thread, where host code the library
// calls (a listener told during a step) may ask for the same list while the host's thread asks
// for its own. Each side's list stays whole until that side's next call. The slots need no lock:
// each side touches only its own.
#pragma once

#include <memory>
#include <utility>

#include "Core/threadmng.h"

namespace Zel {

template <class List>
class HandedLists {
public:
    // Keeps the list as the calling side's last one (the one before it goes) and answers it.
    List* Keep(std::unique_ptr<List> list) {
        std::unique_ptr<List>& slot = slots_[threadmng::GetInstance()->CallerIsWorker() ? 1 : 0];
        slot = std::move(list);
        return slot.get();
    }
    void Clear() {
        for (std::unique_ptr<List>& slot : slots_) slot.reset();
    }

private:
    std::unique_ptr<List> slots_[2];  // the host's thread's, the loading thread's
};

}  // namespace Zel
