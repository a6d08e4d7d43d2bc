// The loading figures (IIOTaskInfo), the worker's task count, a queued release and a failed
// creation (its code for GetLastErrorCode) asked for by host code the library calls on loading
// thread 0 (a manager's create listener, the effect manager's load) while the host's thread takes
// finished tasks off the worker's lists and reads the last failure beside that step. For
// ThreadSanitizer: what one thread changes there and the other reads is read under a lock, or
// not at all. Each figure read there stays within what the host queued, and the release queues
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IIOTaskInfo.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/FreshCopies.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// What the loading thread read, for the host's thread to judge once the worker is drained.
struct Figures {
    std::uint32_t released = 0;  // what a queued release asked for there answered, ORed
    int made = 0;                // models made there of a file that does not exist
    std::uint32_t active = 0;
    std::uint32_t finished = 0;
    int pending = 0;
    int reads = 0;
};

ZelI::IIOTaskInfo* g_info = nullptr;
ZelI::IRender* g_render = nullptr;
ZelI::IModel* g_held = nullptr;  // a model the host holds and draws no more
std::thread::id g_hostThread;
Figures g_seen;
// The loading thread's reads wait until the host's thread has collected a task beside them. The
// handshake is relaxed on purpose: it orders nothing for ThreadSanitizer, so a read of what the
// host's thread changed is reported unless the library itself orders the two.
std::atomic<int> g_entered{0};
std::atomic<int> g_collected{0};

// Reads every figure a host can ask for, on the loading thread only.
void ReadFiguresOnLoadingThread() {
    if (std::this_thread::get_id() == g_hostThread || !g_info)
        return;
    const int entered = g_entered.fetch_add(1, std::memory_order_relaxed) + 1;
    while (g_collected.load(std::memory_order_relaxed) < entered) std::this_thread::yield();
    // The task lists are the host thread's: nothing is queued, and nothing of them is read here.
    g_seen.released |= g_render->ReleaseObjectAsyn(g_held);
    // A creation that fails there leaves its code for the host's thread, which may be reading
    // the last one meanwhile.
    if (ZelI::IModel* none = g_render->CreateModel("../resources/models/none.dm3", 0)) {
        none->Release();
        ++g_seen.made;
    }
    g_seen.finished = std::max(g_seen.finished, g_info->GetFinishedCount());
    g_seen.active = std::max(g_seen.active, g_info->GetActiveCount());
    g_seen.pending = std::max(g_seen.pending, g_render->GetWorkerTaskCount(0));
    ++g_seen.reads;
}
void ReadOnCreate(const char*, std::uint32_t) {
    ReadFiguresOnLoadingThread();
}

struct CountingEffectManager final : HostEffectManager {
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        ReadFiguresOnLoadingThread();
        return HostEffectManager::LoadEffect(request);
    }
};

class TaskCountsThreadTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    int files_ = 0;
};

