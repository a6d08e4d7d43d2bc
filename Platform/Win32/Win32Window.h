// A window stand-in: a handle with a client size and a frame buffer that presents write into.
// Tests and the demo read the frame buffer or save it as an image; a window made on a host's X11
// window also puts every presented frame on screen there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Win32/Win32Handle.h"
#include "Platform/Win32/Win32Types.h"

class X11Surface;

// One window. The frame buffer holds width × height A8R8G8B8 words, row-major, top row first;
// a new or resized window is black (0xFF000000). The handle table owns the window: it lives until
// DestroyWindow. Host thread only.
class Win32Window final : public Win32Handle::Object {
public:
    // Makes a window whose client area is width × height pixels (each at least 1 and at most
    // 16384); answers null for a size outside that range.
    static HWND Create(UINT clientWidth, UINT clientHeight);
    // Makes a window over the host's X11 window `window` on `display` (null: the display $DISPLAY
    // names), its client area the X window's size; null with the reason in *error when the
    // display cannot be reached or the window cannot take the frames.
    static HWND CreateOnX11(const char* display, std::uint32_t window, std::string* error);
    // The window behind a handle; null for a destroyed, foreign or null handle.
    static std::shared_ptr<Win32Window> Find(HWND window);

    explicit Win32Window(UINT clientWidth, UINT clientHeight);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    UINT ClientWidth() const { return width_; }
    UINT ClientHeight() const { return height_; }
    // Resizes the client area (same limits as Create; false and unchanged outside them); the
    // frame buffer becomes black.
    bool SetClientSize(UINT clientWidth, UINT clientHeight);

    // The frame buffer, ClientWidth() words per row.
    const std::vector<DWORD>& Frame() const { return frame_; }
    std::vector<DWORD>& MutableFrame() { return frame_; }
    // The A8R8G8B8 word at (x, y); 0 outside the client area.
    DWORD Pixel(UINT x, UINT y) const;

    // Presents made into this window so far (counted by whoever writes the frame).
    ULONGLONG PresentCount() const { return presents_; }
    // Counts a present whose frame is written, and puts the frame into the native window, if
    // any; false once the native window cannot take it (NativeError() says why; the frame buffer
    // holds the frame all the same).
    bool NotePresent();

    // Whether the window stands for a host's native window.
    bool HasNativeWindow() const { return native_ != nullptr; }
    // Takes the native window's current size as the client size (the frame buffer turns black
    // when it changes), before a present writes the frame buffer. No effect without one.
    void FollowNativeSize();
    // Why the native window last refused a frame; empty while it takes them.
    const std::string& NativeError() const { return nativeError_; }
    // Whether the native window receives its frames through memory shared with the display.
    bool NativeUsesSharedMemory() const;

    // Writes the frame buffer as an opaque 8-bit RGB PNG file; false when it cannot be written.
    bool SavePng(LPCSTR path) const;

private:
    UINT width_;
    UINT height_;
    std::vector<DWORD> frame_;
    ULONGLONG presents_ = 0;
    std::unique_ptr<X11Surface> native_;
    std::string nativeError_;
};

// Destroys a window made by Win32Window::Create; FALSE for any other handle.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The client rectangle (0, 0, width, height); FALSE for a handle that is not a window.
BOOL GetClientRect(HWND window, RECT* rect);
