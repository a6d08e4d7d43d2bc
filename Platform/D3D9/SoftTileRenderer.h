// The software device's pool of rendering threads. Run hands out job numbers to the calling
// thread and the pool's threads until all are done; each job runs exactly once, on one thread,
// and knows which worker slot it runs on (0 is the calling thread), so that per-worker buffers
// need no locks. Whatever the number of threads, the same jobs run with the same inputs: a draw
// split into screen tiles gives the same pixels on one thread as on many.
//
// A Run wakes only the threads it asked for, each by a word of its own, and waits only for those
// that joined it: one the system has not scheduled in time simply misses that Run, so a busy
// machine slows a draw down to the threads it actually got, never to the slowest one. (Threads
// that watch for work instead of sleeping were tried: on a machine shared with other work they
// lose their turns to it and every draw waits longer.)
//
// The jobs are cut into one contiguous share per taking part thread, of equal cost when the
// costs are given, and worker w always gets the w-th share: jobs numbered in screen order keep
// each thread on the same part of the targets from one Run to the next, so its pixels stay in
// its own cache. A thread takes its share's costliest jobs first and, once it is empty, the
// cheapest left in the others' shares, so none waits on a thread that was held up.
//
// Threads start on the first Run that can use them and stop when the renderer is destroyed.
// Run is called from one thread at a time (the device's host thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

    using Job = std::function<void(unsigned index, unsigned worker)>;
    // Runs job(index, worker) for every index in [0, count); returns when all have finished.
    // costs: count relative costs of the jobs (null: all alike). threads: at most how many
    // threads take part, the caller's included (0: all); one runs every job on the caller.
    void Run(unsigned count, const Job& job, const std::uint64_t* costs = nullptr,
             unsigned threads = 0);
    // The same in two halves, so that the caller can do other work while the pool's threads run
    // the jobs: Start hands them out (at most threads of the pool's threads take part, 0: all)
    // and returns at once; Finish runs what no thread has taken and returns when all have
    // finished. job must stay alive until then; nothing else may run in between. Without pool
    // threads Start runs every job itself.
    void Start(unsigned count, const Job& job, const std::uint64_t* costs = nullptr,
               unsigned threads = 0);
    void Finish();

private:
    // A worker's word: the Run it was last asked to join, and its share of that Run's jobs.
    struct alignas(64) Slot {
        std::atomic<unsigned> call{0};
        // Positions [front, back) in order_: front in the low half, back in the high half.
        std::atomic<std::uint64_t> share{0};
    };

    void StartPool();
    void Stop();
    // Hands out the jobs to the workers from first on, parts of them, and wakes the pool's.
    void Open(unsigned count, const Job& job, const std::uint64_t* costs, unsigned first,
              unsigned parts);
    // A pool thread's loop.
    void Work(unsigned worker);
    // Takes jobs, its own share's first, until none are left.
    void Drain(unsigned worker);
    // Lays out the jobs of a Run over parts workers from first on.
    void Share(unsigned count, const std::uint64_t* costs, unsigned first, unsigned parts);
    // Returns once value differs from old.
    template <class T>
    static T AwaitChange(const std::atomic<T>& value, T old);

    unsigned threads_;
    std::vector<std::thread> pool_;
    std::unique_ptr<Slot[]> slots_;
    // The Runs so far (only the calling thread counts them).
    unsigned generation_ = 0;
    std::atomic<bool> stopping_{false};
    const Job* job_ = nullptr;
    // The current Run's worker slots with a share (those below this) and its job numbers, each
    // share's in the order its owner takes them.
    unsigned slotsInRun_ = 0;
    std::vector<unsigned> order_;
    // The current Run's pool threads still taking jobs (low bits), kClosed once the caller has
    // run out of jobs and no thread may join any more, and the generation in the high half.
    static constexpr std::uint64_t kClosed = 1u << 31;
    alignas(64) std::atomic<std::uint64_t> joined_{0};
};
