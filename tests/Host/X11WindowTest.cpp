// A Linux host's own X11 window receiving the frames, on a virtual X server each test starts:
// the window is made as a host makes it, handed to CreateRenderWindow, and what the server then
// holds is read back and compared with the library's memory frame buffer.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Interface/IAuxRender.h"
#include "Interface/IProxyFactory.h"
#include "Interface/NativeWindow.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/XvfbServer.h"

namespace ZelTest {
namespace {

// The host's side: its own connection and a mapped window of the root's depth and visual.
class HostX11Window {
public:
    // On a connection error the constructor returns with window_ still 0, so Ok() answers false;
    // xcb_connect still hands back a connection object in that case, which the destructor's
    // xcb_disconnect accepts.
    HostX11Window(const std::string& display, std::uint16_t width, std::uint16_t height) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        // The window takes the first screen's root visual and, through XCB_COPY_FROM_PARENT, the
        // root's depth, so Pixels reads back whatever pixel layout that screen uses.
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t background = screen->black_pixel;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, &background);
        // The window is mapped and the round trip awaited before its id is handed on: the library
        // reaches it over a connection of its own, and GetImage needs a viewable window.
        xcb_map_window(connection_, window_);
        Sync();
    }
    ~HostX11Window() { xcb_disconnect(connection_); }
    HostX11Window(const HostX11Window&) = delete;
    HostX11Window& operator=(const HostX11Window&) = delete;

    bool Ok() const { return !xcb_connection_has_error(connection_) && window_ != 0; }
    std::uint32_t Id() const { return window_; }

    // This changes only the server's window; the renderer learns the new size separately through
    // ResizeWindow, which the tests call right after.
    void Resize(std::uint32_t width, std::uint32_t height) {
        const std::uint32_t size[2] = {width, height};
        xcb_configure_window(connection_, window_,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        Sync();
    }
    void Destroy() {
        xcb_destroy_window(connection_, window_);
        Sync();
    }
    // The window's pixels as the server holds them, 0x00RRGGBB, row-major; empty on failure.
    std::vector<std::uint32_t> Pixels(std::uint16_t width, std::uint16_t height) {
        // A plane mask of all ones asks for every bit plane; the reply is allocated by xcb and
        // released with std::free through the unique_ptr.
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0,
                                              width, height, ~0u),
                                nullptr),
            &std::free);
        std::vector<std::uint32_t> pixels;
        // The reply must carry exactly four bytes a pixel: for 64×48 that is 12288 bytes. Any
        // other length, or no reply, yields an empty vector, which the caller's size assertion
        // then reports.
        if (!image ||
            xcb_get_image_data_length(image.get()) != static_cast<int>(width) * height * 4)
            return pixels;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
        pixels.assign(data, data + static_cast<std::size_t>(width) * height);
        // The top byte is padding in a 24-bit Z-pixmap, not colour; the memory side is masked the
        // same way before comparing.
        for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
        return pixels;
    }

