// A tool's view of the loading thread's queue. Owned by the global environment. Host thread, or
// host code the library tells on the loading thread (a listener, the effect manager's load and
// unloads), where the host's thread may be changing the queue meanwhile.
#pragma once

#include <cstdint>

namespace ZelI {

class IIOTaskInfo {
public:
    // Tasks being worked on (a task whose completion runs now among them, as its state answers
    // its end step; not those queued since the last pump), and finished tasks waiting for their
    // caller to ask.
    virtual std::uint32_t GetActiveCount() = 0;
    virtual std::uint32_t GetFinishedCount() = 0;

protected:
    virtual ~IIOTaskInfo() = default;
};

}  // namespace ZelI
