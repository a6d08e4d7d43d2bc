// A window's last frame in short, for tests that compare frames drawn under different calls.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "Platform/Win32/Win32Window.h"

namespace ZelTest {

// How many pixels of the 64 x 48 window are not black, and a sum of them all, as
// "lit N, pixels S".
inline std::string FrameSummary(const Win32Window& window) {
    std::uint64_t sum = 0, lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t p = window.Pixel(x, y) & 0x00FFFFFFu;
            sum = sum * 31 + p;
            lit += p != 0;
        }
    std::ostringstream out;
    out << "lit " << lit << ", pixels " << sum;
    return out.str();
}

}  // namespace ZelTest
