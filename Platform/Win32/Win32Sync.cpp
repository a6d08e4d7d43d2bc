/*
 * Maps Win32 synchronization calls onto POSIX and the C++ standard library. Critical sections are
 * recursive pthread mutexes built inside each CRITICAL_SECTION's opaque bytes. Events and threads
 * are objects published through Win32Handle, and each overrides Wait, so WaitForSingleObject
 * reaches either kind through one lookup. Both kinds keep their flags under their own std::mutex
 * and wake waiters through a condition variable. _beginthreadex blocks until the new thread has
 * recorded its kernel thread id, and a wait on a thread handle answers only after the routine
 * returned and the thread was joined. Interlocked calls use sequentially consistent GCC atomic
 * builtins.
 */
#include "Platform/Win32/Win32Sync.h"

#include <pthread.h>
#include <system_error>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Win32/Win32Handle.h"

// The pthread mutex is built inside the caller's CRITICAL_SECTION, so the build stops wherever it
// would not fit there.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));

namespace {

// Valid only between InitializeCriticalSection and DeleteCriticalSection on the same record.
pthread_mutex_t* Mutex(CRITICAL_SECTION* cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

struct EventObject final : Win32Handle::Object {
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = false;
    bool signalled = false;

    DWORD Wait(DWORD ms) override {
        std::unique_lock<std::mutex> lock(mutex);
        auto ready = [this] { return signalled; };
        if (ms == INFINITE) {
            cv.wait(lock, ready);
        } else if (!cv.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
            return WAIT_TIMEOUT;
        }
        // An auto-reset event is consumed by the waiter that gets through. For example, with two
        // waiters, one SetEvent wakes one of them, which clears the flag, and the other keeps
        // waiting.
        if (!manualReset) signalled = false;
        return WAIT_OBJECT_0;
    }
};

struct ThreadObject final : Win32Handle::Object {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool finished = false;
    DWORD threadId = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    std::thread thread;
    // Serializes Reap, so two threads that finish waiting at once do not both call join.
    std::mutex joinMutex;

    DWORD Wait(DWORD ms) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            auto done = [this] { return finished; };
            if (ms == INFINITE) {
                cv.wait(lock, done);
            } else if (!cv.wait_for(lock, std::chrono::milliseconds(ms), done)) {
                return WAIT_TIMEOUT;
            }
        }
        // A thread's handle is signalled once the thread has ended, not when its routine returns:
        // what runs after the routine (this file's bookkeeping, thread-local destructors) is over
        // before the wait answers, so a caller that then unloads the library pulls no code from
        // under a thread still on its way out.
        Reap();
        return WAIT_OBJECT_0;
    }

    void Reap() {
        std::lock_guard<std::mutex> lock(joinMutex);
        // Joining from the thread itself would throw, and after the first join the thread is no
        // longer joinable, so later waits skip it.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }

    ~ThreadObject() override {
        // The last reference may be the thread's own; a thread cannot join itself.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }
};

// The shared_ptr keeps the object alive even if the handle is closed while the routine runs. The
// routine's return value is dropped.
void RunThread(std::shared_ptr<ThreadObject> self, ThreadStartRoutine routine, void* arg) {
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // The kernel thread id, the same value GetCurrentThreadId answers.
        self->threadId = static_cast<DWORD>(syscall(SYS_gettid));
        self->started = true;
    }
    self->cv.notify_all();
    routine(arg);
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->finished = true;
    }
    self->cv.notify_all();
}

}  // namespace

// The recursive type lets the owning thread enter again; it must leave as many times as it
// entered.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    std::memset(cs->opaque, 0, sizeof cs->opaque);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(cs), &attr);
    pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(Mutex(cs)); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(Mutex(cs)); }
// Any nonzero result from trylock, such as the mutex being held by another thread, gives FALSE.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return pthread_mutex_trylock(Mutex(cs)) == 0; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(Mutex(cs)); }

// Security attributes and the name are ignored; every event is unnamed and private to its handle.
HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
    auto e = std::make_shared<EventObject>();
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return Win32Handle::Publish(std::move(e));
}

BOOL SetEvent(HANDLE handle) {
    auto e = Win32Handle::Get<EventObject>(handle);
    if (!e) return FALSE;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->signalled = true;
    }
    // A manual-reset event stays signalled, so every waiter may pass; an auto-reset one lets only
    // one through, so waking more would only send them back to sleep.
    if (e->manualReset) {
        e->cv.notify_all();
    } else {
        e->cv.notify_one();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto e = Win32Handle::Get<EventObject>(handle);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // Looks up the common base type, so events and threads both dispatch to their own Wait; an
    // unknown or closed handle gives WAIT_FAILED.
    auto object = Win32Handle::Get<Win32Handle::Object>(handle);
    if (!object) return WAIT_FAILED;
    return object->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) { return Win32Handle::Close(handle) ? TRUE : FALSE; }

// Stack size and creation flags are ignored. The result is 0 for a null routine or when no thread
// can be started.
std::uintptr_t _beginthreadex(void*, unsigned, ThreadStartRoutine routine, void* arg, unsigned,
                              unsigned* threadId) {
    if (!routine) return 0;
    auto object = std::make_shared<ThreadObject>();
    try {
        object->thread = std::thread(&RunThread, object, routine, arg);
    } catch (const std::system_error&) {
        return 0;
    }
    DWORD id;
    {
        // Wait for the thread's own id so that it matches GetCurrentThreadId inside the thread.
        std::unique_lock<std::mutex> lock(object->mutex);
        // The handle is published only after this, so the id written to threadId is already final.
        object->cv.wait(lock, [&] { return object->started; });
        id = object->threadId;
    }
    if (threadId) *threadId = id;
    return reinterpret_cast<std::uintptr_t>(Win32Handle::Publish(object));
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto t = Win32Handle::Get<ThreadObject>(handle);
    if (!t) return FALSE;
    // Only stored and answered by GetThreadPriority; nothing here changes scheduling.
    t->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto t = Win32Handle::Get<ThreadObject>(handle);
    return t ? t->priority : THREAD_PRIORITY_NORMAL;
}

LONG InterlockedIncrement(volatile LONG* value) {
    // The add_fetch form answers the new value. The const_cast drops volatile for the builtin.
    return __atomic_add_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}

// Answers the prior value. If target is 5, comparand 5 and exchange 9, the target becomes 9 and 5
// comes back; if target is 7, it stays 7 and the builtin writes 7 into expected, which is
// returned.
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    LONG expected = comparand;
    __atomic_compare_exchange_n(const_cast<LONG*>(target), &expected, exchange, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

// The kernel thread id rather than the pthread handle, so ids match across processes' tools and
// RunThread.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
