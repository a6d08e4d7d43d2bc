// Texels of a host's texture read back through its wrapper.
#pragma once

#include <cstdint>

#include "Interface/ITexture.h"

namespace ZelTest {

// The red, green and blue of texel (0, 0) of level 0 (0xRRGGBB), read through the wrapper's lock;
// 0xFFFFFFFF when it does not lock.
inline std::uint32_t CornerRgb(ZelI::ITexture* texture) {
    std::int32_t pitch = 0;
    const auto* bits = static_cast<const std::uint8_t*>(texture->Lock(0, &pitch));
    if (!bits)
        return 0xFFFFFFFFu;
    const std::uint32_t rgb =
        std::uint32_t(bits[2]) << 16 | std::uint32_t(bits[1]) << 8 | std::uint32_t(bits[0]);
    texture->Unlock();
    return rgb;
}

}  // namespace ZelTest
