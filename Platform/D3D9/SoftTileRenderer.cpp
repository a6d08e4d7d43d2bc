/*
 * Spreads a run of numbered jobs over the calling thread (worker 0) and a pool of threads_ - 1
 * threads. Open has Share cut the jobs into one range of order_ per worker slot, stamps joined_
 * with a new generation and changes each asked thread's call word. Work wakes on that word, counts
 * itself into joined_ while the generation matches and the Run is open, and then Drains. Drain
 * empties its own range from the front, then takes from the back of the others' ranges. Finish
 * drains on the caller, closes joined_ and waits until every joined thread has left; Open must
 * come before it, and Stop runs it before stopping the pool.
 */
#include "Platform/D3D9/SoftTileRenderer.h"

#include <algorithm>

namespace {

// 0 becomes the processor count, or 1 when the system reports none; every result is capped at 64,
// so 128 gives 64.
unsigned Resolve(unsigned threads) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, 64u);
}

// Pack(3, 7) is 7 << 32 | 3, the share [3, 7).
std::uint64_t Pack(unsigned front, unsigned back) {
    return static_cast<std::uint64_t>(back) << 32 | front;
}

// Claims the first (or last) position of a share; false when it is empty.
bool Take(std::atomic<std::uint64_t>& share, bool last, unsigned* position) {
    // The owner takes from the front, where Share put the costliest jobs; others take from the
    // back, the cheapest. On a failed exchange now holds the current value and the loop retries; a
    // share only shrinks, from either end, until front meets back.
    std::uint64_t now = share.load(std::memory_order_relaxed);
    for (;;) {
        const auto front = static_cast<unsigned>(now);
        const auto back = static_cast<unsigned>(now >> 32);
        if (front >= back)
            return false;
        const std::uint64_t next = last ? Pack(front, back - 1) : Pack(front + 1, back);
        if (share.compare_exchange_weak(now, next, std::memory_order_relaxed)) {
            *position = last ? back - 1 : front;
            return true;
        }
    }
}

}  // namespace

SoftTileRenderer::SoftTileRenderer(unsigned threads) : threads_(Resolve(threads)) {}

SoftTileRenderer::~SoftTileRenderer() {
    Stop();
}

void SoftTileRenderer::SetThreads(unsigned threads) {
    Stop();
    threads_ = Resolve(threads);
}

template <class T>
T SoftTileRenderer::AwaitChange(const std::atomic<T>& value, T old) {
    // The standard wait sleeps only while the value is still old, so no change is missed.
    for (;;) {
        // wait may return without a change, so the value is read again and compared.
        value.wait(old, std::memory_order_acquire);
        T now = value.load(std::memory_order_acquire);
        if (now != old)
            return now;
    }
}

void SoftTileRenderer::StartPool() {
    // Cleared so that the threads of a restarted pool do not return at once.
    stopping_.store(false, std::memory_order_relaxed);
    // Fresh words: a new thread waits for the next Run that asks for it.
    slots_ = std::make_unique<Slot[]>(threads_);
    // Slot 0 is the caller's, so the pool has threads_ - 1 threads, each given its slot number by
    // value.
    for (unsigned w = 1; w < threads_; ++w) pool_.emplace_back([this, w] { Work(w); });
}

void SoftTileRenderer::Stop() {
    Finish();
    if (pool_.empty())
        return;
    // Set before the call words change, so a woken thread sees it and returns instead of trying to
    // join.
    stopping_.store(true, std::memory_order_relaxed);
    for (unsigned w = 1; w < threads_; ++w) {
        slots_[w].call.fetch_add(1, std::memory_order_release);
        slots_[w].call.notify_one();
    }
    for (std::thread& t : pool_) t.join();
    pool_.clear();
}

void SoftTileRenderer::Share(unsigned count, const std::uint64_t* costs, unsigned first,
                             unsigned parts) {
    order_.resize(count);
    // Each cost is raised by 1 so that zero-cost jobs still count towards a share; without costs
    // every job weighs 1.
    auto cost = [costs](unsigned i) { return costs ? static_cast<double>(costs[i]) + 1.0 : 1.0; };
    double total = 0.0;
    for (unsigned i = 0; i < count; ++i) total += cost(i);
    // Slots below first (slot 0 for Start) get an empty share, so their Drain only takes from the
    // others.
    for (unsigned w = 0; w < first; ++w) slots_[w].share.store(0, std::memory_order_relaxed);
    unsigned begin = 0;
    double sum = 0.0;
    // Example: costs {3, 1, 1, 3} weigh {4, 2, 2, 4}, total 12, two parts: share 0 takes jobs
    // until its running sum of 6 reaches its mark of 6, giving [0, 2); share 1 takes the rest, [2,
    // 4). A share is empty when the earlier ones took everything.
    for (unsigned p = 0; p < parts; ++p) {
        // The share ends where the running cost reaches its part of the total (the last one
        // takes the rest).
        unsigned end = begin;
        const double until = total * (p + 1) / parts;
        while (end < count && (p + 1 == parts || sum < until)) sum += cost(end++);
        for (unsigned i = begin; i < end; ++i) order_[i] = i;
        // Descending by cost within the share; stable, so equal costs keep their screen order.
        if (costs)
            std::stable_sort(order_.begin() + begin, order_.begin() + end,
                             [costs](unsigned a, unsigned b) { return costs[a] > costs[b]; });
        slots_[first + p].share.store(Pack(begin, end), std::memory_order_relaxed);
        begin = end;
    }
    slotsInRun_ = first + parts;
}

