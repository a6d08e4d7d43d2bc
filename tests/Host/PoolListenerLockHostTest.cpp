// A pool's listeners told on loading thread 0 while the host's own thread asks the same pool for
// its lists. The listener waits for a lock of the host's, which the host's thread holds while it
// asks: a pool that kept its own lock while it told the listener would wait for the host's thread,
// which waits for the pool, for ever. The host's thread needs nothing the step holds here (the
// proxy's lists take only the pool's lock), so both go on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

std::mutex g_hostLock;
std::atomic<bool> g_toldOnWorker{false};
std::thread::id g_hostThread;

// Told of an entity handed out: on the loading thread it first waits for the host.
void WaitForTheHost(void*, std::uint32_t) {
    if (std::this_thread::get_id() == g_hostThread || g_toldOnWorker.exchange(true))
        return;
    const std::lock_guard<std::mutex> host(g_hostLock);
}

class PoolListenerLockHostTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IInsFactoryProxy* Entities() {
        return factory_->GetGlobalEnvironment()->GetEntityFactory();
    }

    // Hands the queued task its steps until a listener is told on the loading thread; the
    // host's lock is held from before the step that tells it until the pool has answered the
    // host's thread. False when the task ended without telling one.
    bool AskThePoolWhileAListenerWaits(std::uint32_t id) {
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
        ZelI::IInsList* inUse = Entities()->GetInUseList();
        EXPECT_NE(inUse, nullptr);
        host.unlock();
        EXPECT_EQ(Worker()->WaitForPark(INFINITE), 1);
        return true;
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// The model's entity is handed out by a step on the loading thread.
TEST_F(PoolListenerLockHostTest, APoolAnswersTheHostWhileItsAcquireListenerWaitsForTheHost) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    g_hostThread = std::this_thread::get_id();
    g_toldOnWorker = false;
    const std::uint32_t index = Entities()->AddAcquireListener(&WaitForTheHost);
    ZelI::IModel* model = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &model, 0);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(AskThePoolWhileAListenerWaits(id));
    DrainWorker(*Render());
    Entities()->RemoveAcquireListener(index);
    ASSERT_NE(model, nullptr);
    model->Release();
}

}  // namespace
}  // namespace ZelTest
