// Makes the data root the calling thread's current directory for its scope and puts back the
// previous one on every way out. Material libraries store paths relative to the data root, so
// every road that opens one (a library load, a material's reload) runs inside one of these, on
// the host's thread or the loading thread; the process's current directory stays the host's.
#pragma once

#include "Core/PathUtils.h"

namespace Zel {

using DataRootDirectory = CurrentDirectoryScope;

}  // namespace Zel
