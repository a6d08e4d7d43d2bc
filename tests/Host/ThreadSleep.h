// Whether a thread of this process sleeps in the kernel, for tests that release a blocked step
// once the host thread is seen waiting rather than after a time.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace ZelTest {

// Whether the thread of that kernel id is asleep in the kernel (blocked on a wait).
inline bool IsAsleep(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(in, line);
    // The state follows the command name, which closes with the last ')'.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Runs call on this thread while a step waits at gate (entered already), and opens the gate once
// this thread is seen asleep in the call, or once the call has come back without waiting. Answers
// whether the call waited: the gate opened before it came back.
template <class Gate>
bool WaitedForTheGate(Gate& gate, const std::function<void()>& call) {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> returned{false};
    bool openedBeforeReturn = false;
    std::thread opener([&] {
        while (!returned.load() && !IsAsleep(self)) std::this_thread::yield();
        openedBeforeReturn = !returned.load();
        gate.Open();
    });
    call();
    returned.store(true);
    opener.join();
    return openedBeforeReturn;
}

}  // namespace ZelTest
