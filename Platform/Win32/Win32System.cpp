/*
 * Emulates Win32 system queries on Linux. Memory, processor, debugger, power and address-space
 * answers come from sysconf, /proc and /sys, read fresh on each call; the OS version and screen
 * metrics are fixed. Modules and the registry are in-memory tables held in LayerSingleton
 * instances, each guarded by its own mutex; module handles are addresses of set nodes and registry
 * handles are heap records that stay valid until closed. Debug output and message boxes go to
 * replaceable function-pointer sinks, and console handles are the addresses of two static tags.
 */
#include "Platform/Win32/Win32System.h"
#include "Platform/Win32/LayerSingleton.h"

#include "Platform/Win32/Win32Files.h"

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the number after the first occurrence of key; strtoull skips the spaces. For example,
// "MemTotal:   16384 kB" gives 16384. A missing key gives 0.
std::uint64_t MeminfoKb(const std::string& text, const char* key) {
    const auto at = text.find(key);
    if (at == std::string::npos) return 0;
    return std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
}

// A file that cannot be opened gives an empty string, which MeminfoKb then reads as 0.
std::string ReadWhole(const char* path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Lower(std::string s) {
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, so the code falls back to one processor and 4096-byte pages.
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
}

// Either record size is accepted; the answer is the same on any host kernel.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)))
        return FALSE;
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19041;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    // Extended fields are written only when the caller declared the larger record, so a plain
    // OSVERSIONINFOA is never written past its end.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = static_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = 1;  // workstation
        ex->wReserved = 0;
    }
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return 1024;
        case SM_CYSCREEN:
            return 768;
        default:
            return 0;
    }
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status) return FALSE;
    const std::string meminfo = ReadWhole("/proc/meminfo");
    const std::string self = ReadWhole("/proc/self/status");
    const std::uint64_t total = MeminfoKb(meminfo, "MemTotal:") * 1024;
    const std::uint64_t avail = MeminfoKb(meminfo, "MemAvailable:") * 1024;
    const std::uint64_t swapTotal = MeminfoKb(meminfo, "SwapTotal:") * 1024;
    const std::uint64_t swapFree = MeminfoKb(meminfo, "SwapFree:") * 1024;
    const std::uint64_t vmSize = MeminfoKb(self, "VmSize:") * 1024;
    // The user address space of an x86-64 process: 128 TiB.
    const std::uint64_t totalVirtual = 1ULL << 47;
    // The percentage of physical memory in use. For example, 16 GiB total and 4 GiB available give
    // 100 × 12 / 16 = 75. The min keeps the subtraction from wrapping if available ever exceeds
    // total.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 * (total - std::min(avail, total)) / total) : 0;
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    // Page-file figures are physical memory plus swap.
    status->ullTotalPageFile = total + swapTotal;
    status->ullAvailPageFile = avail + swapFree;
    status->ullTotalVirtual = totalVirtual;
    // VmSize counts the whole mapped address space, so the remainder is clamped at 0.
    status->ullAvailVirtual = totalVirtual > vmSize ? totalVirtual - vmSize : 0;
    status->ullAvailExtendedVirtual = 0;
    // Every field is written even when MemTotal could not be read; only the result reports it.
    return total ? TRUE : FALSE;
}

// Under a sanitizer the allocator is the sanitizer's own and mallinfo2 sees none of it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

SIZE_T GetProcessHeapBusyBytes() {
    // The weak declaration is null unless a sanitizer runtime is linked in.
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    // The arena bytes in use plus the bytes of blocks glibc mapped on their own.
    return info.uordblks + info.hblkhd;
}

BOOL HintLargePages(void* address, SIZE_T bytes) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    if (address == nullptr || bytes < kLargePage || begin > UINTPTR_MAX - bytes)
        return FALSE;
    // Rounds the start up and the end down to 2 MiB. For example, address 0x100000 with 4 MiB
    // gives first 0x200000 and last 0x400000, so one large page is advised.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
    if (last <= first)
        return FALSE;
    return madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
}