private:
    // A round trip: the server has carried out every request sent before it.
    void Sync() {
        // GetInputFocus is a request with a reply, and the server handles one connection's
        // requests in order, so its reply means all earlier requests are done; free of a null
        // reply on error is harmless.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

class X11WindowTest : public RenderWindowTest {
protected:
    void StartServer(const std::vector<std::string>& extra = {}) {
        server_ = std::make_unique<XvfbServer>(extra);
        ASSERT_GE(server_->Number(), 0) << "Xvfb did not start";
        // The host window is made with the same size Open later passes, so both sides start at
        // 64×48.
        host_ = std::make_unique<HostX11Window>(server_->Name(), kWidth, kHeight);
        ASSERT_TRUE(host_->Ok());
    }
    int Open() {
        ZelI::RenderWindowParams params;
        // The handle carries the host's window id and the server's display number; the library
        // then opens the display itself, which is why an unreachable display is logged as a failed
        // connect.
        params.window = ZelI::X11Window(host_->Id(), server_->Number());
        params.width = kWidth;
        params.height = kHeight;
        const int result = Render()->CreateRenderWindow(&params);
        G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
        return result;
    }
    // Finds the library's window object from the handle the renderer answers; the caller asserts
    // it is non-null before use.
    std::shared_ptr<Win32Window> Window() {
        return Win32Window::Find(static_cast<HWND>(Render()->GetWindowHandle()));
    }
    // A frame with more than one colour: a clear, a filled rectangle and a diagonal line.
    void DrawFrame(float red) {
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ZelI::IAuxRender* aux = factory->GetAuxRender();
        ASSERT_NE(aux, nullptr);
        const float clear[4] = {red, 0.25f, 0.5f, 1.0f};
        const float white[4] = {1, 1, 1, 1}, yellow[4] = {1, 1, 0, 1};
        Render()->SetClearColor(clear);
        Render()->FrameBegin();
        Render()->Clear();
        // The line runs from the bottom-left to the top-right corner of the starting 64×48 frame.
        const std::int32_t rect[4] = {4, 4, 30, 20}, line[4] = {0, 47, 63, 0};
        aux->DrawRect2D(rect, white);
        aux->DrawLine2D(line, yellow);
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    // The server's pixels equal the memory frame buffer's, which holds more than the clear.
    void ExpectServerHoldsTheFrame(std::uint16_t width, std::uint16_t height) {
        // Both sizes are checked first so the loop below indexes the server's pixels and the
        // memory frame with the same width.
        std::shared_ptr<Win32Window> window = Window();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->ClientWidth(), width);
        ASSERT_EQ(window->ClientHeight(), height);
        const std::vector<std::uint32_t> shown = host_->Pixels(width, height);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(width) * height);
        // Colours come from the memory side: clear, white and yellow make at least three, so a
        // frame that holds only the clear cannot pass even if both sides agree.
        std::set<std::uint32_t> colours;
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t memory = window->Pixel(x, y) & 0xFFFFFFu;
                colours.insert(memory);
                // Every mismatch is counted but only the first five are reported: with 100
                // mismatches five failures are logged and differing ends at 100, failing the check
                // below.
                if (shown[static_cast<std::size_t>(y) * width + x] != memory && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": server " << std::hex
                                  << shown[static_cast<std::size_t>(y) * width + x] << ", memory "
                                  << memory;
            }
        EXPECT_EQ(differing, 0u);
        EXPECT_GE(colours.size(), 3u);
    }

    static constexpr std::uint16_t kWidth = 64;
    static constexpr std::uint16_t kHeight = 48;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<HostX11Window> host_;
};

// With the shared-memory extension and without it: the frame reaches the window either way.
struct PutPath {
    const char* name;
    // Xvfb's "-extension MIT-SHM" turns that extension off, so the renderer must fall back to a
    // plain image put.
    std::vector<std::string> serverArguments;
    // What NativeUsesSharedMemory is expected to answer for that server.
    bool sharedMemory;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const PutPath& path, std::ostream* out) {
    *out << path.name;
}

class X11WindowPutTest : public X11WindowTest, public ::testing::WithParamInterface<PutPath> {};

// Two frames with different clears are checked, so a window still showing the first frame fails
// the second comparison.
TEST_P(X11WindowPutTest, APresentedFrameIsWhatTheHostsWindowHolds) {
    StartServer(GetParam().serverArguments);
    ASSERT_EQ(Open(), 100);
    DrawFrame(0.0f);
    ASSERT_EQ(Window()->PresentCount(), 1u);
    EXPECT_EQ(Window()->NativeUsesSharedMemory(), GetParam().sharedMemory);
    ExpectServerHoldsTheFrame(kWidth, kHeight);
    DrawFrame(1.0f);
    ExpectServerHoldsTheFrame(kWidth, kHeight);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos);
}

