// Pool and manager listeners told on loading thread 0 while the host's own thread asks the same
// pool or manager about what it holds. The listener waits for a lock of the host's, which the
// host's thread holds while it asks: a pool or manager that kept its own lock while it told the
// listener would wait for the host's thread, which waits for that lock, for ever. The host's
// questions here take only the pool's or manager's own lock, nothing the step holds, so both go on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::mutex g_hostLock;
std::atomic<bool> g_toldOnWorker{false};
std::thread::id g_hostThread;

// Told of an object handed out or a resource made: on the loading thread it first waits for the
// host.
void WaitForTheHost() {
    if (std::this_thread::get_id() == g_hostThread || g_toldOnWorker.exchange(true))
        return;
    const std::lock_guard<std::mutex> host(g_hostLock);
}
void OnInstance(void*, std::uint32_t) {
    WaitForTheHost();
}
void OnResource(const char*, std::uint32_t) {
    WaitForTheHost();
}

class PoolListenerLockHostTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    // Hands the queued task its steps until a listener is told on the loading thread, then asks
    // the host's question; the host's lock is held from before the step that tells the listener
    // until the answer. False when the task ended without telling one.
    bool AskWhileAListenerWaits(std::uint32_t id, const std::function<void()>& ask) {
        PumpToBeforeFirstStep(*Render(), *Worker(), id);
        std::unique_lock<std::mutex> host(g_hostLock);
        for (int step = 0; step < 100 && !g_toldOnWorker; ++step) {
            const int state = Render()->GetTaskState(id);
            if (state == kTaskFinished || state == 9 || state >= 11)
                return false;
            while (!g_toldOnWorker && Worker()->WaitForPark(0) != 1) std::this_thread::yield();
        }
        if (!g_toldOnWorker)
            return false;
        ask();
        host.unlock();
        EXPECT_EQ(Worker()->WaitForPark(INFINITE), 1);
        return true;
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// A queued model's step hands out its entity and makes its geometry, materials and textures on
// the loading thread; the host asks the pool or manager whose listener waits.
TEST_F(PoolListenerLockHostTest, APoolOrManagerAnswersTheHostWhileItsListenerWaitsForTheHost) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    g_hostThread = std::this_thread::get_id();
    using Manager = ZelI::IResMngProxy* (ZelI::IGlobalEnvironment::*)();
    const struct {
        const char* what;
        ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*pool)();
        Manager manager;
    } cases[] = {
        {"entity handed out", &ZelI::IGlobalEnvironment::GetEntityFactory, nullptr},
        {"material made", nullptr, &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"texture made", nullptr, &ZelI::IGlobalEnvironment::GetTextureManager},
        {"image made", nullptr, &ZelI::IGlobalEnvironment::GetImageManager},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing of the cube stays loaded: the step makes it afresh.
        Render()->CollectResources();
        g_toldOnWorker = false;
        ZelI::IInsFactoryProxy* pool = c.pool ? (Env()->*c.pool)() : nullptr;
        ZelI::IResMngProxy* manager = c.manager ? (Env()->*c.manager)() : nullptr;
        const std::uint32_t index = pool ? pool->AddAcquireListener(&OnInstance)
                                         : manager->AddCreateListener(&OnResource);
        ZelI::IModel* model = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &model, 0);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(AskWhileAListenerWaits(id, [&] {
            if (pool)
                EXPECT_NE(pool->GetInUseList(), nullptr);
            else
                EXPECT_FALSE(manager->Exists("no such resource"));
        }));
        DrainWorker(*Render());
        if (pool)
            pool->RemoveAcquireListener(index);
        else
            manager->RemoveCreateListener(index);
        ASSERT_NE(model, nullptr);
        model->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
