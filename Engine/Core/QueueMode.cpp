/*
 * Keeps the queue-mode flag in one relaxed atomic and decides, for a call that waits on a task of
 * its own, whether loading thread 0 runs that task. RunOwnTask then drives the task through
 * SyncTask and cancels it when it is still queued afterwards.
 */
#include "Core/QueueMode.h"

#include <atomic>

#include "Core/LogDispatch.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"

namespace Zel {
namespace {
std::atomic<std::uint32_t> g_queueMode{0};
}

std::uint32_t GetQueueMode() {
    return g_queueMode.load(std::memory_order_relaxed);
}

void SetQueueMode(std::uint32_t mode) {
    g_queueMode.store(mode, std::memory_order_relaxed);
}

threadio* SyncLoadingThread(const char* operation) {
    if (!IsQueueMode())
        return nullptr;
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (worker && worker->CanRunSync())
        return worker;
    LogWarning("%s: loading thread 0 cannot run a task to its end here (%s); done at once",
               operation,
               !worker || !worker->IsStarted() ? "it is not running"
                                               : "inside its pump or under the main lock");
    return nullptr;
}

std::int32_t RunOwnTask(threadio& worker, std::uint32_t id) {
    // Id 0 names no task: it is refused without touching the worker.
    if (id == 0)
        return threadio::kRefused;
    const std::int32_t result = worker.SyncTask(id);
    // A task still found after SyncTask did not reach its end.
    if (!worker.FindTask(id))
        return result;
    worker.CancelTask(id);
    LogWarning("task id=%u did not run to its end and is cancelled", id);
    return threadio::kRefused;
}

}  // namespace Zel
