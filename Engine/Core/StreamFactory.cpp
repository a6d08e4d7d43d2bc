/*
 * Opens streams for a path, trying the virtual file system first and the disk second, and loads
 * whole files into memory streams. Each opener hands back a stream only when it is usable: a
 * failed one is released at once, so callers get either a live stream they must release or null.
 */
#include "Core/StreamFactory.h"

#include "Core/IZelFileStream.h"
#include "Core/IZelStdFileStream.h"
#include "Core/IZelVfsFileStream.h"
#include "Core/LogDispatch.h"
#include "Platform/Vfs/Vfs.h"
#include "Platform/Win32/Win32Files.h"

namespace Zel {
namespace {
// Construction opens the file; a stream that did not open is released here, so the caller never
// sees it.
template <class Stream>
IZelStream* OpenOrNull(const std::string& path) {
    auto* stream = new Stream(path);
    if (stream->IsOpen())
        return stream;
    stream->Release();
    return nullptr;
}

}  // namespace

IZelFileStream* CreateMemoryFileStream(const std::string& path, std::uint32_t n) {
    auto* stream = new IZelFileStream(path, n);
    if (stream->HasData())
        return stream;
    stream->Release();
    return nullptr;
}

IZelFileStream* LoadFileToMemoryStream(const std::string& path) {
    IZelStream* source = OpenFileStream(path);
    if (!source)
        return nullptr;
    const std::uint32_t size = source->GetSize();
    IZelFileStream* stream = CreateMemoryFileStream(path, size);
    // When the buffer could not be made, stream is null and the read is skipped. A read that
    // answers fewer bytes than the size taken above also yields null. Either way the source is
    // released below.
    if (stream && source->Read(stream->GetData(), size) != size) {
        LogError("LoadFileToMemoryStream: short read, filename=%s", path.c_str());
        stream->Release();
        stream = nullptr;
    }
    source->Release();
    return stream;
}

IZelFileStream* OpenMemoryStream(const std::string& path) {
    return LoadFileToMemoryStream(path);
}

IZelStream* OpenFileStream(const std::string& path) {
    if (VFS::FileExist(path.c_str()))
        return OpenOrNull<IZelVfsFileStream>(path);
    return OpenOrNull<IZelStdFileStream>(path);
}

bool FileExistsOnDisk(const std::string& path) {
    // _access with mode 0 tests existence only, so a directory of that name also counts.
    return _access(path.c_str(), 0) == 0;
}

bool FileExists(const std::string& path) {
    return VFS::FileExist(path.c_str()) || FileExistsOnDisk(path);
}

bool RegularFileExists(const std::string& path) {
    // The virtual file system holds files only.
    if (VFS::FileExist(path.c_str()))
        return true;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace Zel
