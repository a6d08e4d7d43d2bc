// Stages of a material whose image did not load draw the default texture in its place; these read
// the image again, so that one mended since is drawn from then on.
#pragma once

namespace Zel {

class Material;

// Each stage of the material that names an image but draws the default texture reads its image
// again (relative to the data root, as a library load reads it). Host thread.
void ReadFailedTexturesAgain(Material& material);

}  // namespace Zel
