#include "Core/threadmng.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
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

namespace {

// The text of one "key=number" field at `at`, as the file's pattern reads it: blanks before the
// number, an optional sign, decimal digits. Answers whether the field is there; `value` holds the
// number, or nothing when it does not fit in 32 bits as `lowest`..`highest` allows.
bool ReadPacingField(const std::string& text, std::size_t& at, const char* key, std::int64_t lowest,
               std::int64_t highest, std::optional<std::int64_t>& value) {
    const std::size_t keyLength = std::strlen(key);
    if (text.compare(at, keyLength, key) != 0)
        return false;
    std::size_t i = at + keyLength;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t number = 0;
    bool fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (number > (std::int64_t{1} << 40))
            fits = false;
        else
            number = number * 10 + (text[i] - '0');
    }
    if (i == digits)
        return false;
    if (negative)
        number = -number;
    value.reset();
    if (fits && number >= lowest && number <= highest)
        value = number;
    at = i;
    return true;
}

// A separator of the pattern: the comma, then any blanks.
bool ReadPacingSeparator(const std::string& text, std::size_t& at) {
    if (at >= text.size() || text[at] != ',')
        return false;
    ++at;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return true;
}

}  // namespace

threadmng::Settings threadmng::ReadSettings(const char* path) {
    Settings settings;
    std::FILE* file = fopen_resolved(path, "r");
    if (!file)
        return settings;
    // The settings are one short line; what follows it is never read.
    char buffer[256];
    const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    const std::string text(buffer, length);
    // A number the wait cannot use (a negative or too large minimum time would keep every wait
    // pumping for weeks) keeps its default, and the log says so.
    const auto refuse = [path](const char* key) {
        LogWarning("%s: the value of %s is out of range; the default is kept", path, key);
    };
    constexpr std::int64_t kInt32Low = INT32_MIN;
    constexpr std::int64_t kInt32High = INT32_MAX;
    std::size_t at = 0;
    std::optional<std::int64_t> value;
    if (!ReadPacingField(text, at, "time=", 0, UINT32_MAX, value))
        return settings;
    if (value)
        settings.time = static_cast<std::uint32_t>(*value);
    else
        refuse("time");
    if (!ReadPacingSeparator(text, at) ||
        !ReadPacingField(text, at, "maxnum=", kInt32Low, kInt32High, value))
        return settings;
    if (value)
        settings.maxnum = static_cast<std::int32_t>(*value);
    else
        refuse("maxnum");
    if (!ReadPacingSeparator(text, at) || !ReadPacingField(text, at, "sleep=", kInt32Low, kInt32High, value))
        return settings;
    if (value)
        settings.sleep = static_cast<std::int32_t>(*value);
    else
        refuse("sleep");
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

bool threadmng::RunHostWork() {
    // A listener that pumps is still inside the library's work (a material being read, a
    // texture just made): what the steps handed over waits for the next pump outside it.
    if (ListenerCallScope::IsActive())
        return false;
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(hostWorkLock_);
        work.swap(hostWork_);
    }
    for (const auto& item : work) item();
    return !work.empty();
}

void threadmng::DiscardHostWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(hostWorkLock_);
        work.swap(hostWork_);
    }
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
