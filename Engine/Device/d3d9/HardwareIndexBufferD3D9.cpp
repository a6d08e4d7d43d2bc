/*
 * Builds the Direct3D 9 index buffer for HardwareIndexBufferD3D9.
 */
#include "Device/d3d9/HardwareIndexBufferD3D9.h"

namespace Zel {

HardwareIndexBufferD3D9::HardwareIndexBufferD3D9(HardwareBufferManager* manager,
                                                 std::uint32_t indexCount, std::uint32_t indexKind,
                                                 std::uint32_t usage, bool systemMemory,
                                                 bool useShadow, std::uint32_t poolPreference,
                                                 RenderDevice* device)
    : HardwareBufferD3D9(manager, indexCount, indexKind, usage, systemMemory, useShadow,
                         poolPreference, device) {
    // Runs after the base constructor has chosen the pool code; a failed creation leaves the
    // buffer null and is logged.
    CreateBuffer();
}

}  // namespace Zel
