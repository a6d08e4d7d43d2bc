// Files the engine writes for itself and reads back later (generated effects, the effect include
// files, the default effect): written whole or not at all, so that no reader, in this run or a
// later one, ever takes a file cut short (a full disk, a size limit) for a written one.
#pragma once

#include <string>
#include <string_view>

namespace Zel {

// Writes text to a file of its own beside path (resolved as every open is) and, once every byte
// is written and the file closed, renames it over path. False when any step fails: the file at
// path is then as it was (absent, or whole from before) and the partial copy is removed. Any
// thread; two writers of one path each put a whole file there.
bool WriteWholeFile(const std::string& path, std::string_view text);

}  // namespace Zel
