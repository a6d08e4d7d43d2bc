#include "Core/threadmng.h"

#include <cstdio>

#include "Core/threadio.h"
#include "Platform/Win32/Win32Sync.h"
#include "Platform/Win32/Win32Files.h"

namespace Zel {
namespace {
constexpr std::int32_t kReleaseTaskType = 13;
// The priority that puts a task at the front of the worker's active list.
constexpr std::uint32_t kReleasePriority = 2;
constexpr std::int32_t kNoSuchTask = 9;
}  // namespace

namespace {
std::atomic<threadmng*> g_instance{nullptr};
}  // namespace

threadmng* threadmng::GetInstance() {
    static threadmng instance;
    g_instance.store(&instance, std::memory_order_release);
    return &instance;
}

void threadmng::StopWorkers() {
    threadmng* manager = g_instance.load(std::memory_order_acquire);
    if (!manager)
        return;
    for (threadio* worker : manager->workers_)
        if (worker)
            worker->Stop();
}

threadmng::threadmng() : settings_(ReadSettings("multithread.ini")) {}

threadmng::~threadmng() {
    for (threadio*& worker : workers_) {
        delete worker;
        worker = nullptr;
    }
}

threadmng::Settings threadmng::ReadSettings(const char* path) {
    Settings settings;
    std::FILE* file = fopen_resolved(path, "r");
    if (!file)
        return settings;
    // The integer conversions do not depend on the locale.
    Settings read;
    const int count =
        std::fscanf(file, "time=%u, maxnum=%d, sleep=%d", &read.time, &read.maxnum, &read.sleep);
    std::fclose(file);
    if (count >= 1)
        settings.time = read.time;
    if (count >= 2)
        settings.maxnum = read.maxnum;
    if (count >= 3)
        settings.sleep = read.sleep;
    return settings;
}

bool threadmng::CallerHoldsMainLock() {
    return locks_[kMainLock].IsHeldByCurrentThread();
}

locksection* threadmng::GetLock(int index) {
    return index >= 0 && index < kLockCount ? &locks_[index] : nullptr;
}

threadio* threadmng::GetOrCreateThread(int index) {
    if (index < 0 || index > 1)
        return nullptr;
    if (!workers_[index])
        workers_[index] = new threadio(WorkerDriver::Thread);
    return workers_[index];
}

bool threadmng::CallerIsWorker() {
    const DWORD self = GetCurrentThreadId();
    for (threadio* worker : workers_)
        if (worker && worker->GetThreadId() != 0 && worker->GetThreadId() == self)
            return true;
    return false;
}

void threadmng::DeferToHost(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(hostWorkLock_);
    hostWork_.push_back(std::move(work));
}

void threadmng::RunHostWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(hostWorkLock_);
        work.swap(hostWork_);
    }
    for (const auto& item : work) item();
}

threadio* threadmng::GetThread(int index) {
    return index >= 0 && index < kWorkerSlots ? workers_[index] : nullptr;
}

int threadmng::BeginDeviceAccess() {
    return 1;
}

int threadmng::EndDeviceAccess() {
    return 1;
}

std::int32_t threadmng::GetTaskState(std::uint32_t id) {
    for (threadio* worker : workers_) {
        if (!worker)
            continue;
        const std::int32_t state = worker->GetTaskState(id);
        if (state != kNoSuchTask)
            return state;
    }
    return kNoSuchTask;
}

std::int32_t threadmng::CancelTask(int threadIndex, std::uint32_t id) {
    threadio* worker = GetInstance()->GetThread(threadIndex);
    return worker ? worker->CancelTask(id) : -1;
}

std::uint32_t threadmng::NextTaskId(std::uint32_t last) {
    return last >= 0xFFFFFFFEu ? 1u : last + 1u;
}

std::uint32_t threadmng::NewTaskId() {
    std::uint32_t last = lastTaskId_.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = NextTaskId(last);
    } while (!lastTaskId_.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

std::int32_t threadmng::IncrementCounter(int index) {
    if (index < 0 || index >= kCounterCount)
        return 0;
    return counters_[index].fetch_add(1, std::memory_order_acq_rel) + 1;
}

std::int32_t threadmng::DecrementCounter(int index) {
    if (index < 0 || index >= kCounterCount)
        return 0;
    return counters_[index].fetch_sub(1, std::memory_order_acq_rel) - 1;
}

std::uint32_t QueueReleaseTask(void** wrapper) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return 0xFFFFFFFFu;
    // Ahead of the work queued before it: work for an object the host has released is dropped
    // when it comes to run, so a load queued for the object must not run first and hand the
    // host's slot the object it is releasing.
    return worker->CreateTask(kReleaseTaskType, wrapper, kReleasePriority);
}

}  // namespace Zel
