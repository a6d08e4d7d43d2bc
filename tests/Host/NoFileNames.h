// Names a host may hand the library that name no file it can load: nothing there, an empty file,
// a few zero bytes, a folder in the file's place, or a name longer than a file name may be.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace ZelTest {

enum class NoFile { Missing, Empty, Zeros, Folder, LongName };

struct NoFileShape {
    const char* what;
    NoFile shape;
};

inline constexpr NoFileShape kNoFiles[] = {
    {"missing", NoFile::Missing}, {"empty", NoFile::Empty},         {"zeros", NoFile::Zeros},
    {"folder", NoFile::Folder},   {"long name", NoFile::LongName},
};

// stem + extension made into the shape on disk; the name.
inline std::string NameOfShape(const std::string& stem, NoFile shape, const char* extension) {
    std::string name = stem + (shape == NoFile::LongName ? std::string(600, 'a') : "") + extension;
    if (shape == NoFile::Empty) {
        std::ofstream(name, std::ios::binary | std::ios::trunc);
    } else if (shape == NoFile::Zeros) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << std::string(4, '\0');
    } else if (shape == NoFile::Folder) {
        std::filesystem::create_directories(name);
    }
    return name;
}

}  // namespace ZelTest
