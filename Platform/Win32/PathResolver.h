// The one path resolver through which every file open goes. Data files name each other in mixed
// case with backslashes; the disk is case sensitive. Resolution: "\" becomes "/", the exact path
// is tried first, then each component is matched ignoring case against the entries of its
// directory (listings cached per directory). A component that matches nothing is kept as written,
// so a path for a new file resolves to the existing directories it names. A relative path is
// taken from the calling thread's own current directory when it has one (below), else from the
// process's.
#pragma once

#include <string>
#include <string_view>

namespace Win32Path {

// The resolved path; the input with separators unified when nothing on disk matches.
std::string Resolve(std::string_view path);

// Forgets the cached directory listings (call after files were created or deleted outside the
// layer; the layer's own create and delete calls keep the cache current).
void InvalidateCache();

// The calling thread's own current directory: an absolute path, or empty while the thread follows
// the process's current directory. The engine enters a directory this way for the length of a
// step, so that the process's current directory, which every thread of the host shares, is never
// moved.
std::string ThreadDirectory();
// Makes the directory (resolved as any path; a relative one from the thread's present directory)
// the calling thread's current directory. False, and nothing changed, when it names no directory
// or its whole path is PATH_MAX characters or longer.
bool EnterThreadDirectory(std::string_view path);
// Puts back a directory ThreadDirectory answered before, unchecked (empty: the thread follows the
// process's current directory again).
void RestoreThreadDirectory(const std::string& saved);

}  // namespace Win32Path
