// llvmpipe takes its count of rendering threads (LP_NUM_THREADS) once per process, when the first
// OSMesa context is made; every later context keeps it. The rows that want llvmpipe on one thread
// therefore run in a process of their own: SplitByLlvmpipeThreads forks before any context exists,
// the child sets LP_NUM_THREADS=1 and runs the one-thread rows, and the parent, once the child has
// ended, runs the others with llvmpipe's default (one thread per processor). Each process prints
// its own table; the child's --benchmark_out file gets ".one_thread" added to its name.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "BenchRun.h"

// The build defines it to 1 where OSMesa was found.
#ifndef ZEL_HAVE_OSMESA
#define ZEL_HAVE_OSMESA 0
#endif

namespace ZelBench {

struct LlvmpipeProcess {
    bool oneThread = false;   // this process runs the one-thread rows
    bool childFailed = false; // the parent's: the child's rows did not all run
};

// Without OSMesa there is no llvmpipe to split for: everything runs in this process.
inline LlvmpipeProcess SplitByLlvmpipeThreads(bool haveLlvmpipe) {
    LlvmpipeProcess process;
    if (!haveLlvmpipe)
        return process;
    // Nothing buffered may be written twice.
    std::fflush(nullptr);
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0) {
        setenv("LP_NUM_THREADS", "1", 1);
        process.oneThread = true;
        return process;
    }
    int status = 0;
    process.childFailed =
        child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0;
    if (child < 0)
        std::fprintf(stderr, "the one-thread rows could not start their process\n");
    unsetenv("LP_NUM_THREADS");
    return process;
}

// Initialize and RunRows for the process the split made; answers the exit status, which in the
// parent also tells whether the child's rows failed.
inline int RunSplitRows(const LlvmpipeProcess& process, int* argc, char** argv,
                        RowReporter& reporter) {
    if (!Initialize(argc, argv, process.oneThread ? ".one_thread" : ""))
        return 1;
    const int status = RunRows(reporter);
    return status != 0 || process.childFailed ? 1 : 0;
}

}  // namespace ZelBench
