// Stages of a material whose image did not load draw the default texture in its place; these read
// the image again, so that one mended since is drawn from then on.
#pragma once

#include <string>

namespace Zel {

class Material;

// Each stage of the material that names an image but draws the default texture reads its image
// again (relative to the data root, as a library load reads it). Host thread.
void ReadFailedTexturesAgain(Material& material);

// A library being loaded names the material, which the manager already has: when it is the
// material's own library (its load path, case and separators aside), a failed read of it is made
// again (ReadAgainWhenFailed) and so are its failed textures; another library's name leaves a
// loaded material alone (one unloaded since is read from its own library). The host's frames and calls
// read a material without the main lock, so on a loading thread both wait for the host's next
// pump (the material found again by name then).
void ReadFailedAgainForLibrary(Material& material, const std::string& libraryPath);

}  // namespace Zel
