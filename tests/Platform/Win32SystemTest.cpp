/*
 * Checks how the Win32 layer answers system calls in this program: a registry kept per key with
 * names matched regardless of case and of slash direction, message boxes sent to an installed
 * function, library handles that load nothing but return registered procedures, memory, mapping
 * and power figures, and a large-page hint that must leave memory unchanged. The tests that touch
 * shared state (registry, message box sink, module procedures) clear or restore it themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Win32/Win32.h"

namespace {

TEST(Win32System, RegistryKeepsValuesPerKeyIgnoringCase) {
    // The registry is emptied first, so the open just below must fail and the create must report a
    // new key.
    RegClearAll();
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &key), 0);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              0);
    // Disposition 1 is the Win32 value for a newly created key rather than an opened one.
    EXPECT_EQ(disposition, 1u);
    const DWORD value = 3;
    ASSERT_EQ(RegSetValueExA(key, "FlipQueueSize", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              0);
    RegCloseKey(key);

    HKEY again = nullptr;
    // Opening with lowercase and forward slashes shows that lookups fold case and take '/' like
    // '\\'.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software/test", 0, KEY_READ, &again), 0);
    DWORD type = 0, read = 0, size = sizeof read;
    ASSERT_EQ(RegQueryValueExA(again, "FLIPQUEUESIZE", nullptr, &type,
                               reinterpret_cast<BYTE*>(&read), &size),
              0);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(read, 3u);
    BYTE tooSmall[2];
    size = sizeof tooSmall;
    // A 2-byte buffer cannot hold the 4-byte DWORD, so the query fails and size is set to the 4
    // bytes needed, letting a caller retry.
    EXPECT_NE(RegQueryValueExA(again, "FlipQueueSize", nullptr, nullptr, tooSmall, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegCloseKey(again), 0);
    EXPECT_NE(RegCloseKey(again), 0);  // a closed handle is refused, not dereferenced
}

// Set only while the sink test runs; CaptureBox dereferences it, so the sink is put back before
// this is reset to null.
std::vector<std::string>* g_boxes = nullptr;
int CaptureBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
    g_boxes->push_back(std::string(caption) + "|" + text);
    return IDOK;
}

TEST(Win32System, MessageBoxesGoToTheInstalledSinkAndNeverBlock) {
    std::vector<std::string> boxes;
    g_boxes = &boxes;
    // The previous sink is kept and restored so later message boxes go where they went before.
    MessageBoxSink previous = SetMessageBoxSink(&CaptureBox);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "ERROR", MB_OK), IDOK);
    SetMessageBoxSink(previous);
    g_boxes = nullptr;
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR|text"});
}

void Marker() {}

TEST(Win32System, ModulesLoadNothingButAnswerHandlesAndRegisteredProcs) {
    // Names that differ only in case give the same handle, and an unregistered name such as
    // D3DCompile resolves to null.
    HMODULE a = LoadLibraryA("D3DCompiler_43.dll");
    HMODULE b = LoadLibraryA("d3dcompiler_43.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetProcAddress(a, "D3DCompile"), nullptr);
    RegisterModuleProc("d3d9.dll", "Direct3DCreate9", &Marker);
    EXPECT_EQ(GetProcAddress(LoadLibraryA("D3D9.dll"), "Direct3DCreate9"), &Marker);
    ClearModuleProcs();
    EXPECT_EQ(GetProcAddress(LoadLibraryA("D3D9.dll"), "Direct3DCreate9"), nullptr);
    EXPECT_TRUE(FreeLibrary(a));
    // A module marked missing makes LoadLibraryA fail with error 126 (module not found);
    // ClearModuleProcs also lifts the mark, as the last load shows.
    SetModuleMissing("D3D9.DLL", TRUE);
    EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);
    EXPECT_EQ(GetLastError(), 126u);
    ClearModuleProcs();
    EXPECT_NE(LoadLibraryA("d3d9.dll"), nullptr);
}

TEST(Win32System, MemoryStatusAndMappedRegionsComeFromProc) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);

    MappedRegion regions[64];
    const DWORD n = GetMappedRegions(regions, 64);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(regions[0].path[0], '/');

    // A live 1 MiB block means the busy heap bytes must be at least its size.
    std::vector<char> block(1 << 20, 1);
    EXPECT_GE(GetProcessHeapBusyBytes(), block.size());

    SYSTEM_POWER_STATUS power;
    ASSERT_TRUE(GetSystemPowerStatus(&power));
    // Flag 128 means no battery; otherwise the percentage must lie within 0..100.
    EXPECT_TRUE(power.BatteryFlag == 128 || power.BatteryLifePercent <= 100);
}

TEST(Win32System, LargePageHintCoversWholeLargePagesOnlyAndKeepsTheContents) {
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    std::vector<unsigned char> buffer(4 * kLargePage);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 7);
    // The first large-page boundary inside the buffer.
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Rounds base up to the next 2 MiB boundary, e.g. base 0x1234000 becomes 0x1400000, an offset
    // of 0x1CC000; the 8 MiB buffer still holds three whole large pages past it.
    unsigned char* aligned =
        buffer.data() + (((base + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1)) - base);
    const struct {
        const char* name;
        void* address;
        SIZE_T bytes;
        bool hinted;
    } cases[] = {
        {"null", nullptr, kLargePage, false},
        {"smaller than a large page", aligned, kLargePage - 4096, false},
        {"no whole large page inside", aligned + 1, kLargePage, false},
        {"one large page, aligned", aligned, kLargePage, true},
        {"the whole buffer", buffer.data(), buffer.size(), true},
        {"running past the address space", aligned, SIZE_T(-1), false},
    };
    // Kernels built without large pages for anonymous memory take no hint at all.
    const bool system = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A hint is expected only where the range holds a whole aligned large page and the kernel
        // offers transparent huge pages.
        EXPECT_EQ(HintLargePages(c.address, c.bytes) != FALSE, c.hinted && system);
    }
    // Hinting must not alter memory: every byte still holds its i*7 pattern.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], static_cast<unsigned char>(i * 7)) << i;
}

}  // namespace
