/*
 * Path strings for the engine on Win32: lowercasing, separator rewriting, joining, extension and
 * directory splitting, and directory walks built on one find-first/next loop. A join answers the
 * name alone when the name names its own place. The listing functions append to the caller's
 * vector and never clear it, and FindFilesRecursive chains CollectDirectories and CollectFiles.
 * CurrentDirectoryScope enters a thread directory for its lifetime.
 */
#include "Core/PathUtils.h"

#include <algorithm>
#include <filesystem>

#include "Core/EnginePaths.h"
#include "Core/StreamFactory.h"
#include "Platform/Win32/PathResolver.h"
#include "Platform/Win32/Win32Files.h"
#include "Platform/Win32/Win32System.h"

namespace Zel {
namespace {
constexpr std::string_view kSeparators = "/\\";

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A name that starts with a separator is absolute on this system.
bool NamesItsOwnPlace(std::string_view name) {
    // A ':' or '..' anywhere also counts, so 'c:x' and 'a..b' both stand alone.
    return PathHasParentOrColon(name) || (!name.empty() && IsSeparator(name.front()));
}

// Position of the dot that starts the extension of the last component, or npos. Dots in
// directory names and the dots of "." and ".." do not count.
std::size_t ExtensionDot(std::string_view path) {
    const std::size_t sep = path.find_last_of(kSeparators);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view name = path.substr(start);
    if (name == "." || name == "..")
        return std::string_view::npos;
    // Only the text after the last separator is searched, and the last dot wins: 'a/b.tar.gz'
    // gives the dot of '.gz', and 'dir.v2/file' gives npos.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? dot : start + dot;
}

// Calls visit for every entry a find-first/next search of the pattern yields.
template <class Visit>
void ForEachEntry(const std::string& pattern, Visit visit) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // The continue jumps to the while condition, so FindNextFileA still runs past '.' and '..'.
    do {
        const std::string_view name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        visit(name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(search, &data));
    FindClose(search);
}

// The last name of a directory path, without separators ("a/b\c\" gives "c").
std::string_view LastName(std::string_view directory) {
    // Trailing separators are skipped first; an empty string or one of only separators gives an
    // empty name.
    const std::size_t end = directory.find_last_not_of(kSeparators);
    if (end == std::string_view::npos)
        return {};
    const std::size_t sep = directory.find_last_of(kSeparators, end);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    return directory.substr(start, end + 1 - start);
}

bool IsExcluded(std::string_view directory, const std::vector<std::string>* exclusions) {
    if (!exclusions)
        return false;
    const std::string_view last = LastName(directory);
    // Only last names are compared, case-sensitively, so an exclusion 'x/cache' also excludes
    // 'y/cache\'.
    return std::any_of(exclusions->begin(), exclusions->end(),
                       [&](const std::string& e) { return LastName(e) == last; });
}
}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string NormalizePath(std::string_view path) {
    // Lowercasing comes first so that '/Resources' matches too: 'C:/Game/Resources/a.png' becomes
    // '..\resources\a.png'.
    std::string out = LowerAscii(path);
    RewriteResourcesPrefix(out);
    ToBackslashes(out);
    return out;
}

void RewriteResourcesPrefix(std::string& path) {
    // A '/resources' match is preferred over '\resources'; everything before the match is replaced
    // by '..'.
    std::size_t at = path.find("/resources");
    if (at == std::string::npos)
        at = path.find("\\resources");
    if (at != std::string::npos)
        path = ".." + path.substr(at);
}

void ToBackslashes(std::string& path) {
    std::replace(path.begin(), path.end(), '/', '\\');
}

void ToForwardSlashes(std::string& path) {
    std::replace(path.begin(), path.end(), '\\', '/');
}

bool PathHasParentOrColon(std::string_view name) {
    return name.find("..") != std::string_view::npos || name.find(':') != std::string_view::npos;
}

bool PathHasParentOrSlash(std::string_view name) {
    return name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    if (NamesItsOwnPlace(name))
        return std::string(name);
    // No separator is inserted, so the directory must end with one: 'data/' and 'a.png' give
    // 'data/a.png'.
    return std::string(directory) + std::string(name);
}

std::string JoinPathWithSlash(std::string_view directory, std::string_view name) {
    if (directory.empty() || NamesItsOwnPlace(name))
        return std::string(name);
    // A '/' is inserted even after a directory that already ends in one.
    return std::string(directory) + "/" + std::string(name);
}

std::string JoinLibraryPath(std::string_view directory, std::string_view name) {
    std::string joined = JoinPathWithSlash(directory, name);
    // A name that stands alone, or a join that starts with a separator, does not depend on the
    // current directory and is answered as it is.
    if (joined.empty() || NamesItsOwnPlace(name) || joined[0] == '/' || joined[0] == '\\')
        return joined;
    auto withoutTrailing = [](std::string path) {
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        return path;
    };
    const std::string root = withoutTrailing(GetEngineDataRoot());
    char here[4096];
    const DWORD length = GetCurrentDirectoryA(sizeof here, here);
    // The plain join is answered when there is no data root or the current directory cannot be
    // read or does not fit the buffer.
    if (root.empty() || length == 0 || length >= sizeof here)
        return joined;
    const std::string base = withoutTrailing(here);
    if (base == root)
        return joined;
    std::replace(joined.begin(), joined.end(), '\\', '/');
    namespace fs = std::filesystem;
    // For example, root 'C:\data', current 'C:\data\tools' and joined 'a/b.x' give 'tools/a/b.x'.
    // When no relative path exists, as on another drive, the normalised whole path is answered
    // with forward slashes.
    const fs::path whole = (fs::path(base) / joined).lexically_normal();
    const fs::path rebased = whole.lexically_relative(fs::path(root).lexically_normal());
    return (rebased.empty() ? whole : rebased).generic_string();
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
    std::size_t dot = ExtensionDot(path);
    // The dot that starts a path (".hidden") names the file; the extension is added after it.
    if (dot == 0)
        dot = std::string_view::npos;
    // 'a/b.txt' with '.dds' gives 'a/b.dds'; a path with no extension keeps all of itself and gets
    // the extension appended.
    return std::string(path.substr(0, dot)) + std::string(extension);
}

std::string GetFileName(std::string_view path) {
    const std::size_t sep = path.find_last_of(kSeparators);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string GetDirectory(std::string_view path) {
    const std::size_t sep = path.find_last_of(kSeparators);
    if (sep == std::string_view::npos)
        return {};
    // Separators before the last one are trimmed too: 'a/b//c' gives 'a/b', and '/c' or 'c' give
    // an empty string.
    const std::size_t end = path.find_last_not_of(kSeparators, sep);
    return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

std::string GetExtension(std::string_view path) {
    const std::size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

bool StringContains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool StringEquals(std::string_view a, std::string_view b) {
    return a == b;
}

int ImageKindFromPath(std::string_view path) {
    static constexpr struct {
        std::string_view text;
        int kind;
    } kKinds[] = {{".bmp", 0}, {".tga", 2}, {".png", 3}, {".dds", 4}, {".jpg", 1}};
    // Only the file's own extension decides: a folder named "shots.tga.d" says nothing of the
    // files inside it.
    const std::string extension = LowerAscii(GetExtension(path));
    // The extension is lowercased, so 'A.PNG' gives 3, and any unlisted or missing extension gives
    // 6.
    for (const auto& k : kKinds)
        if (extension == k.text)
            return k.kind;
    return 6;
}

std::string MakePathString(std::string_view name) {
    return GetResourcesRoot() + std::string(name);
}

std::string MakeIndexedName(std::string_view name, std::int32_t index) {
    if (name.empty())
        return {};
    // Index 0 keeps the bare name. Other indices append '_' and the decimal index: ('tex', 3)
    // gives 'tex_3' and ('tex', -2) gives 'tex_-2'.
    if (index == 0)
        return std::string(name);
    return std::string(name) + "_" + std::to_string(index);
}

bool ClearReadOnly(const char* path) {
    if (!path)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    // A missing path or a directory answers false, and a file that is already writable answers
    // true untouched.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

int DeleteFileIfExists(const char* path) {
    if (!path)
        return 0;
    if (!FileExistsOnDisk(path))
        return 1;
    // The deletion's own result alone decides between 1 and 0.
    ClearReadOnly(path);
    return DeleteFileA(path) ? 1 : 0;
}

CurrentDirectoryScope::CurrentDirectoryScope() : CurrentDirectoryScope(GetEngineDataRoot()) {}

CurrentDirectoryScope::CurrentDirectoryScope(const std::string& directory)
    : saved_(Win32Path::ThreadDirectory()), entered_(Win32Path::EnterThreadDirectory(directory)) {}

CurrentDirectoryScope::~CurrentDirectoryScope() {
    // When entering failed, the thread never left its directory, so nothing is restored.
    if (entered_)
        Win32Path::RestoreThreadDirectory(saved_);
}

bool IsPreVistaWindows() {
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    // If ntdll cannot be loaded or lacks RtlGetNtVersionNumbers, the answer is true; otherwise
    // only a major version below 6 answers true.
    if (!ntdll)
        return true;
    using VersionNumbers = void (*)(DWORD * major, DWORD * minor, DWORD * build);
    auto query = reinterpret_cast<VersionNumbers>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    DWORD major = 0, minor = 0, build = 0;
    if (query)
        query(&major, &minor, &build);
    FreeLibrary(ntdll);
    return !query || major < 6;
}

void ListDirectory(const std::string& directory, std::vector<std::string>& list, bool recurse) {
    ForEachEntry(directory + "/*.*", [&](std::string_view name, bool isDirectory) {
        // Names are appended with no separator, so the caller passes a directory ending in one;
        // recursion passes path + '/'.
        const std::string path = directory + std::string(name);
        // With recurse, a directory is walked but not listed itself; without it, directories are
        // listed like files.
        if (isDirectory && recurse) {
            ListDirectory(path + "/", list, true);
        } else {
            list.push_back(path);
        }
    });
}

void ListDirectoryFiltered(const std::string& directory, std::vector<std::string>& list,
                           std::string_view filter, bool recurse) {
    std::vector<std::string> all;
    ListDirectory(directory, all, recurse);
    // The filter is a case-sensitive substring of the whole path; an empty filter keeps every
    // entry.
    for (auto& entry : all)
        if (StringContains(entry, filter))
            list.push_back(std::move(entry));
}

int FindFilesRecursive(std::vector<std::string>* list, const char* root, const char* pattern,
                       const std::vector<std::string>* exclusions) {
    // Null arguments answer -1 and add nothing; otherwise the answer is 1 whether or not anything
    // was found.
    if (!list || !root || !pattern)
        return -1;
    std::string first = root;
    ToForwardSlashes(first);
    // The root comes first with forward slashes, then every subdirectory in walk order, each
    // ending in a backslash.
    std::vector<std::string> directories{first};
    CollectDirectories(root, directories, exclusions, true);
    for (const auto& directory : directories) CollectFiles(directory, pattern, *list);
    return 1;
}

void CollectDirectories(const std::string& directory, std::vector<std::string>& directories,
                        const std::vector<std::string>* exclusions, bool recurse) {
    std::string base = directory;
    if (base.empty() || !IsSeparator(base.back()))
        base += '\\';
    // An excluded directory is skipped with everything under it.
    if (IsExcluded(base, exclusions))
        return;
    ForEachEntry(base + "*", [&](std::string_view name, bool isDirectory) {
        if (!isDirectory)
            return;
        std::string sub = base + std::string(name) + "\\";
        if (IsExcluded(sub, exclusions))
            return;
        directories.push_back(sub);
        if (recurse)
            CollectDirectories(sub, directories, exclusions, true);
    });
}

void CollectFiles(const std::string& directory, const std::string& pattern,
                  std::vector<std::string>& list) {
    // A directory ending in either separator is used as it is, so the backslash-ended
    // subdirectories get no '/'.
    const bool endsWithSeparator = !directory.empty() && IsSeparator(directory.back());
    const std::string base = endsWithSeparator ? directory : directory + "/";
    ForEachEntry(base + pattern, [&](std::string_view name, bool isDirectory) {
        if (!isDirectory)
            list.push_back(base + std::string(name));
    });
}

}  // namespace Zel
