// The texture manager's side of images: the hooks through which an image has its texture made,
// filled and given back (Image::TextureHooks). Each hook finds the texture manager on the service
// root when it runs; without one, nothing is made and the default texture is null.
#pragma once

#include "Entity/Image/Image.h"

namespace Zel {

// The hooks the service root's wiring installs with Image::SetTextureHooks.
Image::TextureHooks ImageTextureHooks();

}  // namespace Zel
