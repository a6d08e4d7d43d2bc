#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/Win32/Win32.h"

namespace {

TEST(Win32Sync, AutoResetEventKeepsASignalGivenWhileNobodyWaits) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // one wait consumed it
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
}

TEST(Win32Sync, ThreadIdMatchesTheThreadsOwnIdAndTheHandleSignalsAtExit) {
    static std::atomic<DWORD> inside{0};
    unsigned id = 0;
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0, [](void*) -> unsigned { inside = GetCurrentThreadId(); return 0; }, nullptr, 0,
        &id));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(inside.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(h);
}

// The thread's last steps (here a thread-local's destructor, which runs after the routine has
// returned) hold back until the host's wait has answered: the wait must answer only after them.
// On a right stand-in the destructor gives up holding back after a while and the wait then ends.
TEST(Win32Sync, AThreadsHandleSignalsOnlyOnceTheThreadHasEnded) {
    struct Exit {
        std::mutex mutex;
        std::condition_variable cv;
        bool waitAnswered = false;
        bool threadDone = false;
    };
    static Exit exit;
    struct LastStep {
        ~LastStep() {
            std::unique_lock<std::mutex> lock(exit.mutex);
            exit.cv.wait_for(lock, std::chrono::milliseconds(200), [] { return exit.waitAnswered; });
            exit.threadDone = true;
        }
    };
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0,
        [](void*) -> unsigned {
            thread_local LastStep last;
            (void)&last;
            return 0;
        },
        nullptr, 0, nullptr));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(exit.mutex);
        done = exit.threadDone;
        exit.waitAnswered = true;
    }
    exit.cv.notify_all();
    EXPECT_TRUE(done);
    // A second wait on an ended thread answers at once.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST(Win32Sync, CriticalSectionIsReentrant) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

TEST(Win32Sync, InterlockedAnswersTheNewValue) {
    volatile LONG v = 0;
    EXPECT_EQ(InterlockedIncrement(&v), 1);
    EXPECT_EQ(InterlockedDecrement(&v), 0);
    EXPECT_EQ(InterlockedDecrement(&v), -1);
}

}  // namespace
