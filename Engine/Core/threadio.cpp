#include "Core/threadio.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/ErrorReport.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/SectionGuard.h"
#include "Core/Timer.h"
#include "Core/itask.h"
#include "Core/threadmng.h"
#include "Platform/Win32/Win32.h"

namespace Zel {
namespace {

constexpr std::int32_t kNoStep = -2;
constexpr std::int32_t kTaskUnknown = -2;
constexpr double kSlowSyncMs = 500.0;

// States in which the worker runs the head's step.
bool IsRunnable(std::int32_t state) {
    return (state >= 0 && state <= itask::kEnd) || state == itask::kCancelling;
}

// States from which some cycle moves a task on: 1 and the steps 3-6 advance, 7 and 29 finish.
bool CanProgress(std::int32_t state) {
    return state == itask::kSubmitted || (state >= itask::kBegin && state <= itask::kDone) ||
           state == itask::kCancelling;
}

bool FileExistsForReading(const char* path) {
    std::FILE* file = fopen_resolved(path, "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

itask* FindIn(const std::list<itask*>& list, std::uint32_t id) {
    auto it =
        std::find_if(list.begin(), list.end(), [id](const itask* t) { return t->GetId() == id; });
    return it == list.end() ? nullptr : *it;
}

bool Contains(const std::list<itask*>& list, const itask* task) {
    return std::find(list.begin(), list.end(), task) != list.end();
}

}  // namespace

threadio::threadio(WorkerDriver driver) : driver_(driver) {}

threadio::~threadio() {
    if (IsStarted()) {
        // A stop refused because the caller holds the main lock has been reported; the worker
        // must end before its object goes, so the destructor stops it anyway.
        if (Stop() != 0)
            EndWorker();
    }
    DeleteQueuedTasks();
}

std::int32_t threadio::Start(void* argument) {
    if (IsStarted())
        return 0;
    startArgument_ = argument;
    stepCounter_.store(0);
    stepResult_.store(kNoStep);
    running_.store(1);
    threadFlags_.store(0);
    stopped_.store(false, std::memory_order_release);
    // stepped_ stays: a head the worker stepped before it was stopped still waits for the host's
    // share of that step, which the first pump takes (the worker's first pass only parks).
    if (driver_ == WorkerDriver::Thread) {
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        parked_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        unsigned id = 0;
        thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadEntry, this, 0, &id));
        if (!thread_) {
            CloseHandle(event_);
            CloseHandle(parked_);
            event_ = nullptr;
            parked_ = nullptr;
            return 1;
        }
        // The thread has written it already (ThreadEntry); the same value, for the host's reads.
        threadId_.store(id, std::memory_order_release);
        if (FileExistsForReading("./lower.ini")) {
            LogTyped(LOG_ENGINE_INIT, "thread- priority=THREAD_PRIORITY_BELOW_NORMAL");
            SetThreadPriority(thread_, THREAD_PRIORITY_BELOW_NORMAL);
        }
        if (FileExistsForReading("./lowest.ini")) {
            LogTyped(LOG_ENGINE_INIT, "thread- priority=THREAD_PRIORITY_LOWEST");
            SetThreadPriority(thread_, THREAD_PRIORITY_LOWEST);
        }
    } else {
        // The inline worker's first pass of its loop: it parks without stepping.
        WorkerStep(false);
    }
    threadFlags_.fetch_or(1);
    started_.store(true, std::memory_order_release);
    recycler_.Clear();
    // The host's first pump must find the worker parked, or it would be refused and the queue
    // would move a cycle later on a loaded machine than on an idle one. A caller holding the main
    // lock does not wait (WaitForPark refuses there); the first pass steps nothing anyway.
    if (driver_ == WorkerDriver::Thread && !threadmng::GetInstance()->CallerHoldsMainLock())
        WaitForPark(INFINITE);
    return 0;
}

unsigned threadio::ThreadEntry(void* worker) {
    threadio* self = static_cast<threadio*>(worker);
    // Known before anything runs on this thread: its calls into the host are told apart as the
    // worker's from the first.
    self->threadId_.store(GetCurrentThreadId(), std::memory_order_release);
    self->WorkerLoop();
    self->threadFlags_.store(2, std::memory_order_release);
    SetEvent(self->parked_);
    return 0;
}

std::int32_t threadio::WorkerLoop() {
    // The first pass only parks. The head may be a task this worker stepped before it was
    // stopped: stepped again before the host's pump has taken that step's share, it would do its
    // work twice (an effect asked of the host's manager twice, the first one lost).
    bool stepHead = false;
    while (running_.load(std::memory_order_acquire) != 0) {
        WorkerStep(stepHead);
        stepHead = true;
        WaitForSingleObject(event_, INFINITE);
    }
    return 0;
}

void threadio::WorkerStep(bool stepHead) {
    stepResult_.store(kNoStep, std::memory_order_relaxed);
    itask* head = nullptr;
    std::int32_t state = 0;
    if (stepHead) {
        SectionGuard guard(lock_);
        stepped_ = nullptr;
        if (!active_.empty() && IsRunnable(active_.front()->GetState())) {
            head = active_.front();
            state = head->GetState();
            stepped_ = head;
        }
    }
    if (head) {
        ScopedLock mainLock(threadmng::kMainLock);
        stepResult_.store(head->Run(state), std::memory_order_relaxed);
    }
    stepCounter_.fetch_add(1, std::memory_order_acq_rel);
    if (parked_)
        SetEvent(parked_);
}

std::int32_t threadio::WaitForPark(DWORD milliseconds) {
    if (driver_ == WorkerDriver::Inline || !IsStarted() ||
        stepCounter_.load(std::memory_order_acquire) != 0)
        return 1;
    if (RefuseUnderMainLock(__func__))
        return kRefused;
    // The event is auto-reset and may still hold the signal of an earlier park that nobody
    // waited for. A signal taken while the worker still counts itself inside its step is such a
    // stale one (the worker counts before it signals): wait again, for what is left of the time,
    // until the worker parks, the time runs out or its thread has ended (it signals once more as
    // it ends, so that no wait outlives it).
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD wait = milliseconds;
        if (milliseconds != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            wait = spent < milliseconds ? milliseconds - spent : 0;
        }
        const DWORD woken = WaitForSingleObject(parked_, wait);
        if (stepCounter_.load(std::memory_order_acquire) != 0)
            return 1;
        if (woken != WAIT_OBJECT_0 || (threadFlags_.load(std::memory_order_acquire) & 2) != 0)
            return 0;
    }
}

