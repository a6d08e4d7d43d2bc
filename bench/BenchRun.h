// How every benchmark program runs its rows, and the agreement run CI makes of them.
//
// With ZEL_BENCH_AGREEMENT set (to anything but 0) each row runs once: rows with a fixed
// iteration count take ZelBench::Iterations(n) and get one, the others a minimum time so small
// that their first iteration ends them. What the run shows is then only that each row's two
// sides agree and that nothing failed; its times mean nothing. The program exits with 1 when a
// row ended with an error (SkipWithError: a failed set-up or two sides that disagree), so the
// agreement run of a benchmark whose anchor drifted away fails instead of printing a row nobody
// reads.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ZelBench {

inline bool AgreementRun() {
    const char* value = std::getenv("ZEL_BENCH_AGREEMENT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// A row's fixed iteration count: agreementCount in the agreement run (a row whose sides part only
// after some iterations, as two worlds stepped side by side, asks for more than one).
inline benchmark::IterationCount Iterations(benchmark::IterationCount n,
                                            benchmark::IterationCount agreementCount = 1) {
    return AgreementRun() ? agreementCount : n;
}

// The console table, counting the rows that ended with an error.
class RowReporter : public benchmark::ConsoleReporter {
public:
    RowReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred)
                ++failedRows;
        ConsoleReporter::ReportRuns(runs);
    }
    int failedRows = 0;
};

// benchmark::Initialize with the agreement run's minimum time put before the caller's arguments
// (so that a --benchmark_min_time given still wins); outFileSuffix is added to the name given
// with --benchmark_out. Answers false on arguments nobody understands.
inline bool Initialize(int* argc, char** argv, const char* outFileSuffix = "") {
    static std::vector<std::string> storage;
    static std::vector<char*> args;
    storage.clear();
    for (int i = 0; i < *argc; ++i) {
        storage.emplace_back(argv[i]);
        if (storage.back().rfind("--benchmark_out=", 0) == 0)
            storage.back() += outFileSuffix;
        if (i == 0 && AgreementRun())
            storage.emplace_back("--benchmark_min_time=0.000001");
    }
    args.clear();
    for (std::string& arg : storage) args.push_back(arg.data());
    args.push_back(nullptr);
    int count = static_cast<int>(storage.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Runs the rows the arguments chose through reporter; answers the program's exit status.
inline int RunRows(RowReporter& reporter) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failedRows == 0 ? 0 : 1;
}

}  // namespace ZelBench

// BENCHMARK_MAIN with the agreement run and an exit status that tells whether every row ran.
#define ZEL_BENCHMARK_MAIN()                           \
    int main(int argc, char** argv) {                  \
        if (!ZelBench::Initialize(&argc, argv))        \
            return 1;                                  \
        ZelBench::RowReporter reporter;                \
        return ZelBench::RunRows(reporter);            \
    }                                                  \
    int main(int, char**)
