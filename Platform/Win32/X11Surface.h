// A host's own X11 window as the window layer presents into it: a connection of the library's own
// to the window's display, so the host's connection, its event loop and its error handler are left
// alone, and every failure is answered to the caller instead of ending the process. Internal to the
// Win32 layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One window. Frames go through a shared-memory segment when the server offers the MIT-SHM
// extension and attaches it, otherwise through plain image requests. Host thread only.
class X11Surface {
public:
    // Connects to the display (null: the one $DISPLAY names) and checks that the window exists and
    // takes 32-bit true-colour pixels (a depth of 24 or 32 with red, green and blue in the low
    // three bytes); null with the reason in *error otherwise.
    static std::unique_ptr<X11Surface> Open(const char* display, std::uint32_t window,
                                            std::string* error);
    ~X11Surface();
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    // The window's size in pixels as the server last gave it.
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    // Asks the server for the window's size; false once the window or the connection is gone,
    // with the reason in Error().
    bool Poll();
    // Puts width × height A8R8G8B8 words, row-major, top row first, at the window's top left and
    // waits until the server has taken them; false with the reason in Error() when it refuses.
    bool Put(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height);
    // Whether frames travel through shared memory (false until the first Put decides).
    bool UsesSharedMemory() const;
    const std::string& Error() const;

    struct State;

private:
    explicit X11Surface(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};
