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
    // The task's settings are in force for the load; a listener told meanwhile may make the
    // host's own choice, which then holds.
    const SavedTextureSettings saved;
    config->SetValue(kCompressToDdsSwitch, static_cast<std::int32_t>(parameter_.compressToDds));
    SetTextureScaleLevel(static_cast<int>(parameter_.textureScaleLevel));
    bool success = false;
    const bool loaded = materials->LoadMaterialLibAtOnce(parameter_.name, success, false, nullptr);
    saved.Restore();
    if (!loaded || !success)
        SetResult(14);
}

}  // namespace Zel