// Test names take the parameter's name field, giving SharedMemory and PlainImage.
INSTANTIATE_TEST_SUITE_P(Paths, X11WindowPutTest,
                         ::testing::Values(PutPath{"SharedMemory", {}, true},
                                           PutPath{"PlainImage", {"-extension", "MIT-SHM"}, false}),
                         [](const ::testing::TestParamInfo<PutPath>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(X11WindowTest, AResizedWindowGetsFramesOfItsNewSize) {
    StartServer();
    ASSERT_EQ(Open(), 100);
    DrawFrame(0.0f);
    // The server's window is resized before the renderer is told, so the next present meets a
    // window already of the new size.
    host_->Resize(96, 72);
    EXPECT_EQ(Render()->ResizeWindow(96, 72), 1);
    DrawFrame(0.0f);
    ExpectServerHoldsTheFrame(96, 72);
    // Smaller than at the start, too.
    host_->Resize(40, 30);
    EXPECT_EQ(Render()->ResizeWindow(40, 30), 1);
    DrawFrame(1.0f);
    ExpectServerHoldsTheFrame(40, 30);
}

// Two frames follow the destroy, and the reason must appear exactly once: the search from first +
// 1 finds no repeat.
TEST_F(X11WindowTest, AWindowClosedUnderTheRendererFailsThePresentWithALoggedReason) {
    StartServer();
    ASSERT_EQ(Open(), 100);
    DrawFrame(0.0f);
    host_->Destroy();
    DrawFrame(1.0f);
    DrawFrame(0.5f);
    const std::string log = Log();
    const std::string reason = "The host's window no longer receives frames: the window is gone";
    const std::size_t first = log.find(reason);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(reason, first + 1), std::string::npos) << "said once";
    // The memory frame buffer still takes the frames; the renderer goes as usual.
    EXPECT_EQ(Window()->PresentCount(), 3u);
    // Pixel (60, 40) lies outside the rectangle and off the diagonal, so it holds the last clear:
    // red 0.5 × 255 = 127.5, stored as 0x7F.
    EXPECT_EQ(Window()->Pixel(60, 40) & 0xFF0000u, 0x7F0000u);
}

TEST_F(X11WindowTest, AWindowThatCannotBeReachedIsRefused) {
    StartServer();
    struct Case {
        const char* what;
        void* window;
        const char* logged;
    };
    // The window id is expected not to exist on the fresh server, and no server runs on display
    // 65000.
    const Case cases[] = {
        {"no such window", ZelI::X11Window(0x1FFFFFu, server_->Number()),
         "the display has no window"},
        {"no such display", ZelI::X11Window(host_->Id(), 65000), "cannot connect to the X display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::RenderWindowParams params;
        params.window = c.window;
        // Each refused case must also leave the renderer without a window handle.
        EXPECT_EQ(Render()->CreateRenderWindow(&params), -101);
        EXPECT_EQ(Render()->GetWindowHandle(), nullptr);
        EXPECT_NE(Log().find(c.logged), std::string::npos);
    }
}

// The encoding a host hands in: window id and display number come back as given, and no address
// or stand-in handle is taken for an X11 window.
TEST(X11WindowHandleTest, TheEncodingKeepsWindowAndDisplayAndIsNeverAnAddress) {
    struct Case {
        std::uint32_t window;
        int display;
    };
    // Display -1 and 65534 round-trip, as does window id 0x1FFFFFFF; the checks below show 65535
    // and -2 are refused with nullptr.
    for (const Case c : {Case{0x200001u, -1}, Case{0x1FFFFFFFu, 0}, Case{1u, 65534}}) {
        void* handle = ZelI::X11Window(c.window, c.display);
        EXPECT_TRUE(ZelI::IsX11Window(handle));
        EXPECT_EQ(ZelI::X11WindowId(handle), c.window);
        EXPECT_EQ(ZelI::X11DisplayNumber(handle), c.display);
    }
    EXPECT_EQ(ZelI::X11Window(5u, 65535), nullptr);
    EXPECT_EQ(ZelI::X11Window(5u, -2), nullptr);
    int local = 0;
    auto heap = std::make_unique<int>(0);
    HWND standIn = Win32Window::Create(4, 4);
    // A stack address, a heap address, a window handle from Win32Window::Create and null must none
    // of them be taken for an encoded X11 window.
    for (const void* notX11 :
         {static_cast<const void*>(&local), static_cast<const void*>(heap.get()),
          static_cast<const void*>(standIn), static_cast<const void*>(nullptr)})
        EXPECT_FALSE(ZelI::IsX11Window(notX11));
    DestroyWindow(standIn);
}

}  // namespace
}  // namespace ZelTest