bool threadio::IsIdle() {
    if (!submitted_.empty() || !cancelled_.empty() ||
        stepCounter_.load(std::memory_order_acquire) == 0)
        return false;
    SectionGuard guard(lock_);
    return active_.empty();
}

void threadio::ReleaseWorker() {
    stepCounter_.fetch_sub(1, std::memory_order_acq_rel);
    if (driver_ == WorkerDriver::Inline)
        WorkerStep();
    else
        SetEvent(event_);
}

namespace {

// Clears the worker's pumping flag when the pump (or the host's share run like one) ends.
struct PumpingFlag {
    std::atomic<bool>& flag;
    ~PumpingFlag() { flag.store(false, std::memory_order_release); }
};

}  // namespace

std::int32_t threadio::Pump() {
    if (pumping_.exchange(true, std::memory_order_acq_rel))
        return kRefused;
    const PumpingFlag pumping{pumping_};

    // A stopped worker's thread has ended: a cycle would hand a cancelled task a step that never
    // comes. What the host's thread was handed (a collection a listener asked for) still runs:
    // no step can be under way beside it.
    if (!IsStarted()) {
        threadmng::GetInstance()->RunHostWork();
        return kRefused;
    }
    const std::int32_t counter = stepCounter_.load(std::memory_order_acquire);
    if (counter == 0)
        return kRefused;
    if (counter > 1 || counter < 0)
        ReportError("计数器计数错误 ,counter = %d", counter);
    if (stepResult_.load(std::memory_order_relaxed) == -1 && active_.empty())
        ReportError("当前任务为空，可子任务执行状态不为0");
    stepResult_.store(kNoStep, std::memory_order_relaxed);

    if (!active_.empty())
        ProcessSteppedTask();
    // What the steps so far handed to the host's thread (collections) runs before the worker
    // is released again.
    threadmng::GetInstance()->RunHostWork();
    MoveSubmittedTasks();
    MoveCancelledTasks();
    if (active_.empty())
        return 0;
    ReleaseWorker();
    return 0;
}