DWORD GetMappedRegions(MappedRegion* regions, DWORD maxCount) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    DWORD n = 0;
    // Stops after maxCount entries, so regions needs room for maxCount records; maxCount 0 reads
    // nothing.
    while (n < maxCount && std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[8] = {}, path[4096] = {};
        unsigned long long offset = 0;
        char dev[16] = {};
        unsigned long long inode = 0;
        const int fields = std::sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu %4095s", &begin,
                                       &end, perms, &offset, dev, &inode, path);
        // Only mappings whose path starts with '/' count, so anonymous memory, [heap] and [stack]
        // are skipped. A file mapped in several segments yields one entry per segment, and %4095s
        // stops a path at its first space.
        if (fields < 7 || path[0] != '/') continue;
        regions[n].base = static_cast<std::uintptr_t>(begin);
        regions[n].size = static_cast<SIZE_T>(end - begin);
        // Longer paths are cut to fit and always end with a terminator.
        const std::size_t length = std::min<std::size_t>(std::strlen(path), MAX_PATH - 1);
        std::memcpy(regions[n].path, path, length);
        regions[n].path[length] = '\0';
        ++n;
    }
    return n;
}

// ---- Modules -----------------------------------------------------------------------------------

namespace {

// std::set nodes never move, so the address of a stored name stays a valid handle; nothing erases
// names.
struct ModuleTable {
    std::mutex mutex;
    // One dummy handle per module name (lower case); the handle is the address of the name.
    std::set<std::string> names;
    // Keyed by lower-case module name and the procedure name as given, so procedure lookups are
    // case-sensitive.
    std::map<std::pair<std::string, std::string>, FARPROC> procs;
    std::set<std::string> missing;  // names that fail to load (tests)
};

LayerSingleton<ModuleTable> g_modules;
ModuleTable& Modules() {
    return g_modules.Get();
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name) return nullptr;
    auto& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Lower case makes "KERNEL32.DLL" and "kernel32.dll" share a handle, and repeated loads answer
    // the same handle.
    const std::string lower = Lower(name);
    if (t.missing.count(lower)) {
        SetLastError(126);  // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    auto it = t.names.insert(lower).first;
    return const_cast<std::string*>(&*it);
}

void SetModuleMissing(LPCSTR name, BOOL missing) {
    auto& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (missing) {
        // Lower case, to match the key LoadLibraryA checks.
        t.missing.insert(Lower(name));
    } else {
        t.missing.erase(Lower(name));
    }
}

// Handles are never released; only null is refused.
BOOL FreeLibrary(HMODULE module) { return module ? TRUE : FALSE; }

namespace {

// The system's own version query answers a current system, so version tests take the modern road.
void RtlGetNtVersionNumbersStandIn(DWORD* major, DWORD* minor, DWORD* build) {
    if (major) *major = 10;
    if (minor) *minor = 0;
    if (build) *build = 19041;
}

FARPROC BuiltInProc(const std::string& module, const std::string& name) {
    if (module == "ntdll.dll" && name == "RtlGetNtVersionNumbers")
        return reinterpret_cast<FARPROC>(&RtlGetNtVersionNumbersStandIn);
    return nullptr;
}

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name) return nullptr;
    auto& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Compares addresses instead of casting the handle, so a handle that did not come from
    // LoadLibraryA is never dereferenced and simply gives null.
    for (const auto& n : t.names) {
        if (&n != module) continue;
        auto it = t.procs.find({n, name});
        return it == t.procs.end() ? BuiltInProc(n, name) : it->second;
    }
    return nullptr;
}

void RegisterModuleProc(LPCSTR module, LPCSTR name, FARPROC proc) {
    auto& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Registering the same module and name again replaces the previous function.
    t.procs[{Lower(module), name}] = proc;
}

void ClearModuleProcs() {
    auto& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Names stay, so module handles already given out remain valid.
    t.procs.clear();
    t.missing.clear();
}

// ---- Debugger and console ------------------------------------------------------------------------

BOOL IsDebuggerPresent() {
    const std::string status = ReadWhole("/proc/self/status");
    const auto at = status.find("TracerPid:");
    if (at == std::string::npos) return FALSE;
    // 10 is the length of "TracerPid:"; a value of 0 means no tracer.
    return std::strtol(status.c_str() + at + 10, nullptr, 10) != 0 ? TRUE : FALSE;
}

void DebugBreak() {
    // Without a tracer, SIGTRAP's default action ends the process, hence the check.
    if (IsDebuggerPresent()) ::raise(SIGTRAP);
}

namespace {
void DropDebugOutput(LPCSTR) {}
// Atomic, so a sink can be swapped while other threads write; each call loads the current one.
std::atomic<DebugOutputSink> g_debugOutputSink{&DropDebugOutput};
}  // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text) g_debugOutputSink.load()(text);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    return g_debugOutputSink.exchange(sink ? sink : &DropDebugOutput);
}

