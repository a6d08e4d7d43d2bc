/*
 * Opens and maps an X11 window over xcb, asks the window manager to report its close button as a
 * WM_DELETE_WINDOW message, and then polls the window's events to learn whether it was closed or
 * destroyed. Connection owns the xcb connection and disconnects it when the window object goes.
 * Open is the only way to get a window; Closed is polled afterwards, and the destructor destroys
 * the window only while the server still has it.
 */
#include "demo/DemoWindow.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace ZelDemo {

struct DemoWindow::Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() { xcb_disconnect(c); }
};

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

std::unique_ptr<DemoWindow> DemoWindow::Open(int width, int height, std::string* why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why = "DISPLAY is not set";
        return nullptr;
    }
    std::unique_ptr<DemoWindow> window(new DemoWindow);
    window->connection_ = std::make_unique<Connection>();
    // Stored in the holder before the error check, so each early return still ends this connection
    // when the window object is dropped.
    xcb_connection_t* c = window->connection_->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        *why = std::string("cannot connect to the X display ") + display;
        return nullptr;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window->window_ = xcb_generate_id(c);
    // The values follow the mask's bit order, back pixel before event mask; STRUCTURE_NOTIFY
    // brings the DestroyNotify that Closed watches for.
    const std::uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window->window_, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "ZelEngine demo";
    // sizeof title - 1 leaves out the terminating NUL, so 14 bytes are sent.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->window_, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof title - 1, title);
    // The window manager's close button sends a message instead of destroying the window.
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    window->deleteAtom_ = Atom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->window_, protocols, XCB_ATOM_ATOM, 32, 1,
                        &window->deleteAtom_);
    xcb_map_window(c, window->window_);
    // Waiting for this reply flushes the requests above and lets the server answer them, so a
    // refusal shows in the check below.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) {
        *why = std::string("the X display ") + display + " refused the window";
        return nullptr;
    }
    return window;
}

DemoWindow::~DemoWindow() {
    // Skipped when the server already destroyed the window or the connection broke.
    if (connection_ && !destroyed_ && !xcb_connection_has_error(connection_->c))
        xcb_destroy_window(connection_->c, window_);
}

bool DemoWindow::Closed() {
    xcb_connection_t* c = connection_->c;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The top bit only marks events sent with SendEvent, as the window manager's close message
        // is, so it is masked off.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == deleteAtom_) {
            closed_ = true;
            // Hidden, not destroyed: the renderer may still present into it while it shuts down.
            xcb_unmap_window(c, window_);
            xcb_flush(c);
        } else if (type == XCB_DESTROY_NOTIFY &&
                   reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) {
            closed_ = destroyed_ = true;
        }
        std::free(event);
    }
    // A broken connection counts as closed and destroyed, which stops the frame loop and the
    // destroy request in the destructor.
    if (xcb_connection_has_error(c))
        closed_ = destroyed_ = true;
    return closed_;
}

}  // namespace ZelDemo