void threadio::RunHostWorkWhileParked() {
    if (pumping_.exchange(true, std::memory_order_acq_rel))
        return;
    const PumpingFlag pumping{pumping_};
    // A counter of 0 says the worker is inside its step, which only this thread's pump ends.
    if (IsStarted() && stepCounter_.load(std::memory_order_acquire) == 0)
        return;
    threadmng::GetInstance()->RunHostWork();
}

void threadio::ProcessSteppedTask() {
    itask* task;
    {
        SectionGuard guard(lock_);
        task = stepped_ ? stepped_ : active_.front();
        stepped_ = nullptr;
    }
    const std::int32_t state = task->GetState();
    if (state == itask::kSubmitted) {
        if (task == active_.front()) {
            // Cancelled tasks that have not begun leave from the head without running.
            bool dropped = false;
            while (!active_.empty() && active_.front()->GetState() == itask::kSubmitted &&
                   active_.front()->IsCancelled()) {
                itask* front = active_.front();
                EraseActive(front);
                recycler_.Push(front);
                dropped = true;
            }
            if (dropped)
                return;
        } else if (task->IsCancelled()) {
            EraseActive(task);
            recycler_.Push(task);
            return;
        }
        task->SetState(itask::kBegin);
        return;
    }
    if (state == itask::kCancelling) {
        FinishTask(task, state);
    } else if (state == itask::kDone) {
        ReportError("不太可能出现 task id=%u,type=%s", task->GetId(), task->GetName());
        FinishTask(task, state);
    } else if (state > itask::kEnd) {
        ReportError("子任务执行错误 id=%u ,step=%d,err=%d", task->GetId(), state,
                    task->GetResult());
    } else if (task->OnMainThread(state) == itask::kDone) {
        FinishTask(task, state);
    }
}

void threadio::FinishTask(itask* task, std::int32_t state) {
    EraseActive(task);
    if (state != itask::kCancelling && task->IsCancelled()) {
        PushCancelled(task);
        return;
    }
    // The wait for this task reads its result once its completion has run: a completion that
    // finds the object gone (released by the host since the last step) fails the task.
    const bool waitedFor = state != itask::kCancelling && syncId_ != 0 && task->GetId() == syncId_;
    const auto endWait = [&] {
        if (!waitedFor)
            return;
        syncDone_ = true;
        syncResult_ = task->GetResult();
        syncType_ = task->GetType();
    };
    if (state != itask::kCancelling && !TaskSkipsCompletion(task->GetType())) {
        SetCompleting(task);
        task->OnComplete();
        SetCompleting(nullptr);
        task->SetCompleted(true);
        endWait();
        // Cancelled from its own completion: what it handed over stays the host's, as for any
        // finished task, and its cancel step runs at the next pump.
        if (task->IsCancelled())
            PushCancelled(task);
        else if (task->IsUnclaimed())
            recycler_.Push(task);
        else
            PushFinished(task);
    } else {
        endWait();
        recycler_.Push(task);
    }
}

void threadio::MoveSubmittedTasks() {
    if (submitted_.empty())
        return;
    SectionGuard guard(lock_);
    // Urgent tasks go ahead of everything else and "next" ones right behind the head, each behind
    // the tasks of its priority queued before it, in this pump or an earlier one: a release
    // queued before a call on the same object must still run first, and of two changes of one
    // setting the later must hold, however often the host pumped between them.
    for (itask* task : submitted_) {
        const std::uint32_t priority = task->GetPriority();
        if ((priority == 1 || priority == 2) && !active_.empty())
            active_.insert(PlaceByPriority(priority), task);
        else
            active_.push_back(task);
    }
    submitted_.clear();
}

std::list<itask*>::iterator threadio::PlaceByPriority(std::uint32_t priority) {
    // Behind the last task of this priority or above; a cancelled one waits at the back in state
    // 29 and holds no place. A "next" task never goes ahead of the head. Any priority but 1 and 2
    // queued at the end, whatever its value, and ranks below both.
    const auto rank = [](std::uint32_t p) { return p == 1 || p == 2 ? p : 0u; };
    std::size_t place = priority == 2 ? 0 : 1;
    std::size_t index = 0;
    for (const itask* task : active_) {
        ++index;
        if (rank(task->GetPriority()) >= priority && task->GetState() != itask::kCancelling)
            place = std::max(place, index);
    }
    return std::next(active_.begin(), static_cast<std::ptrdiff_t>(place));
}

