// Loads that need full-size, uncompressed images (the body-part textures) bracket themselves with
// these: the push saves the texture scale level and the texture-compression switch (global switch
// 6) and sets level 0 and the switch off; the pop puts both back, except a setting the host chose
// meanwhile, which holds. Host thread.
#pragma once

#include "Core/TextureScale.h"

namespace Zel {

SavedTextureSettings PushTextureScale();
void PopTextureScale(const SavedTextureSettings& saved);

}  // namespace Zel
