// The tasks operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// Pumps the loading thread until it has no task; the rounds it took, -1 when it never idled.
inline int Sequence::PumpUntilIdle() {
    int rounds = 0;
    for (; rounds < 2000 && render_->GetWorkerTaskCount(0) > 0; ++rounds)
        render_->WaitForIOTasks(0);
    return render_->GetWorkerTaskCount(0) > 0 ? -1 : rounds;
}

// The loading thread's tasks: cancelled, polled and waited for; false for an operation of another
// family.
inline bool Sequence::TaskOps(int op) {
    switch (op) {
        case kCancelTask: {
            const std::uint8_t which = Byte();
            // 0xFF: an id far past every task; 0xFE: one just past the newest known task (a
            // level load's, whose id the host is not told, or the next task's); else a known
            // task's, counting from the newest.
            const std::uint32_t newest = tasks_.empty() ? 0 : tasks_.back();
            const std::uint32_t id = which == 0xFF   ? 0x7FFFFF00u + Byte()
                                     : which == 0xFE ? newest + 1 + Byte() % 4
                                     : tasks_.empty()
                                         ? which
                                         : tasks_[tasks_.size() - 1 - which % tasks_.size()];
            const int answer = render_->CancelTask(id, nullptr);
            Trace("CancelTask(%u) -> %d", id, answer);
            return true;
        }
        case kGetTaskState: {
            const std::uint8_t which = Byte();
            const std::uint32_t id =
                tasks_.empty() ? which : tasks_[tasks_.size() - 1 - which % tasks_.size()];
            const int state = render_->GetTaskState(id);
            Trace("GetTaskState(%u) -> %d", id, state);
            return true;
        }
        case kWaitForIOTasks:
            Trace("WaitForIOTasks(0)");
            render_->WaitForIOTasks(0);
            return true;
        case kPumpUntilIdle: {
            const int rounds = PumpUntilIdle();
            Trace("WaitForIOTasks(0) while GetWorkerTaskCount(0) > 0 (%d rounds)", rounds);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
