// Host sequences compared between direct and queued mode: the lines a run of the steps shows in
// each mode, the first that differs, and the shortest sequence found that still shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IRender.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The actor a sequence's actor steps act on: the last valid one the host holds; null when none.
inline ZelI::IActor* LastValidActor(const std::vector<ZelI::IMoveObject*>& held) {
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        if ((*it)->IsValid() && (*it)->GetObjectKind() == 4)
            return static_cast<ZelI::IActor*>(*it);
    return nullptr;
}

// Takes the held object a step's index names out of the host's list; null when it holds none.
inline ZelI::IMoveObject* TakeHeld(std::vector<ZelI::IMoveObject*>& held, int index) {
    if (held.empty())
        return nullptr;
    const std::size_t n = static_cast<std::size_t>(index) % held.size();
    ZelI::IMoveObject* object = held[n];
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(n));
    return object;
}

// The work a sequence's host queued since the queue was last drained: each task with the slot
// its object (if any) lands in, and the queued releases.
struct QueuedWork {
    struct Task {
        std::uint32_t id = 0;
        std::string what;
        std::unique_ptr<ZelI::IMoveObject*> slot;
    };
    std::deque<Task> tasks;
    std::vector<std::uint32_t> releases;

    bool Empty() const { return tasks.empty() && releases.empty(); }

    // Keeps the task a queued call answered; what the host saw of the call.
    std::string Keep(std::uint32_t id, const std::string& what,
                     std::unique_ptr<ZelI::IMoveObject*> slot = nullptr) {
        if (id)
            tasks.push_back({id, what, std::move(slot)});
        return id ? "queued" : "id 0";
    }

    // Hands the object to a queued release. The wrapper stays the host's only when nothing was
    // queued, and the host then releases it itself; it is not held any more either way.
    std::string Release(ZelI::IRender& render, ZelI::IMoveObject* object) {
        const std::uint32_t id = render.ReleaseObjectAsyn(object);
        if (id)
            releases.push_back(id);
        else
            object->Release();
        return id ? "queued" : "id 0";
    }

    // Cancels the task the index names, when there is one. Dropped, or begun when a queued-mode
    // call ran the worker meanwhile: either changes nothing, and the drain shows the same.
    std::string Cancel(ZelI::IRender& render, int index) {
        if (tasks.empty())
            return std::string();
        const Task& task = tasks[static_cast<std::size_t>(index) % tasks.size()];
        const int cancel = render.CancelTask(task.id, nullptr);
        return cancel == 1 || cancel == -1 || cancel == 2 ? "cancelled" : std::to_string(cancel);
    }

    // Drains the queue and answers each task's last state, with the kind of the object its slot
    // received (the host's to hold from then on), and each release's; then forgets them.
    std::string Drain(ZelI::IRender& render, std::vector<ZelI::IMoveObject*>& held) {
        DrainWorker(render);
        std::ostringstream out;
        for (Task& task : tasks) {
            out << "[" << task.what << ": " << render.GetTaskState(task.id);
            if (task.slot && *task.slot) {
                out << " object " << (*task.slot)->GetObjectKind();
                held.push_back(*task.slot);
            }
            out << "]";
        }
        tasks.clear();
        for (std::uint32_t id : releases) out << " release " << render.GetTaskState(id);
        releases.clear();
        return out.str();
    }
};

// A synchronous call in queued mode pumps the worker until its own task has ended, and the work
// queued before it moves on meanwhile, as in any pump; in direct mode it stays where it was. The
// steps with a drain put before each such call (pumps) made while work is queued (queues tells
// the steps that queue work), so that both modes start it from the same place.
template <class Step, class Pumps, class Queues>
std::vector<Step> WithDrains(const std::vector<Step>& steps, const Step& drain, Pumps pumps,
                             Queues queues) {
    std::vector<Step> drained;
    bool queued = false;
    for (const Step& step : steps) {
        if (pumps(step.op) && queued) {
            drained.push_back(drain);
            queued = false;
        }
        queued = step.op != drain.op && (queued || queues(step.op));
        drained.push_back(step);
    }
    return drained;
}

template <class Step>
struct ModeSequences {
    // One run of the steps in one mode: a line per step of what the host saw.
    std::function<std::vector<std::string>(const std::vector<Step>&, bool queued)> run;
    std::function<std::string(const Step&)> describe;
    // What a shortened sequence becomes before it runs (the steps a host adds around others).
    std::function<std::vector<Step>(const std::vector<Step>&)> complete =
        [](const std::vector<Step>& steps) { return steps; };
    // Runs of the sequence before the compared ones, to warm what they find.
    int warmRuns = 0;

    // The first line that differs between the modes; -1 when none does.
    int FirstDifference(const std::vector<Step>& steps, std::string* report) const {
        for (int n = 0; n < warmRuns; ++n) run(steps, false);
        const std::vector<std::string> direct = run(steps, false);
        const std::vector<std::string> queued = run(steps, true);
        for (std::size_t n = 0; n < direct.size() && n < queued.size(); ++n)
            if (direct[n] != queued[n]) {
                if (report)
                    *report = "direct: " + direct[n] + "\nqueued: " + queued[n];
                return static_cast<int>(n);
            }
        return -1;
    }

    // Drops steps one at a time while the difference stays.
    std::vector<Step> Shorten(std::vector<Step> steps) const {
        for (std::size_t n = 0; n < steps.size();) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(n));
            shorter = complete(shorter);
            if (!shorter.empty() && shorter.size() < steps.size() &&
                FirstDifference(shorter, nullptr) >= 0)
                steps = shorter;
            else
                ++n;
        }
        return steps;
    }

    // A failure naming the seed, the first difference and the shortest sequence showing it.
    void Check(std::uint32_t seed, const std::vector<Step>& steps) const {
        std::string report;
        if (FirstDifference(steps, &report) < 0)
            return;
        std::ostringstream sequence;
        for (const Step& step : Shorten(steps)) sequence << "  " << describe(step) << "\n";
        ADD_FAILURE() << "seed " << seed << ": the modes differ\n"
                      << report << "\nshortest sequence:\n"
                      << sequence.str();
    }
};

// Checks the seeds given, then as many more from 100 on as ZEL_ORACLE_SEEDS asks for (a longer
// run by hand).
template <class Check>
void ForEachSeed(std::initializer_list<std::uint32_t> seeds, const Check& check) {
    for (std::uint32_t seed : seeds) check(seed);
    if (const char* more = std::getenv("ZEL_ORACLE_SEEDS"))
        for (std::uint32_t seed = 100; seed < 100u + std::strtoul(more, nullptr, 10); ++seed)
            check(seed);
}

}  // namespace ZelTest
