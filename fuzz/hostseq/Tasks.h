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

// The state of a task cancelled whose cancel step is still to run.
constexpr int kCancelPending = 29;

// GetTaskState as the host calls it, checked against what the queue answered before: a task whose
// end was reported (done, a failure code) or that the queue no longer knows stays unknown.
inline int Sequence::TaskState(std::uint32_t id) {
    const int state = render_->GetTaskState(id);
    if (id == 0 || !Handed(id))
        return state;
    if (gone_.count(id) && state != 9)
        Fail("GetTaskState(%u) answers %d after the task's end was reported", id, state);
    // 29 is no end: the task was cancelled and its cancel step is still to run.
    if (state == 0 || state == 9 || (state > 10 && state != kCancelPending))
        gone_.insert(id);
    return state;
}

// CancelTask as the host calls it: the answer is one the queue gives (-1 not queued or taken off
// the queue before it started, 1 and 2 cancelled while queued or running, 3 cancelled after its
// work, 4 already cancelled); a task whose end was reported answers -1, and a task taken off the
// queue is unknown from then on.
inline int Sequence::Cancel(std::uint32_t id) {
    const int answer = render_->CancelTask(id, nullptr);
    if (answer != -1 && (answer < 1 || answer > 4))
        Fail("CancelTask(%u) answers %d", id, answer);
    if (id == 0 || !Handed(id))
        return answer;
    if (gone_.count(id) && answer != -1)
        Fail("CancelTask(%u) answers %d after the task's end was reported", id, answer);
    if (answer == -1)
        gone_.insert(id);
    return answer;
}

// What an object handed out is bound to it again once the object's release was cancelled; what
// hangs under it is no longer checked.
inline void Sequence::Restored(int id) {
    for (Entry& other : live_) {
        if (other.owner == id)
            other.bound = true;
        if (other.parent == id)
            Restored(other.id);
    }
}

inline bool Sequence::Handed(std::uint32_t id) const {
    return std::find(tasks_.begin(), tasks_.end(), id) != tasks_.end();
}

// Whether a callback of the host's may queue work from the loading thread meanwhile: a listener
// on its list, or an effect manager's callback given calls.
inline bool Sequence::CallbacksMayQueue() {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (const Listener& listener : listeners_)
        if (listener.on || listener.placing)
            return true;
    for (const std::vector<std::uint8_t>& calls : effectCalls_)
        if (!calls.empty())
            return true;
    return false;
}

// A cancel, then the task's state asked until it answers an end, then a second cancel. The lists
// change only at the host's pumps (and by what a callback queues meanwhile), so the count a
// cancel leaves is known from its answer: -1 drops a task no pump had taken or none, 1 drops one
// that had not begun at once (or leaves it for the next pump when it was first in line), 2 and 4
// leave the task where it was, 3 lists a finished task for its cancel step (none on a stopped
// worker). A task cancelled before it began never begins: it answers its queued state until a
// pump drops it and 9 from then on. A task once cancelled is never cancelled anew: a second
// cancel answers 4 while the first is under way and -1 once the task has gone.
inline void Sequence::CancelThenAsk(std::uint32_t id) {
    const bool quiet = !CallbacksMayQueue();
    const int before = render_->GetWorkerTaskCount(0);
    const int answer = Cancel(id);
    const int after = render_->GetWorkerTaskCount(0);
    Trace("GetWorkerTaskCount(0) -> %d, CancelTask(%u) -> %d, GetWorkerTaskCount(0) -> %d", before,
          id, answer, after);
    if (quiet) {
        const bool drops = answer == -1 || answer == 1;
        const bool lists = answer == 3;
        if (after > before + (lists ? 1 : 0) || after < before - (drops ? 1 : 0))
            Fail("CancelTask(%u) answering %d took the tasks pending from %d to %d", id, answer,
                 before, after);
    }
    int state = TaskState(id);
    int rounds = 0;
    for (; answer == 1 && state == 1 && rounds < 2000; ++rounds) {
        render_->WaitForIOTasks(0);
        state = TaskState(id);
    }
    Trace("GetTaskState(%u) -> %d (%d waits)", id, state, rounds);
    if (answer == 1 && state != 9)
        Fail("GetTaskState(%u) answers %d after a cancel that found it not begun", id, state);
    const int second = Cancel(id);
    Trace("CancelTask(%u) -> %d", id, second);
    if (answer != -1 && second != -1 && second != 4)
        Fail("a second CancelTask(%u) answers %d after the first answered %d", id, second, answer);
    if (state == 9 && second != -1)
        Fail("CancelTask(%u) answers %d once the task answered 9", id, second);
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
            const auto release = releasing_.find(id);
            if (release == releasing_.end()) {
                const int answer = Cancel(id);
                Trace("CancelTask(%u) -> %d", id, answer);
                return true;
            }
            // A queued release: the host asks first whether it has run, as a cancel that finds
            // no task answers the same for a release that ran and one taken off the queue.
            // A release still queued (its end not reported) that the cancel takes off the
            // submitted list answers -1 as well: it never runs, and the object is the host's.
            const int state = TaskState(id);
            const bool ran = gone_.count(id) != 0;
            const int answer = Cancel(id);
            Trace("GetTaskState(%u) -> %d, CancelTask(%u) -> %d", id, state, id, answer);
            if (!ran) {
                if (answer > 2)
                    Fail("CancelTask(%u) of a release that has not run answers %d", id, answer);
                live_.push_back(release->second);
                Trace("%s is the host's again", Name(&live_.back()).c_str());
                Restored(live_.back().id);
            }
            releasing_.erase(release);
            return true;
        }
        case kGetTaskState: {
            const std::uint8_t which = Byte();
            const std::uint32_t id =
                tasks_.empty() ? which : tasks_[tasks_.size() - 1 - which % tasks_.size()];
            const int state = TaskState(id);
            Trace("GetTaskState(%u) -> %d", id, state);
            return true;
        }
        case kWaitForIOTasks:
            Trace("WaitForIOTasks(0)");
            render_->WaitForIOTasks(0);
            return true;
        case kCancelThenAsk: {
            const std::uint8_t which = Byte();
            const std::uint32_t id =
                tasks_.empty() ? which : tasks_[tasks_.size() - 1 - which % tasks_.size()];
            // A queued release's cancel gives its object back to the host: kCancelTask's road.
            if (releasing_.count(id) != 0) {
                Trace("CancelTask(%u) of a queued release left to its own operation", id);
                return true;
            }
            CancelThenAsk(id);
            return true;
        }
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
