// Whether a thread of this process sleeps in the kernel, for tests that release a blocked step
// once the host thread is seen waiting rather than after a time.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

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

}  // namespace ZelTest
