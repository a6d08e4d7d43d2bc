// The library's exports and its lifetime: CreateRenderer builds Globals behind the out-of-memory
// guard, DeleteRenderer tears it down, and the shader-compiler module is loaded once when the
// render window is created.
#include "Host/EntryPoints.h"

#include <new>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
#include "Core/OutOfMemoryGuard.h"
#include "Core/Timer.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/IRenderImpl.h"
#include "Host/ProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "Platform/Win32/Win32System.h"

namespace Zel {
namespace {

HMODULE g_compilerModule = nullptr;

// When the library is unloaded (or the process ends) after DeleteRenderer, the Globals object
// that stayed allocated goes too. A renderer never deleted is left as it is.
struct UnloadCleanup {
    ~UnloadCleanup() {
        Globals* globals = Globals::GetExisting();
        if (globals && globals->IsShutDown())
            Globals::DeleteSingleton();
    }
} g_unloadCleanup;

// Why the renderer cannot be torn down from where DeleteRenderer was called, or null when it can.
// Host code the library calls in the middle of its own work (a listener told of a resource or an
// object, a task's hook inside a pump) returns into that work, which would go on in managers,
// pools and an interface that no longer exist.
const char* TeardownRefusal() {
    // The loading thread (the host's effect manager loading an effect) would wait for its own
    // step to end as the loading thread stops.
    if (threadmng::GetInstance()->CallerIsWorker())
        return "from the loading thread";
    if (ListenerCallScope::IsActive())
        return "from inside a listener the library is telling";
    if (VisitorCallScope::IsActive())
        return "from inside a visitor of a manager's resources";
    // An object the host passed to the pipe runs while the scene processes the pipe.
    if (const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        scene && scene->IsWalkingFrame())
        return "from inside the frame's walk of its pipes";
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (worker && worker->IsPumping())
        return "from inside a pump of the loading thread";
    return nullptr;
}

}  // namespace

void InitGlobalObj() {
    Globals* globals = Globals::GetSingleton();
    Timer* timer = globals->GetTimer();
    if (timer)
        timer->Reset();
    if (g_compilerModule)
        return;
    if (timer)
        timer->Tick();
    g_compilerModule = LoadLibraryA("D3DCompiler_43.dll");
    if (timer)
        timer->Tick();
    const double ms = timer ? static_cast<double>(timer->GetDelta()) * 1000.0 : 0.0;
    LogTyped(LOG_ENGINE_INIT, "LoadLibraryA(D3DCompiler_43.dll)耗时：%5.2f ms", ms);
    if (g_compilerModule)
        LogTyped(LOG_ENGINE_INIT, "D3DCompiler_43.dll加载成功");
    else
        ReportErrorLastError("D3DCompiler_43.dll加载失败");
}

}  // namespace Zel

ZEL_EXPORT ZelI::IRender* CreateRenderer() {
    Zel::InstallOutOfMemoryGuard();
    return Zel::Globals::GetSingleton()->GetRenderInterface();
}

ZEL_EXPORT int DeleteRenderer() {
    Zel::Globals* globals = Zel::Globals::GetSingleton();
    if (const char* refusal = Zel::TeardownRefusal()) {
        Zel::LogError("DeleteRenderer called %s: refused, the renderer stays", refusal);
        return 0;
    }
    Zel::LogTyped(Zel::LOG_ENGINE_INIT, "DeleteRenderer End.");
    globals->Shutdown();
    if (!Zel::g_compilerModule)
        return 0;
    const int released = FreeLibrary(Zel::g_compilerModule);
    Zel::g_compilerModule = nullptr;
    return released;
}

ZEL_EXPORT ZelI::IProxyFactory* CreateIProxyFactory() {
    // After DeleteRenderer the managers a factory reaches are gone: no factory over nothing.
    Zel::Globals* globals = Zel::Globals::GetExisting();
    if (globals && globals->IsShutDown()) {
        Zel::LogWarning("CreateIProxyFactory after DeleteRenderer: no proxy factory");
        return nullptr;
    }
    return new (std::nothrow) Zel::IProxyFactory_Impl();
}
