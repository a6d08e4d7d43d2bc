// Makes the data root the current directory for its scope and restores the previous one on every
// way out. Material libraries store paths relative to the data root, so every road that opens one
// (a library load, a material's reload) runs inside one of these. Host or loading thread, never
// both at once (the current directory is the process's).
#pragma once

#include "Core/PathUtils.h"

namespace Zel {

class DataRootDirectory {
public:
    DataRootDirectory() { PushCurrentDirectory(saved_); }
    ~DataRootDirectory() { PopCurrentDirectory(saved_); }
    DataRootDirectory(const DataRootDirectory&) = delete;
    DataRootDirectory& operator=(const DataRootDirectory&) = delete;

private:
    char saved_[kDirectoryBufferSize] = {};
};

}  // namespace Zel
