#include "Platform/D3D9/SoftTileRenderer.h"

#include <algorithm>

namespace {

unsigned Resolve(unsigned threads) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, 64u);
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
        value.wait(old, std::memory_order_acquire);
        T now = value.load(std::memory_order_acquire);
        if (now != old)
            return now;
    }
}

void SoftTileRenderer::Start() {
    stopping_.store(false, std::memory_order_relaxed);
    // A new thread waits for the next generation, not for one a former pool already ran.
    unsigned current = generation_.load(std::memory_order_relaxed);
    for (unsigned w = 1; w < threads_; ++w)
        pool_.emplace_back([this, w, current] { Work(w, current); });
}

void SoftTileRenderer::Stop() {
    if (pool_.empty())
        return;
    stopping_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
}

void SoftTileRenderer::Drain(unsigned worker) {
    for (;;) {
        unsigned index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= count_)
            return;
        (*job_)(index, worker);
    }
}

void SoftTileRenderer::Work(unsigned worker, unsigned seen) {
    for (;;) {
        seen = AwaitChange(generation_, seen);
        if (stopping_.load(std::memory_order_relaxed))
            return;
        // Join the Run of this generation unless its caller has already closed it.
        std::uint64_t state = joined_.load(std::memory_order_acquire);
        bool joined = false;
        while ((state >> 32) == seen && !(state & kClosed)) {
            if (joined_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
                joined = true;
                break;
            }
        }
        if (!joined)
            continue;
        Drain(worker);
        std::uint64_t left = joined_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left & kClosed && (left & (kClosed - 1)) == 0)
            joined_.notify_all();
    }
}

void SoftTileRenderer::Run(unsigned count,
                           const std::function<void(unsigned index, unsigned worker)>& job) {
    if (count == 0)
        return;
    if (threads_ == 1 || count == 1) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    if (pool_.empty())
        Start();
    job_ = &job;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    const unsigned generation = generation_.load(std::memory_order_relaxed) + 1;
    joined_.store(static_cast<std::uint64_t>(generation) << 32, std::memory_order_relaxed);
    generation_.store(generation, std::memory_order_release);
    generation_.notify_all();
    Drain(0);
    // Every job is taken: close the Run and wait for those still finishing theirs.
    std::uint64_t state = joined_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
    while ((state & (kClosed - 1)) != 0) state = AwaitChange(joined_, state);
    job_ = nullptr;
}
