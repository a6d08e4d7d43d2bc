/*
 * Keeps the process-wide scale level in an atomic, clamped to 0-2, and a per-thread pointer to the
 * innermost TextureSettingsScope. CurrentTextureReadSettings answers that scope's copy when one is
 * in force. Otherwise it assembles the level, the config manager's DDS switch (false when there is
 * no manager) and bit 0x2 of the texture load flags. A scope saves the pointer it found and
 * installs its own settings; its destructor puts the saved pointer back, so scopes on one thread
 * must end in reverse order of creation.
 */
#include "Core/TextureScale.h"

#include <algorithm>
#include <atomic>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/TextureLoadFlags.h"

namespace Zel {
namespace {
constexpr std::uint32_t kDefaultTexturesBit = 0x2;

std::atomic<int> g_level{0};
// The innermost scope of this thread; null outside any.
thread_local const TextureReadSettings* t_scope = nullptr;
}  // namespace

void SetTextureScaleLevel(int level) {
    g_level.store(std::clamp(level, 0, 2), std::memory_order_relaxed);
}

int GetTextureScaleLevel() {
    return g_level.load(std::memory_order_relaxed);
}

TextureReadSettings CurrentTextureReadSettings() {
    if (t_scope)
        return *t_scope;
    TextureReadSettings settings;
    settings.scaleLevel = GetTextureScaleLevel();
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    settings.compressToDds = config && config->CompressToDDS();
    settings.defaultTextures = (GetTextureLoadFlags() & kDefaultTexturesBit) != 0;
    return settings;
}

int LoadTextureScaleLevel() {
    return CurrentTextureReadSettings().scaleLevel;
}

bool LoadCompressToDds() {
    return CurrentTextureReadSettings().compressToDds;
}

bool LoadDefaultTextures() {
    return CurrentTextureReadSettings().defaultTextures;
}

TextureReadSettings FullSizeTextureReadSettings() {
    TextureReadSettings settings = CurrentTextureReadSettings();
    settings.scaleLevel = 0;
    settings.compressToDds = false;
    return settings;
}

TextureSettingsScope::TextureSettingsScope(const TextureReadSettings& settings)
    : settings_(settings), outer_(t_scope) {
    // Clamped like the setter: a level of 5 is held as 2.
    settings_.scaleLevel = std::clamp(settings_.scaleLevel, 0, 2);
    t_scope = &settings_;
}

TextureSettingsScope::~TextureSettingsScope() {
    t_scope = outer_;
}

}  // namespace Zel