void SoftTileRenderer::Drain(unsigned worker) {
    unsigned position;
    while (Take(slots_[worker].share, false, &position)) (*job_)(order_[position], worker);
    // Then the other slots in turn, starting after its own and wrapping within slotsInRun_, each
    // from its back.
    for (unsigned k = 1; k < slotsInRun_; ++k) {
        Slot& other = slots_[(worker + k) % slotsInRun_];
        while (Take(other.share, true, &position)) (*job_)(order_[position], worker);
    }
}

void SoftTileRenderer::Work(unsigned worker) {
    // Starts at 0, where every call word starts, so only a change made by Open or Stop wakes it.
    unsigned seen = 0;
    for (;;) {
        seen = AwaitChange(slots_[worker].call, seen);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        // Join the Run that asked for this thread unless its caller has already closed it.
        std::uint64_t state = joined_.load(std::memory_order_acquire);
        bool joined = false;
        // Joins only while joined_ still carries this generation and is not closed: a thread woken
        // too late for its Run, or after Finish closed it, goes back to waiting.
        while ((state >> 32) == seen && !(state & kClosed)) {
            if (joined_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
                joined = true;
                break;
            }
        }
        if (!joined)
            continue;
        Drain(worker);
        // The last thread to leave a closed Run wakes Finish.
        std::uint64_t left = joined_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left & kClosed && (left & (kClosed - 1)) == 0)
            joined_.notify_all();
    }
}

void SoftTileRenderer::Open(unsigned count, const Job& job, const std::uint64_t* costs,
                            unsigned first, unsigned parts) {
    if (pool_.empty())
        StartPool();
    // Only the pointer is kept, so job must live until Finish.
    job_ = &job;
    Share(count, costs, first, parts);
    // Zero is where every word starts, so a Run never asks with it.
    if (++generation_ == 0)
        ++generation_;
    // Generation in the high half, no joined threads, not closed; the release stores of the call
    // words below publish this, the shares and order_ to the woken threads.
    joined_.store(static_cast<std::uint64_t>(generation_) << 32, std::memory_order_relaxed);
    // Slot 0 is the caller, which has no pool thread to wake.
    for (unsigned w = std::max(first, 1u); w < first + parts; ++w) {
        slots_[w].call.store(generation_, std::memory_order_release);
        slots_[w].call.notify_one();
    }
}

void SoftTileRenderer::Run(unsigned count, const Job& job, const std::uint64_t* costs,
                           unsigned threads) {
    if (count == 0)
        return;
    // Example: 8 threads, 3 jobs and threads 0 give 3 parts. With one part every job runs here as
    // worker 0.
    const unsigned parts = std::min({threads_, count, threads ? threads : threads_});
    if (parts <= 1) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    Open(count, job, costs, 0, parts);
    Finish();
}

void SoftTileRenderer::Start(unsigned count, const Job& job, const std::uint64_t* costs,
                             unsigned threads) {
    if (count == 0)
        return;
    // Only pool threads take shares, so at most threads_ - 1; the caller's slot 0 gets an empty
    // share and only takes leftovers in Finish. With threads_ at 1, parts is 0 and every job runs
    // here.
    const unsigned parts = std::min({threads_ - 1, count, threads ? threads : threads_});
    if (parts == 0) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    Open(count, job, costs, 1, parts);
}

void SoftTileRenderer::Finish() {
    // With no open Run it returns at once, which lets Stop call it in any case.
    if (!job_)
        return;
    Drain(0);
    // Every job is taken: close the Run and wait for those still finishing theirs.
    std::uint64_t state = joined_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
    while ((state & (kClosed - 1)) != 0) state = AwaitChange(joined_, state);
    // Marks the Run finished for a later Finish or Stop.
    job_ = nullptr;
}
