// The software device's pool of rendering threads. Run hands out job numbers to the calling
// thread and the pool's threads until all are done; each job runs exactly once, on one thread,
// and knows which worker slot it runs on (0 is the calling thread), so that per-worker buffers
// need no locks. Whatever the number of threads, the same jobs run with the same inputs: a draw
// split into screen tiles gives the same pixels on one thread as on many.
//
// A Run waits only for the threads that joined it: one the system has not scheduled in time
// simply misses that Run, so a busy machine slows a draw down to the threads it actually got,
// never to the slowest one. (Threads that watch for work instead of sleeping were tried: on a
// machine shared with other work they lose their turns to it and every draw waits longer.)
//
// Threads start on the first Run that can use them and stop when the renderer is destroyed.
// Run is called from one thread at a time (the device's host thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class SoftTileRenderer {
public:
    // threads: how many run jobs, the caller's included (0: one per processor).
    explicit SoftTileRenderer(unsigned threads = 0);
    ~SoftTileRenderer();
    SoftTileRenderer(const SoftTileRenderer&) = delete;
    SoftTileRenderer& operator=(const SoftTileRenderer&) = delete;

    // Changes the number of threads (0: one per processor); the pool restarts on the next Run.
    void SetThreads(unsigned threads);
    unsigned Threads() const { return threads_; }

    // Runs job(index, worker) for every index in [0, count); returns when all have finished.
    void Run(unsigned count, const std::function<void(unsigned index, unsigned worker)>& job);

private:
    void Start();
    void Stop();
    // A pool thread's loop; seen is the generation it has already taken part in.
    void Work(unsigned worker, unsigned seen);
    // Takes job numbers until none are left.
    void Drain(unsigned worker);
    // Returns once value differs from old.
    template <class T>
    static T AwaitChange(const std::atomic<T>& value, T old);

    unsigned threads_;
    std::vector<std::thread> pool_;
    // Bumped by every Run (and by Stop); the job fields below are written before it.
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> stopping_{false};
    const std::function<void(unsigned, unsigned)>* job_ = nullptr;
    unsigned count_ = 0;
    std::atomic<unsigned> next_{0};
    // The current Run's pool threads still taking jobs (low bits), kClosed once the caller has
    // run out of jobs and no thread may join any more, and the generation in the high half.
    static constexpr std::uint64_t kClosed = 1u << 31;
    std::atomic<std::uint64_t> joined_{0};
};
