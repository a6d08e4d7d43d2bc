/*
 * Writes into a uniquely named copy beside the resolved target, and renames it over the target
 * only after every byte is written and the close succeeds.
 */
#include "Core/WholeFileWrite.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include "Platform/Win32/PathResolver.h"

namespace Zel {

namespace {
// Each write of the process takes a copy name of its own.
std::atomic<unsigned> g_copySerial{0};
}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view text) {
    const std::string target = Win32Path::Resolve(path);
    // The process id plus a per-process serial, e.g. "fx.writing1234_0", keeps concurrent writers,
    // in this process or another, off each other's copy.
    const std::string copy = target + ".writing" + std::to_string(getpid()) + "_" +
                             std::to_string(g_copySerial.fetch_add(1));
    std::FILE* file = std::fopen(copy.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close is checked too, because buffered bytes reach the file there and can fail then.
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(copy.c_str(), target.c_str()) == 0)
        return true;
    std::remove(copy.c_str());
    return false;
}

}  // namespace Zel
