/*
 * Windows are created either bare or over a host X11 window, published into the handle table, and
 * found again by handle through Find, which DestroyWindow, IsWindow and GetClientRect all go
 * through. Each window keeps a row-major frame buffer of width × height words, refilled black by
 * SetClientSize whenever the size changes. FollowNativeSize is meant to run before a present
 * writes the buffer, and NotePresent after, so the surface receives a buffer that matches the
 * current size. SavePng converts the buffer to RGB bytes and writes it as PNG through
 * stb_image_write's callback.
 */
#include "Platform/Win32/Win32Window.h"

#include <cstdio>

// The image writer is compiled into this layer only, with internal linkage, so that another layer
// may carry its own copy without clashing symbols.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "Platform/Win32/PathResolver.h"
#include "Platform/Win32/X11Surface.h"

namespace {

constexpr UINT kMaxSide = 16384;
constexpr DWORD kBlack = 0xFF000000u;

// Both Create paths and SetClientSize check sizes here, so the buffer never exceeds 16384 × 16384
// words.
bool ValidSize(UINT w, UINT h) {
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide;
}

// Write errors are not reported from here; SavePng finds them afterwards through ferror on the
// same stream.
void WriteToFile(void* context, void* data, int size) {
    auto* file = static_cast<std::FILE*>(context);
    std::fwrite(data, 1, static_cast<std::size_t>(size), file);
}

}  // namespace

HWND Win32Window::Create(UINT clientWidth, UINT clientHeight) {
    if (!ValidSize(clientWidth, clientHeight))
        return nullptr;
    return Win32Handle::Publish(std::make_shared<Win32Window>(clientWidth, clientHeight));
}

HWND Win32Window::CreateOnX11(const char* display, std::uint32_t window, std::string* error) {
    // The surface is opened first so the window can take its size. On any early return the
    // unique_ptr destroys the surface, which closes its connection.
    std::unique_ptr<X11Surface> native = X11Surface::Open(display, window, error);
    if (!native)
        return nullptr;
    if (!ValidSize(native->Width(), native->Height())) {
        if (error)
            *error = "the window's size is outside 1 to 16384 pixels a side";
        return nullptr;
    }
    auto made = std::make_shared<Win32Window>(native->Width(), native->Height());
    made->native_ = std::move(native);
    return Win32Handle::Publish(std::move(made));
}

std::shared_ptr<Win32Window> Win32Window::Find(HWND window) {
    return Win32Handle::Get<Win32Window>(window);
}

Win32Window::Win32Window(UINT clientWidth, UINT clientHeight)
    : width_(clientWidth),
      height_(clientHeight),
      frame_(static_cast<std::size_t>(clientWidth) * clientHeight, kBlack) {}

Win32Window::~Win32Window() = default;

bool Win32Window::NotePresent() {
    ++presents_;
    if (!native_)
        return true;
    // Every false from Put leaves the surface marked gone, so each later present also fails and
    // copies the same reason again.
    if (!native_->Put(frame_.data(), width_, height_)) {
        nativeError_ = native_->Error();
        return false;
    }
    return true;
}

void Win32Window::FollowNativeSize() {
    // Poll fails once the surface is gone, and the window then keeps its last size. Resizing only
    // on a real change avoids blanking the buffer every frame; a native size outside the limits
    // leaves the client size as it was.
    if (!native_ || !native_->Poll())
        return;
    if (native_->Width() != width_ || native_->Height() != height_)
        SetClientSize(native_->Width(), native_->Height());
}

bool Win32Window::NativeUsesSharedMemory() const {
    return native_ && native_->UsesSharedMemory();
}

bool Win32Window::SetClientSize(UINT clientWidth, UINT clientHeight) {
    if (!ValidSize(clientWidth, clientHeight))
        return false;
    width_ = clientWidth;
    height_ = clientHeight;
    // assign overwrites every word, so the old picture is lost even when the new size equals the
    // old one.
    frame_.assign(static_cast<std::size_t>(clientWidth) * clientHeight, kBlack);
    return true;
}

DWORD Win32Window::Pixel(UINT x, UINT y) const {
    if (x >= width_ || y >= height_)
        return 0;
    // For example, on a 4 × 3 window, (1, 2) is word 2 × 4 + 1 = 9.
    return frame_[static_cast<std::size_t>(y) * width_ + x];
}

bool Win32Window::SavePng(LPCSTR path) const {
    if (!path)
        return false;
    // The alpha byte is dropped: bits 23–16, 15–8 and 7–0 become R, G and B, so 0xFF336699 yields
    // 0x33, 0x66, 0x99.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width_) * height_ * 3);
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<unsigned char>(frame_[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(frame_[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(frame_[i]);
    }
    std::FILE* file = std::fopen(Win32Path::Resolve(path).c_str(), "wb");
    if (!file)
        return false;
    // The stride is width × 3, so rows are tightly packed.
    int ok = stbi_write_png_to_func(&WriteToFile, file, static_cast<int>(width_),
                                    static_cast<int>(height_), 3, rgb.data(),
                                    static_cast<int>(width_ * 3));
    // Success needs stb's nonzero result, no stream error, and an fclose that flushes without
    // failing.
    bool written = ok != 0 && std::ferror(file) == 0;
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

BOOL DestroyWindow(HWND window) {
    // Checking with Find first keeps handles of other object kinds from being closed here.
    if (!Win32Window::Find(window))
        return FALSE;
    return Win32Handle::Close(window) ? TRUE : FALSE;
}

BOOL IsWindow(HWND window) {
    return Win32Window::Find(window) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    auto w = Win32Window::Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, static_cast<LONG>(w->ClientWidth()), static_cast<LONG>(w->ClientHeight())};
    return TRUE;
}
