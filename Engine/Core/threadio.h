// One worker that runs tasks (itask) in lock-step with the host's thread.
//
// The worker owns four task lists: submitted (queued since the last pump), active (the head is
// the task being worked on), finished (completed on the host, waiting to be asked for) and
// cancel (cancellations the next pump carries out). Work advances in cycles: the worker runs one
// step of the head task under the thread manager's main lock (lock 3), counts the step and
// parks; the host's Pump then runs the task's main-thread part, moves submitted tasks into the
// active list by priority, carries out cancellations and releases the worker for its next step.
//
// Two drivers run the worker's side. The thread driver is a real thread waiting on an
// auto-reset event. The inline driver runs the step on the thread that releases the worker,
// inside Pump, which makes the lock-step deterministic.
//
// Threads: everything but the worker's own loop is for the host's thread. The worker reads only
// the head of the active list, under the worker's lock; the host changes the active list under
// the same lock. The other three lists belong to the host's thread, which changes them under the
// lock too: host code told on the worker's thread may count them (Pending, GetFinishedCount).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>

#include "Core/TaskRecycler.h"
#include "Core/ithread.h"
#include "Core/locksection.h"
#include "Platform/Win32/Win32Types.h"

namespace Zel {

enum class WorkerDriver {
    Thread,
    Inline,
};

class threadio final : public ithread {
public:
    // Sizes of the four lists and of the recycler (a task whose completion runs is in none:
    // Pending counts it).
    struct QueueSizes {
        std::size_t submitted = 0;
        std::size_t active = 0;
        std::size_t finished = 0;
        std::size_t cancelled = 0;
        std::size_t recycled = 0;
    };

    // Pump cycles that Stop and DoSync run at most without the queue getting shorter; a task
    // needs a handful, so a queue that has not shortened by then holds one that never ends. A
    // long queue that keeps shortening is run to its end, however many cycles that takes.
    static constexpr std::size_t kDrainCycleLimit = 100000;
    // Answered by operations that refuse to run (nested pump, main lock held, worker not
    // started, task gone).
    static constexpr std::int32_t kRefused = -1;

    explicit threadio(WorkerDriver driver = WorkerDriver::Thread);
    // Stops the worker (Stop), then deletes the tasks still in its lists and the idle ones.
    ~threadio() override;
    threadio(const threadio&) = delete;
    threadio& operator=(const threadio&) = delete;

