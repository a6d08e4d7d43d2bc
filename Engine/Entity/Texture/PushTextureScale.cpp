/*
 * Saves the current texture settings, then forces scale level 0 and, when a config manager exists,
 * DDS compression off. The pop restores the saved record.
 */
#include "Entity/Texture/PushTextureScale.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"

namespace Zel {

SavedTextureSettings PushTextureScale() {
    // Constructed before any change, so it holds the caller's settings.
    const SavedTextureSettings saved;
    SetTextureScaleLevel(0);
    if (GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager))
        config->SetCompressToDDS(false);
    return saved;
}

void PopTextureScale(const SavedTextureSettings& saved) {
    saved.Restore();
}

}  // namespace Zel
