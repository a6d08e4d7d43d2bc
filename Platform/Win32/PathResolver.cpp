/*
 * Maps paths written with backslashes and any letter case onto a case-sensitive disk, and keeps a
 * current directory for each thread. Resolve unifies separators and prefixes a relative path with
 * the thread's directory. It returns the path at once when it exists, and otherwise walks it
 * component by component, asking MatchInDirectory for a case-insensitive match. Directory listings
 * live in one map shared by all threads, guarded by one mutex and refreshed when a directory's
 * modification time changes. InvalidateCache empties that map.
 */
#include "Platform/Win32/PathResolver.h"
#include "Platform/Win32/LayerSingleton.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Win32Path {
namespace {

struct Listing {
    // -1 marks an entry that has not been read yet, so the first lookup of a directory lists it.
    std::int64_t mtimeNs = -1;
    std::vector<std::string> names;
};

// A function-local static is created on first call, so it exists before any caller locks it.
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}

LayerSingleton<std::unordered_map<std::string, Listing>> g_cache;
std::unordered_map<std::string, Listing>& Cache() {
    return g_cache.Get();
}

// The calling thread's own current directory; empty while it follows the process's. A plain
// array: a thread-local with a destructor would keep the library from being unloaded.
thread_local char t_directory[PATH_MAX] = {};

// A longer path is cut to PATH_MAX - 1 bytes. EnterThreadDirectory refuses such paths beforehand;
// RestoreThreadDirectory does not check.
void SetDirectory(std::string_view path) {
    const std::size_t length = std::min(path.size(), sizeof t_directory - 1);
    std::memcpy(t_directory, path.data(), length);
    t_directory[length] = '\0';
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow a final symbolic link, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Lengths are compared first, so strncasecmp over a.size() bytes compares the whole names.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The name in the directory that matches the component ignoring case; empty when none. The
// listing is cached per directory and re-read when the directory's modification time changes.
std::string MatchInDirectory(const std::string& dir, const std::string& component) {
    // The key is made absolute from the process's current directory, so the same relative name
    // under different working directories gets separate entries.
    std::string key = dir.empty() ? "." : dir;
    if (key[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) key = std::string(cwd) + "/" + key;
    }
    struct stat st;
    if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    // Seconds and nanoseconds are folded into one count, e.g. 5 s and 20 ns give 5000000020.
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL +
                               st.st_mtim.tv_nsec;

    std::lock_guard<std::mutex> lock(CacheMutex());
    Listing& listing = Cache()[key];
    if (listing.mtimeNs != mtime) {
        listing.names.clear();
        listing.mtimeNs = mtime;
        // When opendir fails, the list stays empty but the time is stored, so the directory is not
        // read again until its time changes.
        if (DIR* d = ::opendir(key.c_str())) {
            while (dirent* e = ::readdir(d)) listing.names.emplace_back(e->d_name);
            ::closedir(d);
        }
    }
    // When several names differ only in case, the first in readdir order wins. The name is
    // returned by value, so nothing refers into the cache once the lock is released.
    for (const auto& name : listing.names)
        if (EqualNoCase(name, component)) return name;
    return {};
}

}  // namespace

std::string Resolve(std::string_view path) {
    std::string unified(path);
    for (char& c : unified)
        if (c == '\\') c = '/';
    if (!unified.empty() && unified[0] != '/' && t_directory[0] != '\0')
        unified = std::string(t_directory) + "/" + unified;
    // An existing path, or an empty one, skips the per-component walk entirely.
    if (unified.empty() || Exists(unified)) return unified;

    std::string result;
    std::size_t pos = 0;
    if (unified[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true;  // once a component is missing, the rest is kept as written
    while (pos <= unified.size()) {
        std::size_t next = unified.find('/', pos);
        if (next == std::string::npos) next = unified.size();
        std::string component = unified.substr(pos, next - pos);
        const bool last = next >= unified.size();
        if (!component.empty()) {
            std::string chosen = component;
            // "." and ".." are kept as written. Once matching is false, no further directory is
            // examined.
            if (matching && component != "." && component != "..") {
                const std::string candidate = result + component;
                if (!Exists(candidate)) {
                    std::string dir = result;
                    // result ends in '/' after each component, so removing it gives the directory
                    // name. The root "/" stays whole, and an empty result makes MatchInDirectory
                    // look in ".".
                    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
                    std::string match = MatchInDirectory(dir, component);
                    // Example: for "/game/Data/x.TXT", where only "/game/data/x.txt" exists,
                    // "Data" becomes "data" and "x.TXT" becomes "x.txt". If "data" lacked any such
                    // file, the name would stay "x.TXT".
                    if (match.empty()) {
                        matching = false;
                    } else {
                        chosen = match;
                    }
                }
            }
            result += chosen;
        }
        // Each component but the last gets a separator, so "a//b" and a trailing "/" survive as
        // written.
        if (!last) result += '/';
        pos = next + 1;
    }
    return result;
}

std::string ThreadDirectory() {
    return t_directory;
}

bool EnterThreadDirectory(std::string_view path) {
    if (path.empty()) return false;
    std::string resolved = Resolve(path);
    // Resolve leaves a relative path relative when the thread has no directory of its own, so here
    // it is anchored to the process's directory.
    if (resolved[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        resolved = std::string(cwd) + "/" + resolved;
    }
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    // A path that would not fit with its terminator is refused rather than cut.
    if (resolved.size() >= sizeof t_directory) return false;
    SetDirectory(resolved);
    return true;
}

void RestoreThreadDirectory(const std::string& saved) {
    SetDirectory(saved);
}

void InvalidateCache() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().clear();
}

}  // namespace Win32Path