namespace {
bool g_console = false;
}

// A second AllocConsole fails until FreeConsole clears the flag.
BOOL AllocConsole() {
    if (g_console) return FALSE;
    g_console = true;
    return TRUE;
}

BOOL FreeConsole() {
    g_console = false;
    return TRUE;
}

BOOL HasConsole() { return g_console ? TRUE : FALSE; }

namespace {
// The two standard handles are tags of their own, outside the handle table.
char g_stdInputTag;
char g_stdOutputTag;
}  // namespace

HANDLE GetStdHandle(DWORD which) {
    // The tags' addresses are the handles; any other value gives INVALID_HANDLE_VALUE.
    if (which == STD_INPUT_HANDLE) return &g_stdInputTag;
    if (which == STD_OUTPUT_HANDLE) return &g_stdOutputTag;
    return INVALID_HANDLE_VALUE;
}

BOOL WriteConsoleA(HANDLE output, const void* text, DWORD count, DWORD* written, void*) {
    if (written) *written = 0;
    // A null text is accepted only with count 0, which writes nothing and answers TRUE.
    if (output != &g_stdOutputTag || (!text && count)) return FALSE;
    const std::size_t n = std::fwrite(text, 1, count, stdout);
    // Flushed so the text appears at once, even when stdout is buffered.
    std::fflush(stdout);
    if (written) *written = static_cast<DWORD>(n);
    // A short write answers FALSE while written still reports the bytes that went out.
    return n == count ? TRUE : FALSE;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE input, DWORD* count) {
    if (!count) return FALSE;
    *count = 0;
    if (input != &g_stdInputTag) return FALSE;
    int available = 0;
    // FIONREAD counts bytes, not input records; if the query fails, count stays 0 and the answer
    // is FALSE.
    if (::ioctl(STDIN_FILENO, FIONREAD, &available) != 0) return FALSE;
    *count = available > 0 ? static_cast<DWORD>(available) : 0;
    return TRUE;
}

BOOL ReadConsoleA(HANDLE input, void* buffer, DWORD count, DWORD* read, void*) {
    if (read) *read = 0;
    if (input != &g_stdInputTag || !buffer) return FALSE;
    // read waits when nothing is available; at end of input it answers TRUE with 0 bytes read.
    const ssize_t n = ::read(STDIN_FILENO, buffer, count);
    if (n < 0) return FALSE;
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
}

// ---- Power ---------------------------------------------------------------------------------------

namespace {
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A missing file gives an empty line, which matches no type.
    std::getline(in, line);
    return line;
}
}  // namespace

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
    if (!status) return FALSE;
    // Defaults to unknown AC state, no battery and unknown times; they stay so when the directory
    // cannot be opened, and the answer is still TRUE.
    status->ACLineStatus = 255;
    status->BatteryFlag = 128;
    status->BatteryLifePercent = 255;
    status->SystemStatusFlag = 0;
    status->BatteryLifeTime = 0xFFFFFFFFu;
    status->BatteryFullLifeTime = 0xFFFFFFFFu;
    const std::string root = "/sys/class/power_supply/";
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return TRUE;
    // Entries come in readdir order, and a later supply of the same type overwrites an earlier
    // one.
    while (dirent* e = ::readdir(dir)) {
        const std::string entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        const std::string type = FirstLine(root + entry + "/type");
        if (type == "Mains") {
            status->ACLineStatus = FirstLine(root + entry + "/online") == "1" ? 1 : 0;
        } else if (type == "Battery") {
            const int capacity = std::atoi(FirstLine(root + entry + "/capacity").c_str());
            const std::string state = FirstLine(root + entry + "/status");
            status->BatteryLifePercent = static_cast<BYTE>(std::clamp(capacity, 0, 100));
            // Above 66 is high (1), below 5 critical (4), below 33 low (2), otherwise 0. For
            // example, 20 while charging gives 2 | 8 = 10.
            BYTE flag = capacity > 66 ? 1 : (capacity < 5 ? 4 : (capacity < 33 ? 2 : 0));
            if (state == "Charging") flag |= 8;
            status->BatteryFlag = flag;
        }
    }
    ::closedir(dir);
    return TRUE;
}

