// Helpers for tests that meet loading thread 0 inside a step: whether the host thread is asleep
// (blocked on a wait), and the pumps that hand a queued task to the worker for its first step.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/types.h>

#include "Interface/IRender.h"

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

// Pumps until the pump that hands the task to the worker for its first step (its state becomes
// 3, the begin step); the worker is then inside or past that step, nothing having waited for
// it. Answers the last state seen (3 unless the task never got there).
inline int PumpToFirstStep(ZelI::IRender& render, std::uint32_t id) {
    int state = 0;
    for (int pump = 0; pump < 100000 && state != 3; ++pump) state = render.GetTaskState(id);
    return state;
}

}  // namespace ZelTest