    // Starts the worker: 0 on success or when it runs already, 1 when the thread cannot be
    // made. The thread driver lowers the thread's priority when "./lower.ini" (below normal) or
    // "./lowest.ini" (lowest) exists. Clears the recycler. Returns once the worker has parked
    // for the first time (unless the caller holds the main lock), so that the host's next pump
    // runs a cycle. That first pass steps nothing: a task left by a stop that gave up was stepped
    // before it, and the first pump takes that step's share before the task steps again.
    std::int32_t Start(void* argument) override;
    // The worker thread's body: step, count the step, wait for the event, while running.
    std::int32_t WorkerLoop() override;
    // Pumps until the submitted, active and cancel lists are empty, a task is stuck in an invalid
    // state or kDrainCycleLimit cycles have run without the lists getting shorter (the tasks left
    // are logged and stay in the lists), then ends the worker (joining the thread). A worker that
    // was never started is not pumped. Answers 0; kRefused, doing nothing, when called from inside
    // a pump, on a worker's thread or while the caller holds the main lock (the worker may need it
    // to finish its step). The teardown's stop: what a drain that gave up left stays in the lists
    // of an ended worker, for DiscardTasks.
    std::int32_t Stop() override;
    // Stop for a caller that goes on with the renderer (the host's StopWorker): when the drain
    // gives up, the worker is not ended but left running with everything it holds, parked after
    // its last step as after any pump, and the answer is kRefused (logged). Otherwise as Stop.
    std::int32_t StopOnceDrained();
    // One cycle on the host's thread. Answers -1 while the worker is inside a step (or not
    // started) and for a nested call (from a task's main-thread hook); else 0.
    std::int32_t Pump() override;
    // Waits on the host's thread for the worker's signal that it has parked after its step, at
    // most milliseconds (INFINITE: no limit). 1 parked (at once when it is parked already, for
    // the inline driver and for a worker that is not started), 0 when the time ran out first
    // or the worker's thread ended without parking, kRefused when the caller holds the main lock (the worker may need it to end its step).
    std::int32_t WaitForPark(DWORD milliseconds);
    // Nothing submitted, nothing active, nothing to cancel and the worker parked: no pump can
    // change anything until the host queues work.
    bool IsIdle();
    // Runs the task of that id to its end on this thread (DoSync). -2 when no list holds it;
    // kRefused, reading no list, on a worker's thread.
    std::int32_t SyncTask(std::uint32_t id) override;
    // A stopped worker's tasks never run: deletes those of every list (the finished ones the
    // host never asked for among them) and empties the recycler. A task that began its work, or
    // waits for its cancel step, runs that step first, on this thread under the main lock, so
    // that what it made goes with it (an effect the host's manager made is unloaded). Answers
    // how many went; kRefused, doing nothing, while the worker runs.
    std::int32_t DiscardTasks();
    // Pumps until the task is done and answers its result code, after collecting it from the
    // finished list; a task done already answers at once, whatever else is queued. kRefused when
    // the task is in no queue, the worker is not started, the caller is on a worker's thread
    // (checked before anything is read), inside a pump or holds the main lock, the task is
    // cancelled or leaves every list (the task object is then not touched
    // again), or the queue does not drain.
    std::int32_t DoSync(itask* task) override;
    // Searches the submitted, active, finished and cancel lists in that order; null when absent.
    itask* FindTask(std::uint32_t id) override;
    // Kept for the operation order: answer 0 and do nothing.
    std::int32_t Reserved0() override { return 0; }
    std::uint32_t GetReservedWord() override { return 0; }
    void SetReserved(std::int32_t) override {}
    std::int32_t Reserved1() override { return 0; }
    // The tasks being worked on: those of the active list, and the one whose completion runs now
    // (its state answers its end step). Any thread.
    std::uint32_t GetActiveCount() override;
    // Makes a task of the type (from the recycler or the task factory) with a new id, a copy of
    // the parameter record and the priority, and appends it to the submitted list. Answers the
    // id; 0 when no task can be made (reported), the worker has been stopped (logged: nothing
    // would ever run the task; a worker not started yet takes it for when it starts) or the
    // caller is on a worker's thread (reported: the lists are the host thread's).
    std::uint32_t CreateTask(std::int32_t type, const void* parameter,
                             std::uint32_t priority) override;
    // Pumps once, then: a finished task is collected (to the recycler) and answers its result
    // code when that is a failure, else 7; an active or submitted task answers its state, one
    // whose cancel a later pump carries out 29 (the pump was refused), the task whose completion
    // runs now 6 (its end step), 29 once cancelled there; any other id 9.
    std::int32_t GetTaskState(std::uint32_t id) override;
    // 4 already cancelling (marked cancelled, in the cancel list or in state 29); 1 active, not
    // begun (dropped at once, or by the next pump when the worker may be stepping it; at once on
    // a stopped worker, which steps nothing more); 2 active and begun (it finishes its current
    // work, then runs OnTaskCancel); 3 finished (moved to the cancel list; recycled at once on a
    // stopped worker, which runs no cancel step), or completing now (it goes to the cancel list
    // once its completion returns); -1 submitted (recycled at once) or unknown.
    std::int32_t CancelTask(std::uint32_t id) override;
    // Makes a task as CreateTask does and puts it at the front of the active list, so that it
    // runs next. The task whose step may be running meanwhile still gets its main-thread part
    // before its next step. Answers the id; 0 when no task can be made or on a worker's thread.
    std::uint32_t PushFront(std::int32_t type, const void* parameter,
                            std::uint32_t priority) override;
    // Appends an existing task to the submitted list; answers 0.
    std::int32_t QueueTask(itask* task);

    // Host thread. The caller keeps no id of the task: once it has completed it goes back to the
    // recycler rather than to the finished list, where nothing would ever collect it. A task
    // that has completed already is collected now; an unknown id is ignored.
    void ForgetWhenDone(std::uint32_t id);

    // The tasks that have completed and wait for their caller to ask. Any thread, as Pending.
    std::uint32_t GetFinishedCount();
    // Host thread: the lists as they stand.
    QueueSizes GetQueueSizes();
    // The tasks submitted, under way, cancelled and still to run their cancel step, or whose
    // completion runs now. Any thread: a listener told on the loading thread may count them while
    // the host's thread queues.
    std::size_t Pending();
    WorkerDriver GetDriver() const { return driver_; }
    bool IsStarted() const { return started_.load(std::memory_order_acquire); }
    // Whether DoSync, called now on this thread, can run a task to its end: the worker is
    // started, and the caller is neither inside a pump (a task's main-thread hook) nor holding the
    // main lock (a loading step).
    bool CanRunSync() const;
    // Whether the host's thread is inside a pump of this worker (a task's main-thread hook, or
    // host code it calls).
    bool IsPumping() const { return pumping_.load(std::memory_order_acquire); }
    // Runs what was handed to the host's thread (threadmng::RunHostWork) when no step can be
    // under way beside it: outside a pump, with the worker parked or stopped. A wait that found
    // nothing to pump ends with it. Host thread.
    void RunHostWorkWhileParked();
    // Bit 1 set by Start; 2 once the worker's loop has ended.
    std::int32_t GetThreadFlags() const { return threadFlags_.load(std::memory_order_acquire); }
    // The thread driver's thread priority (THREAD_PRIORITY_*); normal without a thread.
    int GetThreadPriority() const;
    // The worker thread's id; 0 without a thread.
    DWORD GetThreadId() const { return threadId_.load(std::memory_order_acquire); }
    void* GetStartArgument() const { return startArgument_; }
    TaskRecycler& GetRecycler() { return recycler_; }

private:
    static unsigned ThreadEntry(void* worker);

