// libFuzzer target over host call sequences (fuzz/HostSequence.h): each input is a sequence of
// calls on the public interfaces, run on a renderer of its own over the demo's data tree. It
// finds crashes, sanitizer reports, hangs (-timeout) and leaks, and wrong answers: a wrapper whose
// IsValid differs from the host's record of it, objects left in use once everything is given
// back, a released level's slot written (each aborts with "hostseq: wrong answer").
//
//   HostSequenceFuzz --write-seeds=DIR   writes the seed corpus (the sequences of HostSequence.h)
//   HostSequenceFuzz [libFuzzer flags] CORPUS...
//   ZEL_HOSTFUZZ_TRACE=1 HostSequenceFuzz crash-...   prints the calls of a finding as it runs
//
// The data tree becomes the working directory, as a host runs in it: unless told otherwise, the
// fuzzer writes its findings where it was started, not into the tree (removed at exit).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/HostSequence.h"

namespace {

void WriteSeeds(const std::filesystem::path& dir) {
    for (const ZelHostFuzz::Seed& seed : ZelHostFuzz::Seeds())
        ZelFuzz::SaveSeed(dir, seed.name, seed.bytes);
}

// The arguments with "-artifact_prefix=<starting directory>/" added unless one is given.
void KeepFindingsWhereStarted(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0)
            return;
    static std::vector<char*> args;
    static std::string prefix;
    prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    args.assign(*argv, *argv + *argc);
    args.push_back(prefix.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ZelFuzz::WriteSeedsWhenAsked(argc, argv, &WriteSeeds);
    // Corpus directories given relative to where the fuzzer started stay found.
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && std::filesystem::exists((*argv)[i])) {
            static std::vector<std::string> absolute;
            absolute.reserve(static_cast<std::size_t>(*argc));
            absolute.push_back(std::filesystem::absolute((*argv)[i]).string());
            (*argv)[i] = absolute.back().data();
        }
    KeepFindingsWhereStarted(argc, argv);
    std::string error;
    if (!ZelHostFuzz::PrepareDataTree(&error)) {
        std::fprintf(stderr, "the data tree cannot be written: %s\n", error.c_str());
        std::abort();
    }
    // The engine prints on standard output; the fuzzer's report is on stderr.
    ZelFuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ZelHostFuzz::RunSequence(data, size)) {
        std::fprintf(stderr, "no renderer with a window could be made\n");
        std::abort();
    }
    return 0;
}
