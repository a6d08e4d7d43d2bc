#include "Core/CollectionDeferral.h"

#include "Core/CResourceManager.h"
#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
#include "Core/threadmng.h"

namespace Zel {
namespace {

// Set when a release inside a host listener left the library's collection to later; the
// collection under way then runs once more. Host thread.
bool g_passWanted = false;

}  // namespace

void CollectThenPurge(CResourceManager* manager) {
    if (!manager)
        return;
    manager->Collect();
    manager->Purge();
}

bool CollectionLeftToLater(const char* hostCall, void (*collect)()) {
    threadmng* threads = threadmng::GetInstance();
    const bool worker = threads->CallerIsWorker();
    const bool listener = ListenerCallScope::IsActive();
    if (!worker && !listener)
        return false;
    if (hostCall && listener)
        LogWarning("%s: called from a listener while the library works; collected at the next pump",
                   hostCall);
    else if (!hostCall && !worker)
        g_passWanted = true;
    threads->DeferToHost(collect);
    return true;
}

void RunCollectionPasses(Globals* globals, void (*pass)(Globals*)) {
    // A listener that loads again and lets go of what it is told of on every pass would have the
    // passes run forever: after a few, what its releases left waits for the host's next pump,
    // where each of them was deferred as well.
    constexpr int kMostPasses = 8;
    for (int passes = 1;; ++passes) {
        g_passWanted = false;
        pass(globals);
        if (!g_passWanted)
            return;
        if (passes == kMostPasses) {
            LogWarning(
                "collection: listeners released more on each of %d passes; the rest is "
                "collected at the next pump",
                kMostPasses);
            return;
        }
    }
}

}  // namespace Zel
