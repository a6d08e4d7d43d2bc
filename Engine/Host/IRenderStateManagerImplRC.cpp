#include "Host/IRenderStateManagerImplRC.h"

#include "Core/Globals.h"
#include "Device/RenderDevice.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/IRenderImpl.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {
namespace {

RenderDevice* SceneDevice() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    return system ? system->GetRenderDevice() : nullptr;
}

}  // namespace

void IRenderStateManagerImplRC::SetState(std::int32_t index, std::int32_t value) {
    RenderDevice* device = SceneDevice();
    if (!device)
        return;
    const bool on = value != 0;
    switch (index) {
        case 0:
            device->SetZEnable(on);
            break;
        case 1:
            device->SetZWriteEnable(on);
            break;
        case 2:
            device->SetAlphaTestEnable(on);
            break;
        case 3:
            device->SetAlphaBlendEnable(on);
            break;
        case 4:
            device->SetStencilEnable(on);
            break;
        case 5:
            // The host's word on its planes: a reset brings back this one, not the last block's.
            device->SetClipPlaneEnable(on);
            IRenderImpl::SwitchClipPlanes(on);
            break;
        case 6:
            device->SetColorWriteMask(on, on, on, on);
            break;
        case 7:
            device->SetScissorTestEnable(on);
            break;
        default:
            break;
    }
}

void IRenderStateManagerImplRC::SetScissorRect(std::int32_t left, std::int32_t right,
                                               std::int32_t top, std::int32_t bottom) {
    if (RenderDevice* device = SceneDevice())
        device->SetScissorRect(left, right, top, bottom);
}

}  // namespace Zel
