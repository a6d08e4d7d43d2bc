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
    do {
        g_passWanted = false;
        pass(globals);
    } while (g_passWanted);
}

}  // namespace Zel
