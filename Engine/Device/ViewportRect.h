// A viewport as the system gives it: pixels, with y counted from the bottom edge of the target;
// and a scissor rectangle as the device holds it.
#pragma once

#include <cstdint>

namespace Zel {

// A scissor rectangle of the bound target, in pixels from its top left corner.
struct ScissorRect {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

struct ViewportRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 800;
    std::uint32_t height = 600;
};

}  // namespace Zel