void threadio::MoveCancelledTasks() {
    if (cancelled_.empty())
        return;
    SectionGuard guard(lock_);
    for (itask* task : cancelled_) {
        if (!task->IsCancelled())
            ReportError("cancel任务状态不对 id=%u", task->GetId());
        task->SetCancelled(true);
        task->SetState(itask::kCancelling);
        active_.push_back(task);
    }
    cancelled_.clear();
}

void threadio::EraseActive(itask* task) {
    SectionGuard guard(lock_);
    active_.remove(task);
    if (stepped_ == task)
        stepped_ = nullptr;
}

std::int32_t threadio::SyncTask(std::uint32_t id) {
    if (RefuseOnWorkerThread("threadio::SyncTask"))
        return kRefused;
    // Asked from its own completion: the task is out of the lists while the pump completes it,
    // but it is there (GetTaskState answers it), and a wait inside the pump cannot run.
    if (completing_ && completing_->GetId() == id) {
        ReportError("threadio::SyncTask called from inside a pump; task id=%u", id);
        return kRefused;
    }
    itask* task = FindTask(id);
    if (!task) {
        ReportError("threadio::SyncTask: task id=%u is in no queue", id);
        return kTaskUnknown;
    }
    if (task->GetState() != itask::kSubmitted && !IsFinished(task))
        ReportError(
            "threadio::SyncTask: task id=%u is not first in the queue or not in its initial state",
            id);
    return DoSync(task);
}

std::int32_t threadio::DoSync(itask* task) {
    // The lists are the host thread's, and the worker's own step would wait for itself.
    if (RefuseOnWorkerThread("threadio::DoSync"))
        return kRefused;
    // Done already: nothing to run, and what else the queues hold does not matter.
    if (task && IsFinished(task))
        return CollectFinished(task);
    if (active_.empty() && submitted_.empty()) {
        ReportError("同步执行的任务在队列中不存在！");
        return kRefused;
    }
    if (!task || !HoldsTask(task)) {
        ReportError("同步执行的任务在队列中不存在！");
        return kRefused;
    }
    if (pumping_.load(std::memory_order_acquire)) {
        ReportError("threadio::DoSync called from inside a pump; task id=%u", task->GetId());
        return kRefused;
    }
    if (!IsStarted()) {
        ReportError("threadio::DoSync: the worker is not started; task id=%u", task->GetId());
        return kRefused;
    }
    if (RefuseUnderMainLock("threadio::DoSync"))
        return kRefused;

    const std::uint32_t id = task->GetId();
    Timer timer;
    timer.Reset();
    syncId_ = id;
    syncDone_ = false;
    std::int32_t result = kRefused;
    std::int32_t type = -1;
    bool done = false;
    // The task is done once the pump has finished it, or when it waits in the finished list.
    auto reachedItsEnd = [&] {
        if (syncDone_) {
            result = syncResult_;
            type = syncType_;
            return true;
        }
        if (Contains(finished_, task) && task->GetId() == id &&
            task->GetState() == itask::kDone) {
            result = task->GetResult();
            type = task->GetType();
            return true;
        }
        return false;
    };
    StallCount stall(*this);
    while (!(done = reachedItsEnd())) {
        // Cancelled or dropped: the task will not reach its end. A task given back is handed to
        // the next request of its kind, which may be queued inside this very wait: the object
        // is the waited task only while it carries the waited id.
        if (!HoldsTask(task) || task->GetId() != id || task->IsCancelled())
            break;
        // A task stuck in a state it cannot leave, or a queue that stopped getting shorter. A
        // pump that finds the worker still inside its step runs no cycle: nothing is counted.
        const bool stuck = HeadIsStuck();
        const bool workerBusy = !stuck && Pump() != 0;
        if (stuck || (!workerBusy && stall.Cycled())) {
            ReportError("threadio::DoSync: task id=%u did not finish", id);
            break;
        }
        if (workerBusy)
            Sleep(0);
    }
    syncId_ = 0;
    syncDone_ = false;

    timer.Tick();
    const double ms = static_cast<double>(timer.GetElapsed()) * 1000.0;
    if (ms > kSlowSyncMs)
        LogTyped(LOG_TIME_PROFILE_INFO, "do_sync() may cause stuck, time : %.1f", ms);
    // Collected without another pump: a pump here would race the step the last cycle handed the
    // worker, so what else is queued would stand one cycle further on, or not, by the timing.
    if (done && !TaskSkipsCompletion(type)) {
        itask* finished = FindIn(finished_, id);
        if (finished && finished->GetState() == itask::kDone)
            CollectFinished(finished);
    }
    return result;
}

