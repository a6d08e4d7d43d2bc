// Helpers for tests that meet loading thread 0 inside a step: whether the host thread is asleep
// (ThreadSleep.h), and the pumps that hand a queued task to the worker for its first step or
// step by step.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IRender.h"
#include "tests/Host/ThreadSleep.h"

namespace ZelTest {

// Pumps until the pump that hands the task to the worker for its first step (its state becomes
// 3, the begin step); the worker is then inside or past that step, nothing having waited for
// it. Answers the last state seen (3 unless the task never got there).
inline int PumpToFirstStep(ZelI::IRender& render, std::uint32_t id) {
    int state = 0;
    // A pump is refused until the worker has parked; a new worker may take a while to get there.
    for (int pump = 0; pump < 10000000 && state != 3; ++pump) {
        state = render.GetTaskState(id);
        if (state != 3)
            std::this_thread::yield();
    }
    return state;
}

// Pumps (each state query pumps once) until the task answers at least state, or an answer that
// is no step (it ended, or a cancel is under way); answers the last state seen.
inline int PumpUntilState(ZelI::IRender& render, std::uint32_t id, int state) {
    int answer = 0;
    for (int round = 0; round < 1000000; ++round) {
        answer = render.GetTaskState(id);
        if (answer >= state || answer < 1 || answer > 6)
            break;
    }
    return answer;
}

// Pumps until the queued task (the only work the worker has) is on the worker's active list and
// the worker has parked after its first pass over it: the next pump begins the task's first step.
inline void PumpToBeforeFirstStep(ZelI::IRender& render, Zel::threadio& worker, std::uint32_t id) {
    for (int pump = 0; pump < 100000 && worker.GetActiveCount() == 0; ++pump)
        render.GetTaskState(id);
    worker.WaitForPark(INFINITE);
}

// Pumps the worker's queue steps times, each pump finding the worker parked after the step the
// pump before released, and returns once the worker has parked after the last: the host then
// stands between the worker's share of a step and the host's share of it. The pumps are state
// queries of id 0, which collect no task. Answers false when there is no worker or it never
// parked.
inline bool PumpParkedSteps(ZelI::IRender& render, int steps) {
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return false;
    for (int n = 0; n < steps; ++n) {
        if (worker->WaitForPark(INFINITE) != 1)
            return false;
        render.GetTaskState(0);
    }
    return worker->WaitForPark(INFINITE) == 1;
}

// Holds the main lock on a thread of its own from construction until LetGoOnceAsleep's thread
// has been seen asleep (blocked on a wait) after that call. A worker step released meanwhile
// begins only then, after the calls that thread made up to its wait; nothing orders those calls
// before the step but the wait the thread sleeps in, which ThreadSanitizer does not see: what
// the step changes of what those calls read is reported, however the two threads are timed.
class MainLockHolder {
public:
    MainLockHolder() {
        std::promise<void> held;
        std::future<void> holding = held.get_future();
        thread_ = std::thread([this, &held] {
            Zel::ScopedLock lock(Zel::threadmng::kMainLock);
            held.set_value();
            pid_t watched = 0;
            while ((watched = watched_.load()) == 0) std::this_thread::yield();
            while (!IsAsleep(watched)) std::this_thread::yield();
        });
        holding.wait();
    }
    ~MainLockHolder() {
        LetGoOnceAsleep();
        thread_.join();
    }
    MainLockHolder(const MainLockHolder&) = delete;
    MainLockHolder& operator=(const MainLockHolder&) = delete;

    // The calling thread's next wait lets the lock go.
    void LetGoOnceAsleep() {
        pid_t none = 0;
        watched_.compare_exchange_strong(none, static_cast<pid_t>(syscall(SYS_gettid)));
    }

private:
    std::atomic<pid_t> watched_{0};
    std::thread thread_;
};

// Hands the queued task (the only work the worker has) its steps one after another, each pump
// that finds the worker parked beginning the next one, and runs draw() on the host's thread
// while that step runs. Answers the task's last state: 7 (collected by the last query) or 9
// (collected by a pump of draw()) once it is done, else what it was after 100 steps, or -1 when
// the worker never parked.
inline int DrawDuringEachStep(ZelI::IRender& render, Zel::threadio& worker, std::uint32_t id,
                              const std::function<void()>& draw) {
    int state = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        if (worker.WaitForPark(INFINITE) != 1)
            return -1;
        state = render.GetTaskState(id);
        draw();
        if (state == 7 || state == 9)
            break;
    }
    return state;
}

}  // namespace ZelTest
