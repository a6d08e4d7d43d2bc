/*
 * Carries a render resource through device loss and reset: each notification runs the class's own
 * hook, then flags the contents for refill, and a reset also records the scene's frame id.
 */
#include "Device/RenderResource.h"

#include "Core/Globals.h"

namespace Zel {

bool RenderResource::OnDeviceLost() {
    const bool released = ReleaseDeviceObjects();
    MarkRefill();
    return released;
}

std::uint32_t RenderResource::OnDeviceReset() {
    RecreateDeviceObjects();
    MarkRefill();
    return StampReset();
}

std::uint32_t RenderResource::StampReset() {
    Globals* globals = Globals::GetExisting();
    // Without a Globals instance the stamp is 0, the same value a resource has before any reset.
    resetStamp_ = globals ? globals->GetFrameId() : 0;
    return resetStamp_;
}

}  // namespace Zel
