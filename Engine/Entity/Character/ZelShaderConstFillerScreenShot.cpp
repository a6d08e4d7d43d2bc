/*
 * Fills shader constants for drawing actor snapshots. While the config switch is on, the ordinary
 * filler runs first. Then, for an actor's pieces, the template skin texture that the actor's sex
 * flag selects is bound by name.
 */
#include "Entity/Character/ZelShaderConstFillerScreenShot.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Device/RenderOperation.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Material/GpuProgram.h"

namespace Zel {

void ZelShaderConstFillerScreenShot::Fill(RenderOperation& op, GpuProgram& program) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (!config || config->GetValue(kFillSwitch) == 0)
        return;
    ZelShaderConstFiller::Fill(op, program);
    const auto* actor = dynamic_cast<const Actor*>(op.owner);
    const ActorTemplates* templates = Globals::Find(&Globals::GetActorTemplates);
    if (!actor || !templates)
        return;
    // A nonzero sex value selects the other template skin; when the templates hold no texture,
    // nothing is bound.
    if (TextureBase* skin = templates->GetSkinTexture(actor->GetSex() != 0))
        program.SetTextureByName(kSkinTextureName, skin);
}

}  // namespace Zel
