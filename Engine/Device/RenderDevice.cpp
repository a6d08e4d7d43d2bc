/*
 * Holds the device behaviour that needs no Direct3D: matching a target against the bound slots,
 * the lighting flag, and a per-device cache of debug vertex declarations taken from the hardware
 * buffer manager.
 */
#include "Device/RenderDevice.h"

#include "Core/Globals.h"
#include "Device/HardwareBufferManager.h"

namespace Zel {

bool RenderDevice::IsBoundAsTarget(const RenderTarget* target) const {
    // An empty slot would otherwise match a null target.
    if (!target)
        return false;
    for (RenderTarget* bound : colourTargets_)
        if (bound == target)
            return true;
    return depthTarget_ == target;
}

bool RenderDevice::SetLightingEnabled(bool on) {
    if (on)
        flags_ |= kLightingFlag;
    else
        flags_ &= ~kLightingFlag;
    return on;
}

VertexBufferDeclaration* RenderDevice::GetDebugVertexFormat(std::uint32_t flags) {
    const auto found = debugFormats_.find(flags);
    if (found != debugFormats_.end())
        return found->second;
    HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager);
    // Only a found declaration is cached, so a failed lookup is tried again on the next call.
    VertexBufferDeclaration* declaration = buffers ? buffers->GetVertexDeclaration(flags) : nullptr;
    if (declaration)
        debugFormats_.emplace(flags, declaration);
    return declaration;
}

}  // namespace Zel
