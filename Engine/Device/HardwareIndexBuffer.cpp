/*
 * Builds index buffers. The byte size is worked out from the count and kind before the
 * hardware-buffer core is built, an optional shadow is made beside it, and Destroy hands the
 * buffer back to its manager.
 */
#include "Device/HardwareIndexBuffer.h"

#include <algorithm>

#include "Device/FakeHardwareIndexBuffer.h"
#include "Device/HardwareBufferManager.h"

namespace Zel {
namespace {

std::uint32_t IndexBytes(std::uint32_t count, std::uint32_t kind) {
    // Every kind but IS_16BIT takes 4 bytes. For example, 0x80000000 32-bit indexes make
    // 0x200000000 bytes, which is clamped to 0xFFFFFFFF.
    const std::uint64_t bytes = std::uint64_t(count) * (kind != IS_16BIT ? 4 : 2);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
}

}  // namespace

HardwareIndexBuffer::HardwareIndexBuffer(HardwareBufferManager* manager, std::uint32_t indexCount,
                                         std::uint32_t indexKind, std::uint32_t usage,
                                         bool systemMemory, bool useShadow,
                                         std::uint32_t poolPreference, RenderDevice* device)
    : RenderResource(poolPreference, device),
      HardwareBuffer(IndexBytes(indexCount, indexKind), usage, systemMemory, useShadow),
      indexCount_(indexCount),
      indexKind_(indexKind),
      manager_(manager) {
    // The shadow is given the usage the core stored (GetUsage), not the raw argument, so both
    // carry the same usage.
    if (useShadow)
        SetShadow(std::make_unique<FakeHardwareIndexBuffer>(manager, indexCount, indexKind,
                                                            GetUsage(), poolPreference, device));
}

// The manager may delete this object during the call, so no member is read after it.
void HardwareIndexBuffer::Destroy() {
    if (manager_)
        manager_->DestroyIndexBuffer(this);
}

}  // namespace Zel
