// The data tree host sequences run on: the demo's tree, written once per process into a
// temporary folder, and the names of its files and materials that the operations pick from.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Win32/Win32System.h"
#include "demo/DemoDataTree.h"

namespace ZelHostFuzz {

inline const std::vector<std::string>& ModelFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (const std::string& m : ZelDemo::DemoNames().models)
            f.push_back(ZelDemo::HostModelName(m));
        f.push_back("../resources/skinned/skinned.chr");
        f.push_back("../resources/models/missing.dm3");
        return f;
    }();
    return files;
}

inline const std::vector<std::string>& MaterialNames() {
    static const std::vector<std::string> names = [] {
        const ZelDemo::DataTreeNames& n = ZelDemo::DemoNames();
        return std::vector<std::string>{n.blendedMaterial, n.texturedMaterial, n.litMaterial,
                                        n.boardMaterial,   n.particleMaterial, n.turningMaterial,
                                        n.decalMaterial,   "NoSuchMaterial"};
    }();
    return names;
}

constexpr const char* kActorFile = "../resources/actor/actor.act";
constexpr const char* kLevelFile = "../resources/level/grid.xml";
constexpr int kPartSlots = 9;

inline std::string PartFile(int part) {
    // Part 9 names no file.
    return "../resources/actor/part" + std::to_string(part) + ".bp3";
}

inline void DropLogRecord(int, const char*) {}
inline int SilentMessageBox(HWND, LPCSTR, LPCSTR, UINT) {
    return IDOK;
}

// The trees of processes that are gone (a finding ends a process before its exit handler runs).
inline void RemoveTreesOfEndedProcesses(const std::filesystem::path& temp) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("zelhostfuzz-", 0) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + 12, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Writes the demo's data tree once per process under a temporary directory named by the process
// and makes its working directory the process's. A finding leaves its tree behind; the next
// process clears the trees of processes that ended.
inline bool PrepareDataTree(std::string* error) {
    static bool ready = false;
    if (ready)
        return true;
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    RemoveTreesOfEndedProcesses(temp);
    const std::filesystem::path root = temp / ("zelhostfuzz-" + std::to_string(::getpid()));
    std::error_code failed;
    std::filesystem::remove_all(root, failed);
    if (!std::filesystem::create_directory(root, failed)) {
        *error = "no temporary directory: " + failed.message();
        return false;
    }
    if (!ZelDemo::WriteDataTree(root, error))
        return false;
    const std::filesystem::path bin = ZelDemo::WorkingDirectoryOf(root);
    // A plain file where the log manager makes its folder: no log file is opened.
    std::FILE* blocker = std::fopen((bin / "EngineLog").c_str(), "wb");
    if (blocker)
        std::fclose(blocker);
    std::filesystem::current_path(bin);
    // Where the sequences save textures.
    std::filesystem::create_directory(bin / "scratch", failed);
    SetMessageBoxSink(&SilentMessageBox);
    static const std::filesystem::path* const kept = new std::filesystem::path(root);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*kept, ignored);
    });
    ready = true;
    return true;
}

}  // namespace ZelHostFuzz
