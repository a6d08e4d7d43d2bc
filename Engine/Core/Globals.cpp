// The service root's one instance. Its construction, teardown and the reports over every manager
// are defined where all the layers are known (the host layer).
#include "Core/Globals.h"

namespace Zel {
namespace {
Globals* g_singleton = nullptr;
}  // namespace

Globals* Globals::GetSingleton() {
    if (!g_singleton) {
        // Stored before Init so that what Init builds can reach Globals from its constructor.
        g_singleton = new Globals();
        g_singleton->Init();
    }
    return g_singleton;
}

Globals* Globals::GetExisting() {
    return g_singleton;
}

void Globals::DeleteSingleton() {
    if (!g_singleton)
        return;
    g_singleton->Shutdown();
    delete g_singleton;
    g_singleton = nullptr;
}

}  // namespace Zel
