/*
 * Maps the host's numbered render-state switches and its scissor rectangle onto the render device
 * of the scene's render system. The device is looked up again on each call, so a missing scene,
 * system or device turns every call into nothing. The scissor test flag and rectangle are also
 * kept in file-level state. ReapplyAfterReset puts them back after a device reset, and Forget
 * clears them.
 */
#include "Host/IRenderStateManagerImplRC.h"

#include <optional>

#include "Core/Globals.h"
#include "Device/RenderDevice.h"
#include "Device/ViewportRect.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/IRenderImpl.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {
namespace {

// Walks from the scene manager to the render system to the device; any null link along the way
// gives null.
RenderDevice* SceneDevice() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    return system ? system->GetRenderDevice() : nullptr;
}

// The host's last words on the scissor test and rectangle (process-wide, as the manager is).
bool g_hostScissorTest = false;
// Empty until the host first sets a rectangle, so a reset before that restores no rectangle.
std::optional<ScissorRect> g_hostScissorRect;

}  // namespace

// Any nonzero value turns the state on, and indexes outside 0 to 7 are ignored. For example,
// SetState(7, 2) records the scissor test as on and enables it on the device.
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
            // Recorded so that ReapplyAfterReset can restore it; a value of 0 records off, which a
            // reset then leaves at the device default.
            g_hostScissorTest = on;
            device->SetScissorTestEnable(on);
            break;
        default:
            break;
    }
}

void IRenderStateManagerImplRC::SetScissorRect(std::int32_t left, std::int32_t right,
                                               std::int32_t top, std::int32_t bottom) {
    if (RenderDevice* device = SceneDevice()) {
        // Stored only when a device exists, so a call made without one leaves the remembered
        // rectangle as it was.
        g_hostScissorRect = ScissorRect{left, right, top, bottom};
        device->SetScissorRect(left, right, top, bottom);
    }
}

void IRenderStateManagerImplRC::ReapplyAfterReset() {
    RenderDevice* device = SceneDevice();
    if (!device)
        return;
    if (g_hostScissorRect)
        device->SetScissorRect(g_hostScissorRect->left, g_hostScissorRect->right,
                               g_hostScissorRect->top, g_hostScissorRect->bottom);
    // Only a remembered test that was on is enabled again; one the host turned off already matches
    // the reset default.
    if (g_hostScissorTest)
        device->SetScissorTestEnable(true);
}

void IRenderStateManagerImplRC::Forget() {
    g_hostScissorTest = false;
    g_hostScissorRect.reset();
}

}  // namespace Zel
