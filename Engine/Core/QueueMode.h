// The process-wide queue-mode flag: 0 (direct mode, the start value) runs loading at once on the
// calling thread; any other value makes loading run as the steps of tasks on loading thread 0. The
// host's numbered command writes it; loading code reads it to choose its road.
#pragma once

#include <cstdint>

namespace Zel {

class threadio;

// Atomic reads and writes; any thread.
std::uint32_t GetQueueMode();
void SetQueueMode(std::uint32_t mode);
inline bool IsQueueMode() {
    return GetQueueMode() != 0;
}

// The worker on which a queued-mode call that waits for a task of its own runs that task: worker
// 0, when queued mode is on and the worker can run a task to its end from here
// (threadio::CanRunSync). Null in direct mode. Null too, after logging that the operation is done
// at once, when the worker is missing or stopped, or the caller is inside its pump (a completion
// the pump runs) or holds the main lock (a loading step): a task queued then would stay queued
// and do its work after the call had answered. The caller then does its work at once, as direct
// mode does. Host thread, or a loading step.
threadio* SyncLoadingThread(const char* operation);
// Runs a task the caller queued for itself to its end (threadio::SyncTask) and answers its
// result code. A task that did not reach its end is cancelled, so that nothing of it runs later
// and it never writes into the caller's result slot: the answer is then threadio::kRefused.
std::int32_t RunOwnTask(threadio& worker, std::uint32_t id);

}  // namespace Zel