    // The worker's side of one cycle: run the head's step (when its state is runnable) under
    // the main lock, remember which task stepped, count the step. Without stepHead it only
    // counts (the first pass after a start, which parks).
    void WorkerStep(bool stepHead = true);
    // Lets the worker run its next step: the event, or the step itself for the inline driver.
    void ReleaseWorker();
    void ProcessSteppedTask();
    void FinishTask(itask* task, std::int32_t state);
    void MoveSubmittedTasks();
    // Where a submitted task of priority 1 or 2 goes in the non-empty active list.
    std::list<itask*>::iterator PlaceByPriority(std::uint32_t priority);
    void MoveCancelledTasks();
    itask* MakeTask(std::int32_t type, const void* parameter, std::uint32_t priority);
    void EraseActive(itask* task);
    bool HoldsTask(const itask* task) const;
    // A done task of the finished list: taken off it, handed to the recycler; its result code.
    std::int32_t CollectFinished(itask* task);
    bool IsFinished(const itask* task) const;
    // The head of the active list is in a state that no cycle changes.
    bool HeadIsStuck() const;
    // Pumps until both queues are empty, a task is stuck or the cycle limit is reached; answers
    // whether the queues are empty (the tasks left are logged).
    bool Drain();
    // Stop and StopOnceDrained: whether a drain that gave up still ends the worker.
    std::int32_t StopAfterDrain(bool endWhenLeft);
    // Counts the pump cycles a wait runs while the queue does not get shorter: the count starts
    // again each time the tasks queued, under way or cancelled are fewer than ever before in
    // that wait. A host's listener that queues a task for each one ending keeps it counting.
    class StallCount {
    public:
        explicit StallCount(threadio& worker) : worker_(worker), fewest_(worker.Pending()) {}
        // One more cycle run; answers whether the limit is reached.
        bool Cycled();

    private:
        threadio& worker_;
        std::size_t fewest_;
        std::size_t cycles_ = 0;
    };
    // Adds to the lists another thread counts (Pending, GetFinishedCount), under the lock.
    void PushSubmitted(itask* task);
    void PushFinished(itask* task);
    void PushCancelled(itask* task);
    void SetCompleting(itask* task);
    void EndWorker();
    // Reports a caller that holds the main lock; answers whether it does.
    bool RefuseUnderMainLock(const char* function) const;
    // Reports a caller on a worker's thread, which would wait for the very step it runs in (or,
    // as why says, race the host's thread over the lists); answers whether it is one.
    static constexpr const char* kListsAreTheHosts = "the task lists are the host thread's";
    static bool RefuseOnWorkerThread(const char* function,
                                     const char* why = "it would wait for its own step");
    void RunLeftCancelSteps();
    void DeleteQueuedTasks();

    const WorkerDriver driver_;
    HANDLE thread_ = nullptr;
    HANDLE event_ = nullptr;
    // Set by the thread driver's worker each time it parks after a step (auto-reset).
    HANDLE parked_ = nullptr;
    // +1 by the worker after each step, -1 by the pump when it releases the worker: 1 means
    // the worker is parked, 0 that it is inside (or about to run) a step.
    std::atomic<std::int32_t> stepCounter_{0};
    std::list<itask*> active_;
    std::list<itask*> finished_;
    std::list<itask*> cancelled_;
    std::list<itask*> submitted_;
    // Result of the worker's last step; -2 when no step ran.
    std::atomic<std::int32_t> stepResult_{-2};
    // The task whose step the worker ran last (null when none ran); the pump gives its
    // main-thread part to this task even when PushFront has put another in front of it.
    itask* stepped_ = nullptr;
    // Guards the active list and stepped_ between the worker and the host, and the changes of the
    // lists Pending and GetFinishedCount count.
    locksection lock_;
    // Written by the worker's thread as it begins (and by Start once the thread is made); read
    // from any thread.
    std::atomic<DWORD> threadId_{0};
    std::atomic<std::int32_t> running_{1};
    std::atomic<std::int32_t> threadFlags_{0};
    std::atomic<bool> started_{false};
    // Set when Stop has ended the worker, cleared by Start: a stopped worker takes no new task.
    std::atomic<bool> stopped_{false};
    std::atomic<bool> pumping_{false};
    void* startArgument_ = nullptr;
    TaskRecycler recycler_;
    // The id of the task DoSync waits for (0: none), and how it finished (set by FinishTask). Told
    // by id: a task given back meanwhile may already serve another request.
    std::uint32_t syncId_ = 0;
    bool syncDone_ = false;
    std::int32_t syncResult_ = 0;
    std::int32_t syncType_ = -1;
    // The task whose completion (OnComplete) runs now, taken off the active list and in no other
    // yet: asked about or cancelled from there, it answers as a finished task. Set by the host's
    // thread under the lock (Pending counts it).
    itask* completing_ = nullptr;
};

}  // namespace Zel
