/*
 * Open connects to the display through xcb, reads the window's geometry and attributes, and
 * rejects any window whose pixels are not 32-bit words laid out like the frame buffer. It then
 * creates a GC, storing everything in a State owned by the surface. Put sends each frame either
 * through an MIT-SHM segment, which EnsureSegment settles on the first put, or as PutImage
 * requests split into bands, and it checks every request before returning. Any failure goes
 * through State::Fail, which records the reason and sets gone; after that, Poll and Put answer
 * false without contacting the server.
 */
#include "Platform/Win32/X11Surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// The core protocol's error codes that mean the window is no longer there.
constexpr std::uint8_t kBadWindow = 3;
// ErrorText turns these two codes into a plain message; any other code is reported by its number.
constexpr std::uint8_t kBadDrawable = 9;
// A PutImage request's fixed part, bytes.
constexpr std::size_t kPutImageHeader = 24;

// xcb hands back replies and errors allocated with malloc and owned by the caller; Reply releases
// them with free.
template <class T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

std::string ErrorText(const xcb_generic_error_t& e) {
    if (e.error_code == kBadWindow || e.error_code == kBadDrawable)
        return "the window is gone";
    return "the X server refused the request (error " + std::to_string(e.error_code) + ")";
}

// The visual's pixels are the A8R8G8B8 words the frame buffer holds, less the alpha byte.
bool TrueColour(const xcb_setup_t* setup, xcb_visualid_t visual) {
    // Every screen, depth and visual is searched, and the first visual with a matching id decides.
    // The masks must place red, green and blue in the low three bytes, so frame words go to the
    // server without conversion.
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth))
            for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                            v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                           v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u &&
                           v.data->blue_mask == 0xFFu;
    return false;
}

// The first pixmap format for the window's depth decides. It must use 32 bits per pixel, so that
// one frame word is one server pixel; an unlisted depth is rejected.
bool ThirtyTwoBitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth)
            return f.data->bits_per_pixel == 32;
    return false;
}

}  // namespace

struct X11Surface::State {
    xcb_connection_t* connection = nullptr;
    std::uint32_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 24;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string error;
    // Set only by Fail, and never cleared.
    bool gone = false;

    // Shared memory: undecided until the first put; then used, or refused for good.
    enum class Shm { Untried, Used, Refused } shm = Shm::Untried;
    xcb_shm_seg_t segment = 0;
    void* memory = nullptr;
    std::size_t capacity = 0;  // bytes

    // The segment is dropped first because detaching it needs the still-open connection.
    ~State() {
        DropSegment();
        if (connection) {
            if (gc)
                xcb_free_gc(connection, gc);
            xcb_disconnect(connection);
        }
    }

    // The server's attachment is released before the local mapping. Zeroing capacity makes the
    // next EnsureSegment allocate a new segment.
    void DropSegment() {
        if (!memory)
            return;
        if (connection)
            xcb_shm_detach(connection, segment);
        shmdt(memory);
        memory = nullptr;
        capacity = 0;
    }

    // Returns false so that callers can write return Fail(...).
    bool Fail(std::string why) {
        error = std::move(why);
        gone = true;
        return false;
    }

    // Waiting for the request's outcome makes it synchronous. A broken connection is checked
    // separately from an error reply.
    bool Check(xcb_void_cookie_t cookie) {
        Reply<xcb_generic_error_t> e(xcb_request_check(connection, cookie));
        if (e)
            return Fail(ErrorText(*e));
        if (xcb_connection_has_error(connection))
            return Fail("the connection to the X server is lost");
        return true;
    }

    // A segment of at least `bytes`, attached by the server; false when the server cannot share
    // memory with this process (a remote display, a refused attach), which is asked once.
    bool EnsureSegment(std::size_t bytes) {
        if (shm == Shm::Refused)
            return false;
        // Only the first call asks for the extension; once Used, the query is skipped.
        if (shm == Shm::Untried) {
            const xcb_query_extension_reply_t* ext =
                xcb_get_extension_data(connection, &xcb_shm_id);
            Reply<xcb_shm_query_version_reply_t> version(
                ext && ext->present ? xcb_shm_query_version_reply(
                                          connection, xcb_shm_query_version(connection), nullptr)
                                    : nullptr);
            if (!version) {
                shm = Shm::Refused;
                return false;
            }
        }
        // A large enough segment is reused: after 800 × 600 (1,920,000 bytes), a 640 × 480 frame
        // (1,228,800) fits, while a larger frame drops the segment and allocates anew.
        if (memory && capacity >= bytes)
            return true;
        DropSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            shm = Shm::Refused;
            return false;
        }
        void* at = shmat(id, nullptr, 0);
        // shmat signals failure with (void*)-1. The id is removed so the segment does not outlive
        // the process.
        if (at == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            shm = Shm::Refused;
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(connection);
        Reply<xcb_generic_error_t> refused(xcb_request_check(
            connection,
            xcb_shm_attach_checked(connection, seg, static_cast<std::uint32_t>(id), 0)));
        // Both sides hold it now (or the server never will): it goes with the last detach.
        shmctl(id, IPC_RMID, nullptr);
        // Because IPC_RMID is already issued, detaching the local mapping frees the segment.
        if (refused || xcb_connection_has_error(connection)) {
            shmdt(at);
            shm = Shm::Refused;
            return false;
        }
        memory = at;
        capacity = bytes;
        segment = seg;
        shm = Shm::Used;
        return true;
    }

