// The demo's on-screen window (--window): an X11 window of the demo's size, made as any Linux host
// makes its own, whose id the demo hands to CreateRenderWindow so that every present shows there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ZelDemo {

class DemoWindow {
public:
    // Opens and maps a window of width × height on the display $DISPLAY names; null with the
    // reason in *why when $DISPLAY is unset or the display cannot be reached.
    static std::unique_ptr<DemoWindow> Open(int width, int height, std::string* why);
    ~DemoWindow();
    DemoWindow(const DemoWindow&) = delete;
    DemoWindow& operator=(const DemoWindow&) = delete;

    // The X window id, for ZelI::X11Window.
    std::uint32_t Id() const { return window_; }
    // Reads the window's events; true once the user has asked to close it (the window is then
    // hidden, and kept until the renderer is gone) or it has been destroyed.
    bool Closed();
    // Whether the window was destroyed under the demo rather than closed through the window
    // manager (presents after that fail, and the library says so).
    bool Destroyed() const { return destroyed_; }

    struct Connection;

private:
    DemoWindow() = default;
    std::unique_ptr<Connection> connection_;
    std::uint32_t window_ = 0;
    std::uint32_t deleteAtom_ = 0;
    bool closed_ = false;
    bool destroyed_ = false;
};

}  // namespace ZelDemo