itask* threadio::FindTask(std::uint32_t id) {
    for (const std::list<itask*>* list : {&submitted_, &active_, &finished_, &cancelled_}) {
        if (itask* task = FindIn(*list, id))
            return task;
    }
    return nullptr;
}

bool threadio::HoldsTask(const itask* task) const {
    return Contains(submitted_, task) || Contains(active_, task) || Contains(finished_, task) ||
           Contains(cancelled_, task);
}

bool threadio::IsFinished(const itask* task) const {
    return task->GetState() == itask::kDone && Contains(finished_, task);
}

std::int32_t threadio::CollectFinished(itask* task) {
    {
        SectionGuard guard(lock_);
        finished_.remove(task);
    }
    const std::int32_t result = task->GetResult();
    recycler_.Push(task);
    return result;
}

void threadio::ForgetWhenDone(std::uint32_t id) {
    itask* task = FindTask(id);
    if (!task)
        return;
    if (IsFinished(task))
        CollectFinished(task);
    else
        task->SetUnclaimed(true);
}

std::uint32_t threadio::GetActiveCount() {
    SectionGuard guard(lock_);
    return static_cast<std::uint32_t>(active_.size() + (completing_ ? 1 : 0));
}

itask* threadio::MakeTask(std::int32_t type, const void* parameter, std::uint32_t priority) {
    if (stopped_.load(std::memory_order_acquire)) {
        LogWarning("threadio: the worker is stopped; a task of type %d was not queued", type);
        return nullptr;
    }
    itask* task = recycler_.Pop(type);
    if (!task) {
        ReportError("致命错误！创建任务失败，bad alloc，io_type=%d", type);
        return nullptr;
    }
    task->SetId(threadmng::GetInstance()->NewTaskId());
    task->SetTypeField(type);
    task->SetParameter(parameter);
    task->SetPriority(priority);
    return task;
}

std::uint32_t threadio::CreateTask(std::int32_t type, const void* parameter,
                                   std::uint32_t priority) {
    if (RefuseOnWorkerThread("threadio::CreateTask", kListsAreTheHosts))
        return 0;
    itask* task = MakeTask(type, parameter, priority);
    if (!task)
        return 0;
    PushSubmitted(task);
    return task->GetId();
}

std::uint32_t threadio::PushFront(std::int32_t type, const void* parameter,
                                  std::uint32_t priority) {
    if (RefuseOnWorkerThread("threadio::PushFront", kListsAreTheHosts))
        return 0;
    itask* task = MakeTask(type, parameter, priority);
    if (!task)
        return 0;
    SectionGuard guard(lock_);
    active_.push_front(task);
    return task->GetId();
}

std::int32_t threadio::QueueTask(itask* task) {
    if (task)
        PushSubmitted(task);
    return 0;
}

std::int32_t threadio::GetTaskState(std::uint32_t id) {
    Pump();
    if (completing_ && completing_->GetId() == id)
        return completing_->IsCancelled() ? itask::kCancelling : itask::kEnd;
    if (itask* task = FindIn(finished_, id)) {
        if (task->GetState() != itask::kDone)
            return task->GetState();
        const std::int32_t result = CollectFinished(task);
        return result >= itask::kFirstFailureCode ? result : itask::kDone;
    }
    if (itask* task = FindIn(active_, id))
        return task->GetState();
    if (itask* task = FindIn(submitted_, id))
        return task->GetState();
    // A cancel the next pump carries out (this one was refused, from inside a pump): the task is
    // still to run its cancel step.
    if (FindIn(cancelled_, id))
        return itask::kCancelling;
    return itask::kUnknown;
}

