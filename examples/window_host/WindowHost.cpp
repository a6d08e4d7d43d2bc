// A Linux host with an X11 window of its own, built against an installed engine with pkg-config:
//   c++ -std=c++20 WindowHost.cpp $(pkg-config --cflags --libs zelengine xcb) -o window_host
//   ./window_host --engine-data "$(pkg-config --variable=datadir zelengine)"
// It lays out the tree the renderer runs on under ./window_host_tree (the engine's data files, an
// empty resources folder and the working directory bin/), opens a 256 x 192 window on $DISPLAY
// and hands it to CreateRenderWindow. Then it draws a frame and checks that the window shows it,
// resizes the window, draws again and checks the new area, and destroys the window under the
// renderer and draws once more, which the renderer must survive (it logs why the present
// failed). With --hold it keeps the first frame on screen until the window is closed instead.
// Exits 0 when every step did what it should.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Interface/IAuxRender.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/NativeWindow.h"
#include "Interface/RenderWindowParams.h"
#include "Interface/ZelEngine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCreated = 100;
constexpr float kSky[4] = {0.2f, 0.4f, 0.8f, 1.0f};  // 0x3366CC
constexpr std::uint32_t kSkyPixel = 0x3366CC;
constexpr std::int32_t kBox[4] = {16, 16, 96, 64};
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

struct Window {
    xcb_connection_t* c = nullptr;
    xcb_window_t id = 0;

    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The pixel the server holds at (x, y), 0x00RRGGBB; ~0 when it cannot be read.
    std::uint32_t Pixel(int x, int y) {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        std::uint32_t pixel = ~0u;
        if (image && xcb_get_image_data_length(image) == 4) {
            std::memcpy(&pixel, xcb_get_image_data(image), 4);
            pixel &= 0xFFFFFFu;
        }
        std::free(image);
        return pixel;
    }
};

void DrawFrame(ZelI::IRender* render, ZelI::IAuxRender* aux) {
    render->SetClearColor(kSky);
    render->FrameBegin();
    render->Clear();
    aux->DrawRect2D(kBox, kWhite);
    render->FrameEnd();
    render->SwapBuffer();
}

bool Expect(bool ok, const char* what) {
    std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
    return ok;
}

// The window shows the sky at (x, y) and the white outline of the box on its top edge.
bool Shows(Window& window, int x, int y, const char* what) {
    const std::uint32_t sky = window.Pixel(x, y), box = window.Pixel(56, kBox[1]);
    const bool ok = Expect(sky == kSkyPixel && box == 0xFFFFFF, what);
    if (!ok)
        std::printf("  (%d, %d) holds %06X, the box's edge %06X\n", x, y, sky, box);
    return ok;
}

// Waits until the window is closed (the window manager's close button, or the window or the
// connection gone).
void Hold(Window& window) {
    xcb_intern_atom_reply_t* protocols =
        xcb_intern_atom_reply(window.c, xcb_intern_atom(window.c, 0, 12, "WM_PROTOCOLS"), nullptr);
    xcb_intern_atom_reply_t* close = xcb_intern_atom_reply(
        window.c, xcb_intern_atom(window.c, 0, 16, "WM_DELETE_WINDOW"), nullptr);
    if (protocols && close)
        xcb_change_property(window.c, XCB_PROP_MODE_REPLACE, window.id, protocols->atom,
                            XCB_ATOM_ATOM, 32, 1, &close->atom);
    xcb_flush(window.c);
    std::printf("holding the frame on screen until the window is closed\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(window.c)) {
        const std::uint8_t type = event->response_type & 0x7F;
        const bool closed =
            type == XCB_DESTROY_NOTIFY ||
            (type == XCB_CLIENT_MESSAGE && close &&
             reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == close->atom);
        std::free(event);
        if (closed)
            break;
    }
    std::free(protocols);
    std::free(close);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path engineData;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--engine-data") && i + 1 < argc)
            engineData = argv[++i];
        else if (!std::strcmp(argv[i], "--hold"))
            hold = true;
    }
    if (engineData.empty()) {
        std::fprintf(stderr, "usage: window_host --engine-data DIR [--hold]\n");
        return 2;
    }

    // The tree the renderer runs on: data/ and resources/ beside the working directory.
    const fs::path root = fs::absolute("window_host_tree");
    std::error_code failure;
    fs::remove_all(root, failure);
    fs::create_directories(root / "resources", failure);
    fs::create_directories(root / "bin", failure);
    fs::copy(engineData, root / "data", fs::copy_options::recursive, failure);
    if (failure) {
        std::fprintf(stderr, "cannot copy %s: %s\n", engineData.c_str(), failure.message().c_str());
        return 1;
    }
    fs::current_path(root / "bin");

    Window window;
    window.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(window.c)) {
        std::fprintf(stderr, "cannot connect to the X display (is DISPLAY set?)\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(window.c)).data;
    window.id = xcb_generate_id(window.c);
    const std::uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(window.c, XCB_COPY_FROM_PARENT, window.id, screen->root, 0, 0, 256, 192, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(window.c, window.id);
    window.Sync();

    ZelI::IRender* render = CreateRenderer();
    ZelI::IProxyFactory* factory = CreateIProxyFactory();
    if (!render || !factory) {
        std::fprintf(stderr, "the renderer was not created\n");
        return 1;
    }
    ZelI::RenderWindowParams params;
    params.window = ZelI::X11Window(window.id);
    params.width = 256;
    params.height = 192;
    const int created = render->CreateRenderWindow(&params);
    bool ok = Expect(created == kCreated, "CreateRenderWindow on the X11 window");
    ZelI::IAuxRender* aux = factory->GetAuxRender();
    if (ok && aux) {
        DrawFrame(render, aux);
        ok &= Shows(window, 4, 4, "the window shows the frame");
        if (hold) {
            Hold(window);
        } else {
            const std::uint32_t size[2] = {320, 240};
            xcb_configure_window(window.c, window.id,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            window.Sync();
            ok &= Expect(render->ResizeWindow(320, 240) == 1, "ResizeWindow");
            DrawFrame(render, aux);
            ok &= Shows(window, 310, 230, "the resized window shows the frame");
            xcb_destroy_window(window.c, window.id);
            window.Sync();
            DrawFrame(render, aux);
            Expect(true, "a present after the window was destroyed");
        }
    }
    delete factory;
    DeleteRenderer();
    xcb_disconnect(window.c);
    std::printf("renderer deleted\n");
    return ok ? 0 : 1;
}
