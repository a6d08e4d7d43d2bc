// Floats a host passes where the library keeps integers (levels, depths, counts): the cast of a
// float no integer of the type holds (NaN, infinities, 1e30) is undefined, so each such
// conversion goes through here and refuses what it cannot hold. Frame steps too, which the
// library adds up.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace Zel {

// The value truncated toward zero; none for NaN and for values whose integer part no 32-bit
// signed integer holds.
inline std::optional<std::int32_t> TruncateToInt32(float value) {
    // 2^31 is exact in a float; every float below it in magnitude truncates into range.
    if (!(std::fabs(value) < 2147483648.0f))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A frame step as the library counts it: NaN, the infinities and negative steps count as 0, so
// that one bad step leaves the times it would advance as they were.
inline float ElapsedStep(float step) {
    return std::isfinite(step) && step > 0.0f ? step : 0.0f;
}

}  // namespace Zel