DWORD QuerySystemEnclosureChassisTypes(DWORD* types, DWORD maxCount) {
    if (!types || maxCount == 0) return 0;
    const std::string line = FirstLine("/sys/class/dmi/id/chassis_type");
    const long value = std::strtol(line.c_str(), nullptr, 10);
    // A missing file or a non-number parses to 0, which answers no values; at most one value is
    // ever written.
    if (value <= 0) return 0;
    types[0] = static_cast<DWORD>(value);
    return 1;
}

// ---- Address space -------------------------------------------------------------------------------

namespace {

// The same 2^47 bound GlobalMemoryStatusEx uses for the user address space.
constexpr std::uint64_t kUserSpaceEnd = 1ULL << 47;

DWORD ProtectionOf(const char* perms) {
    // The fourth permission character (private or shared) is ignored. For example, "r-xp" gives
    // PAGE_EXECUTE_READ, and "-wx" gives PAGE_EXECUTE_READWRITE.
    const bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

DWORD StorageOf(const char* perms, const char* path) {
    // Paths not starting with '/' are anonymous or pseudo mappings such as [heap]. File mappings
    // that are executable or have ".so" anywhere in the path count as images.
    if (path[0] != '/') return MEM_PRIVATE;
    return (perms[2] == 'x' || std::strstr(path, ".so")) ? MEM_IMAGE : MEM_MAPPED;
}

}  // namespace

SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
    if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) return 0;
    const auto at = reinterpret_cast<std::uint64_t>(address);
    if (at >= kUserSpaceEnd) return 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::uint64_t gapStart = 0;
    std::uint64_t gapEnd = kUserSpaceEnd;
    // The maps lines come in ascending address order, so the first mapping that ends above the
    // address either holds it or bounds the free gap before it.
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[8] = {}, path[4096] = {};
        unsigned long long offset = 0, inode = 0;
        char dev[16] = {};
        const int fields = std::sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu %4095s", &begin,
                                       &end, perms, &offset, dev, &inode, path);
        // A line that does not parse, or a mapping above the user space, ends the walk; the gap
        // then runs to 2^47.
        if (fields < 6 || begin >= kUserSpaceEnd) break;
        if (end <= at) {
            gapStart = end;
            continue;
        }
        // For example, with mappings [0x1000, 0x3000) and [0x8000, 0x9000), address 0x2000 reports
        // the first mapping, while 0x5000 reports a free region at 0x3000 of size 0x5000.
        if (begin <= at) {
            info->BaseAddress = reinterpret_cast<void*>(begin);
            info->AllocationBase = info->BaseAddress;
            info->Protect = ProtectionOf(perms);
            info->AllocationProtect = info->Protect;
            info->RegionSize = static_cast<SIZE_T>(end - begin);
            // Every mapping is reported committed and as its own allocation, with the protection
            // it has now.
            info->State = MEM_COMMIT;
            info->Type = StorageOf(perms, path);
            return sizeof(MEMORY_BASIC_INFORMATION);
        }
        gapEnd = begin;
        break;
    }
    // Reached both for a gap and past the last mapping; the base is the gap's start, not the
    // queried address.
    info->BaseAddress = reinterpret_cast<void*>(gapStart);
    info->AllocationBase = nullptr;
    info->AllocationProtect = 0;
    info->RegionSize = static_cast<SIZE_T>(gapEnd - gapStart);
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    info->Type = 0;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

// ---- Registry ------------------------------------------------------------------------------------