std::int32_t threadio::CancelTask(std::uint32_t id) {
    // Cancelled from its own completion: answered as a finished task; FinishTask hands it to the
    // cancel list once the completion returns.
    if (completing_ && completing_->GetId() == id) {
        if (completing_->IsCancelled())
            return 4;
        completing_->SetCancelled(true);
        return 3;
    }
    if (itask* task = FindIn(active_, id)) {
        if (task->GetState() == itask::kCancelling || task->IsCancelled())
            return 4;
        task->SetCancelled(true);
        if (task->GetState() != itask::kSubmitted)
            return 2;
        // Not begun: it has nothing to undo, so it leaves the list now rather than when it
        // reaches the head, which a long queue may put far off. The head stays while the worker
        // may be taking it for its step this moment (it is released and not yet parked) or has
        // stepped it; the next pump drops it from there. A parked worker that has not stepped it
        // (the head next in line, cancelled from a completion inside the pump) never reaches it.
        // A stopped worker steps nothing until a start that may never come: a head it stepped
        // before it stopped goes at once too, with the share of that empty step still owed.
        bool dropped = false;
        {
            SectionGuard guard(lock_);
            const bool parked = stepCounter_.load(std::memory_order_acquire) != 0;
            if (!IsStarted() || (task != stepped_ && (task != active_.front() || parked))) {
                active_.remove(task);
                if (stepped_ == task)
                    stepped_ = nullptr;
                dropped = true;
            }
        }
        if (dropped)
            recycler_.Push(task);
        return 1;
    }
    if (itask* task = FindIn(finished_, id)) {
        if (task->GetState() == itask::kCancelling || task->IsCancelled())
            return 4;
        task->SetCancelled(true);
        // A stopped worker runs no cancel step; a completed task has nothing of its own to undo,
        // so it goes at once rather than waiting for a start that may never come. Moved in one
        // go: a count read meanwhile finds it in one list.
        const bool started = IsStarted();
        {
            SectionGuard guard(lock_);
            finished_.remove(task);
            if (started)
                cancelled_.push_back(task);
        }
        if (!started)
            recycler_.Push(task);
        return 3;
    }
    // Carried out by the next pump.
    if (FindIn(cancelled_, id))
        return 4;
    if (itask* task = FindIn(submitted_, id)) {
        {
            SectionGuard guard(lock_);
            submitted_.remove(task);
        }
        recycler_.Push(task);
    }
    return -1;
}

threadio::QueueSizes threadio::GetQueueSizes() {
    QueueSizes sizes;
    sizes.submitted = submitted_.size();
    {
        SectionGuard guard(lock_);
        sizes.active = active_.size();
    }
    sizes.finished = GetFinishedCount();
    sizes.cancelled = cancelled_.size();
    sizes.recycled = recycler_.GetCount();
    return sizes;
}

int threadio::GetThreadPriority() const {
    return thread_ ? ::GetThreadPriority(thread_) : THREAD_PRIORITY_NORMAL;
}

bool threadio::HeadIsStuck() const {
    return !active_.empty() && !CanProgress(active_.front()->GetState());
}

bool threadio::StallCount::Cycled() {
    const std::size_t pending = worker_.Pending();
    if (pending < fewest_) {
        fewest_ = pending;
        cycles_ = 0;
    }
    return ++cycles_ >= kDrainCycleLimit;
}

std::size_t threadio::Pending() {
    SectionGuard guard(lock_);
    return submitted_.size() + active_.size() + cancelled_.size() + (completing_ ? 1 : 0);
}

void threadio::PushSubmitted(itask* task) {
    SectionGuard guard(lock_);
    submitted_.push_back(task);
}

void threadio::PushFinished(itask* task) {
    SectionGuard guard(lock_);
    finished_.push_back(task);
}

std::uint32_t threadio::GetFinishedCount() {
    SectionGuard guard(lock_);
    return static_cast<std::uint32_t>(finished_.size());
}

void threadio::PushCancelled(itask* task) {
    SectionGuard guard(lock_);
    cancelled_.push_back(task);
}

void threadio::SetCompleting(itask* task) {
    SectionGuard guard(lock_);
    completing_ = task;
}

bool threadio::Drain() {
    StallCount stall(*this);
    while ((!submitted_.empty() || !active_.empty() || !cancelled_.empty()) && !HeadIsStuck()) {
        if (Pump() != 0)
            Sleep(0);
        else if (stall.Cycled())
            break;
    }
    if (submitted_.empty() && active_.empty() && cancelled_.empty())
        return true;
    LogWarning("threadio::Stop: %zu submitted, %zu active and %zu cancelled tasks left unfinished",
               submitted_.size(), active_.size(), cancelled_.size());
    for (const std::list<itask*>* list : {&active_, &submitted_, &cancelled_}) {
        for (const itask* task : *list)
            LogWarning("threadio::Stop: task id=%u type=%d state=%d (%s) left", task->GetId(),
                       task->GetType(), task->GetState(), task->GetName());
    }
    return false;
}

