#include "Core/TextureScale.h"

#include <algorithm>
#include <atomic>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"

namespace Zel {
namespace {
std::atomic<int> g_level{0};
std::atomic<std::uint32_t> g_levelChoices{0};
}  // namespace

void SetTextureScaleLevel(int level) {
    g_level.store(std::clamp(level, 0, 2), std::memory_order_relaxed);
}

int GetTextureScaleLevel() {
    return g_level.load(std::memory_order_relaxed);
}

void ChooseTextureScaleLevel(int level) {
    SetTextureScaleLevel(level);
    g_levelChoices.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t GetTextureScaleChoiceCount() {
    return g_levelChoices.load(std::memory_order_relaxed);
}

SavedTextureSettings::SavedTextureSettings()
    : level_(GetTextureScaleLevel()), levelChoices_(GetTextureScaleChoiceCount()) {
    if (const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager)) {
        compression_ = config->GetValue(GlobalConfigManager::kCompressToDdsSwitch);
        compressionChoices_ =
            config->GetHostChoiceCount(GlobalConfigManager::kCompressToDdsSwitch);
    }
}

void SavedTextureSettings::Restore() const {
    if (GetTextureScaleChoiceCount() == levelChoices_)
        SetTextureScaleLevel(level_);
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config &&
        config->GetHostChoiceCount(GlobalConfigManager::kCompressToDdsSwitch) == compressionChoices_)
        config->SetValue(GlobalConfigManager::kCompressToDdsSwitch, compression_);
}

}  // namespace Zel