namespace {

struct RegValue {
    // Stored as given and never interpreted.
    DWORD type;
    std::vector<BYTE> data;
};

struct RegKey {
    // One record per open handle; its address is the HKEY.
    std::string path;  // lower case, "root\sub\key"
};

struct Registry {
    std::mutex mutex;
    // A flat map from full path to values, with no parent links: creating "hklm\a\b" does not
    // create "hklm\a".
    std::map<std::string, std::map<std::string, RegValue>> keys;
    // Live handles, so a closed or foreign handle is rejected without being dereferenced.
    std::set<RegKey*> open;
};

LayerSingleton<Registry> g_registry;
Registry& Reg() {
    return g_registry.Get();
}

// The path of a root or open key; empty when the handle is neither. Caller holds the mutex.
std::string KeyPath(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "hkcr";
    if (key == HKEY_CURRENT_USER) return "hkcu";
    if (key == HKEY_LOCAL_MACHINE) return "hklm";
    auto* k = static_cast<RegKey*>(key);
    // Checks membership in the open set before reading the record, so an unknown handle gives an
    // empty path.
    return Reg().open.count(k) ? k->path : std::string();
}

// Lower-cases, turns '/' into '\' and trims separators from both ends. For example,
// "Software/Foo\" under "hklm" gives "hklm\software\foo"; a null or empty subkey gives the base
// itself.
std::string Join(const std::string& base, LPCSTR sub) {
    std::string s = Lower(sub ? sub : "");
    for (char& c : s)
        if (c == '/') c = '\\';
    while (!s.empty() && s.back() == '\\') s.pop_back();
    while (!s.empty() && s.front() == '\\') s.erase(s.begin());
    return s.empty() ? base : base + "\\" + s;
}

// Caller holds the mutex. Every open makes a new handle, even for the same key, and each one must
// go through RegCloseKey.
HKEY OpenHandle(const std::string& path) {
    auto* k = new RegKey{path};
    Reg().open.insert(k);
    return k;
}

constexpr LONG kNotFound = 2;
constexpr LONG kInvalidHandle = 6;
constexpr LONG kMoreData = 234;

}  // namespace

// Options and access rights are ignored; the key must already exist, made by RegCreateKeyExA.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, DWORD, HKEY* result) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string base = KeyPath(root);
    if (base.empty() || !result) return kInvalidHandle;
    const std::string path = Join(base, subKey);
    if (!r.keys.count(path)) return kNotFound;
    *result = OpenHandle(path);
    return 0;
}

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD, void*, HKEY* result,
                     DWORD* disposition) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string base = KeyPath(root);
    if (base.empty() || !result) return kInvalidHandle;
    const std::string path = Join(base, subKey);
    const bool existed = r.keys.count(path) != 0;
    // operator[] adds an empty value map only when the key is absent, so existing values stay.
    r.keys[path];
    if (disposition) *disposition = existed ? 2 : 1;  // opened existing / created new
    *result = OpenHandle(path);
    return 0;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string path = KeyPath(key);
    if (path.empty()) return kInvalidHandle;
    RegValue v{type, {}};
    // Null data or size 0 stores an empty value.
    if (data && size) v.data.assign(data, data + size);
    // Names are lower-cased, so lookups ignore case; a null name is the key's default value "". An
    // existing value is replaced. Through a handle whose key was cleared, this creates the key
    // again.
    r.keys[path][Lower(name ? name : "")] = std::move(v);
    return 0;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string path = KeyPath(key);
    if (path.empty()) return kInvalidHandle;
    auto k = r.keys.find(path);
    if (k == r.keys.end()) return kNotFound;
    auto v = k->second.find(Lower(name ? name : ""));
    if (v == k->second.end()) return kNotFound;
    if (type) *type = v->second.type;
    const DWORD needed = static_cast<DWORD>(v->second.data.size());
    // With null data, only the type and size are reported, which lets a caller ask for the size
    // first. With data and too small a size, nothing is copied and the needed size is reported.
    // For example, a 4-byte value with *size 2 answers 234 with *size 4.
    if (data) {
        if (!size || *size < needed) {
            if (size) *size = needed;
            return kMoreData;
        }
        std::memcpy(data, v->second.data.data(), needed);
    }
    if (size) *size = needed;
    return 0;
}

LONG RegCloseKey(HKEY key) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto* k = static_cast<RegKey*>(key);
    // Erased before delete, so a root or unknown handle is refused and never deleted.
    if (!r.open.erase(k)) return kInvalidHandle;
    delete k;
    return 0;
}

void RegClearAll() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Open handles stay valid; queries through them answer not found until the key is created
    // again.
    r.keys.clear();
}

// ---- Message boxes -------------------------------------------------------------------------------

namespace {

int DefaultSink(HWND, LPCSTR text, LPCSTR caption, UINT) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    // The box type is ignored, so even MB_YESNO answers IDOK.
    return IDOK;
}

std::mutex g_sinkMutex;
MessageBoxSink g_sink = &DefaultSink;

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxSink sink;
    {
        // The sink is copied under the lock and called outside it, so a sink may call
        // SetMessageBoxSink or MessageBoxA without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    return sink(owner, text, caption, type);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    MessageBoxSink previous = g_sink;
    g_sink = sink ? sink : &DefaultSink;
    return previous;
}