std::int32_t threadio::Stop() { return StopAfterDrain(true); }

std::int32_t threadio::StopOnceDrained() { return StopAfterDrain(false); }

std::int32_t threadio::StopAfterDrain(bool endWhenLeft) {
    if (!IsStarted())
        return 0;
    if (RefuseOnWorkerThread("threadio::Stop"))
        return kRefused;
    if (pumping_.load(std::memory_order_acquire)) {
        ReportError("threadio::Stop called from inside a pump");
        return kRefused;
    }
    if (RefuseUnderMainLock("threadio::Stop"))
        return kRefused;
    if (!Drain() && !endWhenLeft) {
        // The caller takes a stop as the end of everything queued: work that did not end is
        // left running rather than cut off. The step the last pump released ends first, so
        // that what the caller reads next is what that step did.
        WaitForPark(INFINITE);
        LogError("threadio::Stop: the queue did not run dry; the worker runs on");
        return kRefused;
    }
    EndWorker();
    return 0;
}

void threadio::EndWorker() {
    if (driver_ == WorkerDriver::Thread && thread_) {
        // Signal only a parked worker: a signal sent while it still holds the previous one
        // would be lost, and the worker would wait for ever.
        while (stepCounter_.load(std::memory_order_acquire) == 0) Sleep(0);
        running_.store(0, std::memory_order_release);
        SetEvent(event_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(event_);
        CloseHandle(parked_);
        thread_ = nullptr;
        event_ = nullptr;
        parked_ = nullptr;
        threadId_.store(0, std::memory_order_release);
    } else {
        running_.store(0, std::memory_order_release);
        threadFlags_.store(2, std::memory_order_release);
    }
    started_.store(false, std::memory_order_release);
    stopped_.store(true, std::memory_order_release);
}

bool threadio::CanRunSync() const {
    return IsStarted() && !pumping_.load(std::memory_order_acquire) &&
           !threadmng::GetInstance()->CallerHoldsMainLock();
}

bool threadio::RefuseUnderMainLock(const char* function) const {
    locksection* mainLock = threadmng::GetInstance()->GetLock(threadmng::kMainLock);
    if (!mainLock->IsHeldByCurrentThread())
        return false;
    std::string message;
    std::string location;
    FormatAssertMessage(message, location, __FILE__, __LINE__, function,
                        "%s must not be called while holding lock 3: the worker needs it",
                        function);
    ReportAssert(message, location);
    return true;
}

bool threadio::RefuseOnWorkerThread(const char* function, const char* why) {
    if (!threadmng::GetInstance()->CallerIsWorker())
        return false;
    ReportError("%s called on a worker's thread: refused, %s", function, why);
    return true;
}

std::int32_t threadio::DiscardTasks() {
    if (IsStarted())
        return kRefused;
    RunLeftCancelSteps();
    const QueueSizes sizes = GetQueueSizes();
    DeleteQueuedTasks();
    return static_cast<std::int32_t>(sizes.submitted + sizes.active + sizes.finished +
                                     sizes.cancelled);
}

void threadio::RunLeftCancelSteps() {
    // A stop that gave up leaves the task it was stepping, and any the host cancelled meanwhile,
    // with work done that only their cancel step undoes. Taken from the lists first: the step
    // may call the host, whose calls may queue or cancel tasks.
    std::vector<itask*> left;
    {
        SectionGuard guard(lock_);
        for (itask* task : active_)
            if (task->GetState() != itask::kSubmitted)
                left.push_back(task);
        left.insert(left.end(), cancelled_.begin(), cancelled_.end());
    }
    if (left.empty())
        return;
    SectionGuard mainGuard(*threadmng::GetInstance()->GetLock(threadmng::kMainLock));
    for (itask* task : left) {
        task->SetCancelled(true);
        task->SetState(itask::kCancelling);
    }
    for (itask* task : left) task->Run(itask::kCancelling);
}

void threadio::DeleteQueuedTasks() {
    SectionGuard guard(lock_);
    for (std::list<itask*>* list : {&submitted_, &active_, &finished_, &cancelled_}) {
        for (itask* task : *list) delete task;
        list->clear();
    }
    stepped_ = nullptr;
    recycler_.Clear();
}

}  // namespace Zel
