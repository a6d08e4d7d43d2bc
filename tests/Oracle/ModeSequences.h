// Host sequences compared between direct and queued mode: the lines a run of the steps shows in
// each mode, the first that differs, and the shortest sequence found that still shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"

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
