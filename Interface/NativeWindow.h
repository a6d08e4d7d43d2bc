// A Linux host's own X11 window as IRender::CreateRenderWindow takes it, through
// RenderWindowParams::window, where a Windows host passes its HWND.
//
//     ZelI::RenderWindowParams params;
//     params.window = ZelI::X11Window(static_cast<std::uint32_t>(xWindow));  // $DISPLAY's server
//     params.width = windowWidth;
//     params.height = windowHeight;
//     render->CreateRenderWindow(&params);
//
// The value is an encoding, never an address: the library reads it and does not look through
// it, so the host keeps nothing alive for it. The library opens a connection of its own to the
// display, puts every presented frame into the window (through shared memory where the server
// offers it) and follows the window's size at each present; IRender::ResizeWindow then sizes the
// frames to match. The window must be an input-output window of depth 24 or 32 with a true-colour
// visual. Once the window is destroyed a present fails and the library logs why; it never ends
// the process. Null, or a handle from IRender::GetWindowHandle, keeps the library's own memory
// frame buffer.
#pragma once

#include <cstdint>

namespace ZelI {

// The top bit marks an X11 window: no user-space address has it. Bits 32 to 47 hold the local
// display number plus one (0 for the display $DISPLAY names), the low 32 bits the window id.
inline constexpr std::uint64_t kX11WindowTag = std::uint64_t{1} << 63;

// The window `window` (an Xlib Window or xcb_window_t) on the local display `:displayNumber`,
// or, for a displayNumber of -1, on the display $DISPLAY names. A display number outside -1 to
// 65534 gives null (no native window).
inline void* X11Window(std::uint32_t window, int displayNumber = -1) {
    if (displayNumber < -1 || displayNumber > 65534)
        return nullptr;
    const std::uint64_t display = static_cast<std::uint64_t>(displayNumber + 1) << 32;
    return reinterpret_cast<void*>(kX11WindowTag | display | window);
}

// Whether a RenderWindowParams::window value is an X11 window made by X11Window().
inline bool IsX11Window(const void* handle) {
    const auto bits = reinterpret_cast<std::uintptr_t>(handle);
    return (bits & kX11WindowTag) != 0 && (bits & 0x7FFF000000000000ull) == 0;
}

// The X window id of such a value.
inline std::uint32_t X11WindowId(const void* handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// The local display number of such a value; -1 for the display $DISPLAY names.
inline int X11DisplayNumber(const void* handle) {
    return static_cast<int>((reinterpret_cast<std::uintptr_t>(handle) >> 32) & 0xFFFF) - 1;
}

}  // namespace ZelI
