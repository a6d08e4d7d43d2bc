// The data tree host sequences run on: the demo's tree, written once per process into a
// temporary folder, and the names of its files and materials that the operations pick from.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Win32/Win32System.h"
#include "demo/DemoDataTree.h"

namespace ZelHostFuzz {

constexpr const char* kActorFile = "../resources/actor/actor.act";
constexpr const char* kLevelFile = "../resources/level/grid.xml";

// Damaged copies of the tree's files, made beside them: the first bytes of each, as a host finds a
// file whose copy or download stopped short.
struct CutFile {
    std::string from;
    std::string name;
    // Bytes kept; 0 keeps the first half.
    std::size_t keep;
};

inline std::string CutName(const std::string& from, const char* how) {
    const std::filesystem::path path(from);
    return (path.parent_path() / (path.stem().string() + how + path.extension().string())).string();
}

inline const std::vector<CutFile>& CutFiles() {
    static const std::vector<CutFile> cuts = [] {
        const std::string cube = ZelDemo::HostModelName(ZelDemo::DemoNames().models.front());
        const std::string skinned = "../resources/skinned/skinned.chr";
        return std::vector<CutFile>{{cube, CutName(cube, "_half"), 0},
                                    {cube, CutName(cube, "_head"), 24},
                                    {skinned, CutName(skinned, "_half"), 0}};
    }();
    return cuts;
}

// Cut copies of the files the other creations take (the actor, the level, a body part, and a
// material library an effect asks for), made with the model files' cuts.
inline const std::vector<CutFile>& OtherCutFiles() {
    static const std::vector<CutFile> cuts = [] {
        const std::string actor = kActorFile, level = kLevelFile;
        const std::string part = "../resources/actor/part0.bp3";
        const std::string library = ZelDemo::DemoNames().litLibrary;
        return std::vector<CutFile>{{actor, CutName(actor, "_half"), 0},
                                    {level, CutName(level, "_half"), 0},
                                    {part, CutName(part, "_half"), 0},
                                    {library, CutName(library, "_half"), 0}};
    }();
    return cuts;
}

inline bool WriteCutFiles(std::string* error) {
    std::vector<CutFile> all = CutFiles();
    all.insert(all.end(), OtherCutFiles().begin(), OtherCutFiles().end());
    for (const CutFile& cut : all) {
        std::ifstream in(cut.from, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (whole.empty()) {
            *error = "no file to cut: " + cut.from;
            return false;
        }
        const std::size_t keep = cut.keep ? std::min(cut.keep, whole.size()) : whole.size() / 2;
        std::ofstream(cut.name, std::ios::binary).write(whole.data(), std::streamsize(keep));
    }
    return true;
}

inline const std::vector<std::string>& ModelFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (const std::string& m : ZelDemo::DemoNames().models)
            f.push_back(ZelDemo::HostModelName(m));
        f.push_back("../resources/skinned/skinned.chr");
        f.push_back("../resources/models/missing.dm3");
        for (const CutFile& cut : CutFiles()) f.push_back(cut.name);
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

constexpr int kPartSlots = 9;
// Part 9 names no file, part 10 is cut short.
constexpr int kPartFiles = kPartSlots + 2;

inline std::string PartFile(int part) {
    if (part == kPartSlots + 1)
        return OtherCutFiles()[2].name;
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
    if (!WriteCutFiles(error))
        return false;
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