TEST_F(TaskCountsThreadTest, FiguresReadOnTheLoadingThreadWhileTheHostCollectsFinishedTasks) {
    constexpr int kFinished = 24;
    CountingEffectManager effects;
    void* effect = nullptr;
    ZelI::IModel* model = nullptr;
    const struct {
        const char* load;
        bool listens;  // a create listener of the geometry manager, else the effect manager
        std::function<std::uint32_t()> queue;
    } loads[] = {
        {"a queued model, its geometry made", true,
         [&] {
             const std::string file = FreshCubeCopy("tct_", files_++);
             return Render()->CreateModelAsyn(file.c_str(), &model, 0);
         }},
        {"a queued effect, the host's manager loading it", false,
         [&] { return Render()->CreateEffectAsyn("flame", &effect, &effects, 0); }},
    };
    const struct {
        const char* how;
        std::function<int(std::uint32_t)> collect;
        int answer;
    } collections[] = {
        {"RunTaskSync", [&](std::uint32_t id) { return Render()->RunTaskSync(id, 0); }, 0},
        {"CancelTask", [&](std::uint32_t id) { return Render()->CancelTask(id, nullptr); }, 3},
    };
    g_render = Render();
    g_info = Env()->GetIOTaskInfo();
    ASSERT_NE(g_info, nullptr);
    g_hostThread = std::this_thread::get_id();
    for (const auto& load : loads)
        for (const auto& collection : collections) {
            SCOPED_TRACE(std::string(load.load) + ", collected by " + collection.how);
            g_held = Render()->CreateModel(nullptr, 0);
            ASSERT_NE(g_held, nullptr);
            Render()->DoCommand(17, "true", 0, nullptr, 0);
            // Finished tasks waiting for the host to ask: each step below collects one.
            std::vector<ZelI::IModel*> slots(kFinished, nullptr);
            std::vector<std::uint32_t> ids;
            for (ZelI::IModel*& slot : slots)
                ids.push_back(Render()->CreateModelAsyn(nullptr, &slot, 0));
            DrainWorker(*Render());
            ASSERT_EQ(g_info->GetFinishedCount(), static_cast<std::uint32_t>(kFinished));
            Render()->CollectResources();
            DrainWorker(*Render());

            std::uint32_t listener = 0;
            if (load.listens)
                listener = Env()->GetGeometryManager()->AddCreateListener(&ReadOnCreate);
            Render()->GetLastErrorCode();
            g_seen = Figures{};
            g_entered = 0;
            g_collected = 0;
            const std::uint32_t id = load.queue();
            ASSERT_NE(id, 0u);
            PumpToBeforeFirstStep(*Render(), *Worker(), id);
            // Each pump begins a step; while the loading thread is inside it, about to read the
            // figures, the host's thread collects a finished task without pumping.
            std::size_t next = 0;
            std::vector<int> lastErrors;
            for (int step = 0; step < 100 && Render()->GetWorkerTaskCount(0) > 0; ++step) {
                ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
                Render()->GetTaskState(id);
                for (;;) {
                    if (g_entered.load(std::memory_order_relaxed) >
                        g_collected.load(std::memory_order_relaxed)) {
                        if (next < ids.size()) {
                            EXPECT_EQ(collection.collect(ids[next++]), collection.answer);
                        }
                        lastErrors.push_back(Render()->GetLastErrorCode());
                        g_collected.fetch_add(1, std::memory_order_relaxed);
                    } else if (Worker()->WaitForPark(0) == 1) {
                        break;
                    }
                    std::this_thread::yield();
                }
            }
            DrainWorker(*Render());
            if (load.listens)
                Env()->GetGeometryManager()->RemoveCreateListener(listener);
            EXPECT_GE(g_seen.reads, 1) << "the figures were read on the loading thread";
            EXPECT_GE(g_seen.active, 1u) << "the step's own task is under way";
            EXPECT_GE(g_seen.pending, 1) << "the step's own task is under way";
            EXPECT_LE(g_seen.finished, static_cast<std::uint32_t>(kFinished));
            EXPECT_EQ(g_seen.released, 0u) << "a release queued from the loading thread";
            EXPECT_EQ(g_seen.made, 0);
            // Each read before the failed creation there answers nothing; the host learns of
            // the failure once the step has ended.
            for (int code : lastErrors) EXPECT_EQ(code, 0);
            EXPECT_EQ(Render()->GetLastErrorCode(), 15);
            EXPECT_TRUE(g_held->IsValid());
            g_held->Release();
            // The rest are asked for as a host asks.
            for (; next < ids.size(); ++next) Render()->GetTaskState(ids[next]);
            DrainWorker(*Render());
            EXPECT_EQ(g_info->GetFinishedCount(), 0u);
            for (ZelI::IModel* slot : slots)
                if (slot)
                    slot->Release();
            if (ZelI::IModel* made = std::exchange(model, nullptr))
                made->Release();
            if (void* made = std::exchange(effect, nullptr)) {
                EXPECT_NE(Render()->UnloadEffectAsyn(made, &effects, 0), 0u);
            }
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            DrainWorker(*Render());
        }
    g_info = nullptr;
    g_render = nullptr;
}

}  // namespace
}  // namespace ZelTest
