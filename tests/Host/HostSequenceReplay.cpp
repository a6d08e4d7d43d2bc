// Replays the host-sequence fuzz target's seeds (fuzz/HostSequence.h) with the loading thread
// running: in the ThreadSanitizer build, where libFuzzer is not there, and in the sanitizer build.
// The seeds are written into a temporary directory and read back, as the fuzzer reads its corpus;
// files named on the command line are replayed instead (a finding, under ThreadSanitizer).
// --only=PREFIX replays only the seeds whose names start with it, --skip=PREFIX the others.
// Each input runs twice, each time on a renderer of its own, as the fuzzer runs one input after
// another in one process: the second renderer meets what the first one's release left running.
// Exits 0 when every sequence ran to its end; a sanitizer ends the process on a finding.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/HostSequence.h"

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    std::string only, skip;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--only=", 0) == 0)
            only = arg.substr(7);
        else if (arg.rfind("--skip=", 0) == 0)
            skip = arg.substr(7);
        else
            inputs.push_back(std::filesystem::absolute(arg));
    }
    std::string error;
    if (!ZelHostFuzz::PrepareDataTree(&error)) {
        std::fprintf(stderr, "the data tree cannot be written: %s\n", error.c_str());
        return 1;
    }
    // Beside the data tree, which is removed at exit.
    const std::filesystem::path seeds = std::filesystem::current_path().parent_path() / "seeds";
    if (inputs.empty()) {
        std::filesystem::create_directories(seeds);
        for (const ZelHostFuzz::Seed& seed : ZelHostFuzz::Seeds()) {
            const std::string name = seed.name;
            if (name.rfind(only, 0) != 0 || (!skip.empty() && name.rfind(skip, 0) == 0))
                continue;
            std::ofstream(seeds / seed.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
            inputs.push_back(seeds / seed.name);
        }
    }
    int failed = 0;
    for (const std::filesystem::path& input : inputs) {
        const std::vector<std::uint8_t> bytes = ReadFile(input);
        const auto start = std::chrono::steady_clock::now();
        bool ran = true;
        for (int round = 0; round < 2; ++round)
            ran = ZelHostFuzz::RunSequence(bytes.data(), bytes.size()) && ran;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::fprintf(stderr, "%s %s (%zu bytes, %lld ms)\n", ran ? "ran" : "NO WINDOW",
                     input.filename().c_str(), bytes.size(), static_cast<long long>(ms));
        failed += ran ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
