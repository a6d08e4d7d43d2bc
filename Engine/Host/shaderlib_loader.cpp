#include "Host/shaderlib_loader.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/TextureScale.h"
#include "Entity/Material/MaterialManager.h"

namespace Zel {

void shaderlib_loader::Reset() {
    parameter_ = MaterialLibTaskParameter{};
    itask::Reset();
}

void shaderlib_loader::SetParameter(const void* parameter) {
    if (parameter)
        parameter_ = *static_cast<const MaterialLibTaskParameter*>(parameter);
}

std::int32_t shaderlib_loader::OnTaskBegin() {
    SetResult(0);
    return 1;
}

std::int32_t shaderlib_loader::OnMainThread(std::int32_t state) {
    if (state == kBegin && !IsCancelled())
        Load();
    return itask::OnMainThread(state);
}

void shaderlib_loader::Load() {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!config || !materials || config->GetValue(kMaterialLibSwitch) != 1) {
        SetResult(13);
        return;
    }
    // The task's settings are in force for its own load only; the host's settings are left as
    // they are (a listener told meanwhile may choose new ones, which then hold).
    TextureReadSettings settings = CurrentTextureReadSettings();
    settings.scaleLevel = static_cast<int>(parameter_.textureScaleLevel);
    settings.compressToDds = parameter_.compressToDds == 1;
    const TextureSettingsScope scope(settings);
    const LoadSwitchScope loadSwitch(parameter_.loadSwitch);
    bool success = false;
    const bool loaded = materials->LoadMaterialLibAtOnce(parameter_.name, success, false, nullptr);
    if (!loaded || !success)
        SetResult(14);
}

}  // namespace Zel
