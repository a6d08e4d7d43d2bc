/*
 * Builds vertex buffers. The byte size goes straight to the hardware-buffer core, and on request a
 * fake vertex buffer of the same size is made as the shadow.
 */
#include "Device/HardwareVertexBuffer.h"

#include <new>

#include "Device/FakeHardwareVertexBuffer.h"

namespace Zel {

HardwareVertexBuffer::HardwareVertexBuffer(HardwareBufferManager* manager,
                                           std::uint32_t sizeInBytes, std::uint32_t usage,
                                           bool systemMemory, bool useShadow,
                                           std::uint32_t poolPreference, RenderDevice* device)
    : RenderResource(poolPreference, device),
      HardwareBuffer(sizeInBytes, usage, systemMemory, useShadow),
      manager_(manager) {
    // The shadow shares the manager, pool preference and device, and takes the core's stored
    // usage.
    if (useShadow)
        SetShadow(std::make_unique<FakeHardwareVertexBuffer>(manager, sizeInBytes, GetUsage(),
                                                             poolPreference, device));
}

}  // namespace Zel
