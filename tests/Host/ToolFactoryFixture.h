// The open window with a host tool beside it: the tool's proxy factory, made as a tool makes it
// (CreateIProxyFactory) when the test starts and deleted as the tool deletes it when it ends, and
// the factory's global environment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The environment's getters of a resource manager's proxy and of an object pool's.
using ResGetter = ZelI::IResMngProxy* (ZelI::IGlobalEnvironment::*)();
using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();

// A list a tool's listener sits on: a resource manager's create list (manager) or an object
// pool's acquire list (factory); the other getter is null.
struct ListenedList {
    const char* name;
    ResGetter manager;
    InsGetter factory;
};

// What an instance listener armed with RunArmedOnce runs, once, from inside the first call it is
// told; null again once it ran.
inline std::function<void()>* g_armedAction = nullptr;
inline void RunArmedOnce(void*, std::uint32_t) {
    if (!g_armedAction)
        return;
    std::function<void()> action = std::move(*g_armedAction);
    g_armedAction = nullptr;
    action();
}
// The same for a resource listener's list.
inline void RunArmedOnceForResource(const char*, std::uint32_t threadId) {
    RunArmedOnce(nullptr, threadId);
}

class ToolFactoryTest : public OpenWindowTest {
protected:
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }
    // The proxy over the list's manager, or over its pool; null for a list of the other kind.
    ZelI::IResMngProxy* ManagerOf(const ListenedList& list) {
        return list.manager ? (Env()->*list.manager)() : nullptr;
    }
    ZelI::IInsFactoryProxy* PoolOf(const ListenedList& list) {
        return list.factory ? (Env()->*list.factory)() : nullptr;
    }

    // The levels and simplified levels their pools hold in use.
    std::uint32_t LevelsInUse() {
        std::uint32_t count = 0;
        for (ZelI::IInsFactoryProxy* pool :
             {Env()->GetLevelFactory(), Env()->GetSimpLevelFactory()})
            if (ZelI::IInsList* list = pool->GetInUseList())
                count += list->GetCount();
        return count;
    }

    // The device resets a tool may ask for, each named: the device lost and reset through the
    // environment, and a display mode of the window's size (64 x 48) set by the host.
    std::vector<std::pair<const char*, std::function<void()>>> DeviceResets() {
        ZelI::IGlobalEnvironment* env = Env();
        ZelI::IRender* render = Render();
        return {
            {"lose and reset the device",
             [env] {
                 env->OnLostDevice();
                 env->OnResetDevice();
             }},
            {"set a display mode",
             [render] {
                 ZelI::RenderWindowParams params;
                 params.width = 64;
                 params.height = 48;
                 render->SetDisplayMode(&params);
             }},
        };
    }

    ~ToolFactoryTest() override { g_armedAction = nullptr; }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

}  // namespace ZelTest
