// The host's wait for the loading thread, for ThreadSanitizer: IRender::WaitForIOTasks meets a
// worker inside a step that blocks until the host sleeps in its wait for the worker's signal,
// then drains a queue of multi-step tasks, each finishing exactly once. Nothing here sleeps for a
// time: the step is released once the host thread is seen asleep, or once the wait came back. The settings ("multithread.ini", read
// when the thread manager is first built) ask the wait to last until no task is active, so one
// call must run every task to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "Core/Globals.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Host/IRenderImpl.h"
#include "fixtures/ConfigFixtures.h"
#include "support/TempDir.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/ThreadSleep.h"

namespace ZelTest {
namespace {

TEST(WaitForIOTasksThreadTest, TheWaitSleepsOnTheWorkersSignalAndRunsEveryTaskToItsEnd) {
    TempDir dir(true);
    std::ofstream("multithread.ini") << ZelFixtures::WriteMultithreadIni(0, 0, -1);
    Zel::Globals* globals = Zel::Globals::GetSingleton();
    ASSERT_EQ(Zel::threadmng::GetInstance()->GetSettings().maxnum, 0);
    RecordingFactoryScope factory;
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetOrCreateThread(0);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->Start(nullptr), 0);

    // The first task's first step holds the worker until the host sleeps in its wait (or the
    // wait has come back, which the checks below then report).
    Gate gate;
    TaskParameter blocking;
    blocking.tag = 0;
    blocking.gate = &gate;
    std::vector<std::uint32_t> ids = {worker->CreateTask(kBlockingTask, &blocking, 0)};
    constexpr int kTasks = 40;
    for (int i = 1; i <= kTasks; ++i) {
        TaskParameter parameter;
        parameter.tag = i;
        ids.push_back(worker->CreateTask(i % 2 ? kFourStepTask : kOneStepTask, &parameter, 0));
    }
    for (std::uint32_t id : ids) ASSERT_NE(id, 0u);

    // The wait pumps while tasks are active (or its minimum time, none here, runs): a state
    // query's pump moves the queued tasks into the active list first. A pump before the new
    // worker has parked for the first time is refused and changes nothing, so ask again until one
    // was taken.
    Zel::IRenderImpl* render = globals->GetRenderInterface();
    while (worker->GetActiveCount() == 0) {
        EXPECT_EQ(render->GetTaskState(0), 9);
        std::this_thread::yield();
    }
    ASSERT_EQ(worker->GetActiveCount(), ids.size());

    const pid_t host = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> returned{false};
    std::thread opener([&] {
        while (!returned.load() && !(gate.Entered() && IsAsleep(host)))
            std::this_thread::yield();
        gate.Open();
    });
    EXPECT_EQ(render->WaitForIOTasks(0), 0);
    returned.store(true);
    opener.join();

    // One call ran every task to its end: nothing active, each finished once, every step on the
    // worker and every completion on the host.
    EXPECT_EQ(worker->GetActiveCount(), 0u);
    EXPECT_EQ(worker->GetFinishedCount(), ids.size());
    const DWORD hostId = GetCurrentThreadId();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool fourSteps = i == 0 || i % 2 == 1;
        const std::vector<std::string> expected =
            fourSteps ? std::vector<std::string>{"begin", "main", "sub", "end", "complete"}
                      : std::vector<std::string>{"begin", "complete"};
        EXPECT_EQ(Journal().Of(ids[i]), expected) << "task " << i;
    }
    for (const TaskEvent& event : Journal().Events()) {
        if (event.what == "complete") {
            EXPECT_EQ(event.thread, hostId);
        } else if (event.what[0] != '@') {
            EXPECT_NE(event.thread, hostId) << event.what;
        }
    }
    EXPECT_EQ(worker->Stop(), 0);
    Zel::Globals::DeleteSingleton();
}

}  // namespace
}  // namespace ZelTest