    // The copy size equals the size EnsureSegment was asked for in Put, so it stays within
    // capacity.
    bool PutShared(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
        std::memcpy(memory, pixels, static_cast<std::size_t>(w) * h * 4);
        // Checked, so the next frame does not overwrite the segment while the server reads it.
        return Check(xcb_shm_put_image_checked(
            connection, window, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
            0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, depth,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0));
    }

    // Bands of rows, each within the server's largest request.
    bool PutPlain(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
        // The maximum request length is in 4-byte units. With 65535 units (262,140 bytes) and
        // width 640 (2,560 bytes a row), a band is (262,140 − 24) / 2,560 = 102 rows, so 480 rows
        // go as 102, 102, 102, 102 and 72. A band is at least one row.
        const std::size_t maxBytes =
            static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4;
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
        const std::size_t rowsPerBand =
            std::max<std::size_t>(1, (maxBytes - kPutImageHeader) / rowBytes);
        // All bands are sent before any is checked, so the waits overlap. Every cookie is checked
        // even after a failure, and the reason kept is the last failing band's.
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint32_t y = 0; y < h;) {
            const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(rowsPerBand, h - y));
            cookies.push_back(xcb_put_image_checked(
                connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(w),
                static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                static_cast<std::uint32_t>(rows * rowBytes),
                reinterpret_cast<const std::uint8_t*>(pixels + static_cast<std::size_t>(y) * w)));
            y += rows;
        }
        bool ok = true;
        for (xcb_void_cookie_t cookie : cookies) ok = Check(cookie) && ok;
        return ok;
    }
};

// Only Open constructs surfaces, and only after the window has passed its checks.
X11Surface::X11Surface(std::unique_ptr<State> state) : s_(std::move(state)) {}
X11Surface::~X11Surface() = default;

std::unique_ptr<X11Surface> X11Surface::Open(const char* display, std::uint32_t window,
                                             std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<X11Surface> {
        if (error)
            *error = why;
        return nullptr;
    };
    auto s = std::make_unique<State>();
    // xcb_connect reports failure through the connection's error state. The message names the
    // display given, then $DISPLAY, then a note that it is unset.
    s->connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(s->connection))
        return fail(std::string("cannot connect to the X display ") +
                    (display                  ? display
                     : std::getenv("DISPLAY") ? std::getenv("DISPLAY")
                                              : "($DISPLAY is not set)"));
    xcb_connection_t* c = s->connection;
    s->window = window;
    const xcb_setup_t* setup = xcb_get_setup(c);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // A missing reply means the id names no usable window.
    if (!geometry || !attributes)
        return fail("the display has no window " + std::to_string(window));
    if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return fail("the window is input-only");
    // The server must read each pixel's bytes least significant first; this is the byte layout the
    // frame words are sent in.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        !ThirtyTwoBitsPerPixel(setup, geometry->depth) || !TrueColour(setup, attributes->visual))
        return fail("the window's visual is not 32-bit true colour (depth " +
                    std::to_string(geometry->depth) + ")");
    s->depth = geometry->depth;
    s->width = geometry->width;
    s->height = geometry->height;
    s->gc = xcb_generate_id(c);
    // The GC is created with default values and checked at once, so a failure surfaces from Open.
    if (!s->Check(xcb_create_gc_checked(c, s->gc, window, 0, nullptr)))
        return fail(s->error);
    return std::unique_ptr<X11Surface>(new X11Surface(std::move(s)));
}

std::uint32_t X11Surface::Width() const {
    return s_->width;
}

std::uint32_t X11Surface::Height() const {
    return s_->height;
}

bool X11Surface::Poll() {
    if (s_->gone)
        return false;
    // Asked rather than followed through events, so that a size the host set just before the
    // present is the one the frame gets.
    xcb_generic_error_t* raw = nullptr;
    // Passing an error slot brings an X error back here rather than into the event queue. No reply
    // and no error means the connection is lost.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(s_->connection, xcb_get_geometry(s_->connection, s_->window), &raw));
    Reply<xcb_generic_error_t> error(raw);
    if (error)
        return s_->Fail(ErrorText(*error));
    if (!geometry)
        return s_->Fail("the connection to the X server is lost");
    s_->width = geometry->width;
    s_->height = geometry->height;
    return true;
}

bool X11Surface::Put(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) {
    if (s_->gone)
        return false;
    // Sizes are capped at 0xFFFF because the requests carry 16-bit widths and heights. A rejected
    // frame also marks the surface gone.
    if (!pixels || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return s_->Fail("no frame of " + std::to_string(width) + " x " + std::to_string(height));
    if (s_->EnsureSegment(static_cast<std::size_t>(width) * height * 4))
        return s_->PutShared(pixels, width, height);
    if (s_->gone)
        return false;
    return s_->PutPlain(pixels, width, height);
}

bool X11Surface::UsesSharedMemory() const {
    // Untried until the first Put, and Used only after the server has attached a segment.
    return s_->shm == State::Shm::Used;
}

const std::string& X11Surface::Error() const {
    return s_->error;
}
