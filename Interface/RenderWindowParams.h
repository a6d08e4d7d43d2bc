// The host's render-window creation parameters, copied whole by IRender::CreateRenderWindow.
// Words the library does not use are kept and handed back unchanged.
#pragma once

#include <cstdint>

namespace ZelI {

struct RenderWindowParams {
    std::uint32_t reserved0 = 0;  // kept
    // The host window the device renders into: null for the library's own memory frame buffer,
    // a handle from IRender::GetWindowHandle, or an X11 window (NativeWindow.h).
    void* window = nullptr;
    std::uint32_t reserved1[2] = {};   // kept
    std::uint32_t width = 640;         // back buffer width, pixels
    std::uint32_t height = 480;        // back buffer height, pixels
    std::uint16_t colourBits = 32;     // 32 selects colour format 0, anything else format 2
    std::uint16_t depthBits = 24;      // 16 selects depth format 2
    std::uint16_t stencilBits = 8;     // with depth bits other than 16: 8 gives format 0, else 1
    std::uint16_t reserved2 = 32;      // kept
    std::uint16_t fullScreen = 0;      // 0 windowed
    std::uint16_t refreshRate = 60;    // kept; the window's refresh rate, hertz
    std::uint16_t reserved3 = 8;       // kept
    std::uint16_t secondWidth = 640;   // kept; a second view's width, pixels
    std::uint16_t secondHeight = 480;  // kept; a second view's height, pixels
    std::uint16_t reserved4[2] = {};   // kept
    std::uint8_t displayFlag = 0;      // the present waits for the vertical blank when not 0
    std::uint8_t reserved5 = 0;        // kept
    std::uint32_t multisample = 1;     // 1, 2, 4, 8, 16 or 32; anything else means 1
};

}  // namespace ZelI
