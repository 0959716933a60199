// A window of ours for the X11 tests: shows a page, optionally changes a corner of it all the
// time, asks the window manager to show it full screen, or raises itself whenever another window
// is stacked over it (as some screen lockers do), and reports clicks.
//
//   quillane_page_window <x> <y> <width> <height> <page.png> [animate] [fullscreen] [pushy]
//
// Prints "ready" once the page is on screen and "click <x> <y>" (root coordinates) for every
// button press.
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image_files.h"

namespace {

using namespace quillane;

// The page's top-left corner at the window's size; white where the page is smaller.
std::vector<std::uint8_t> pageAt(const std::string& path, int width, int height) {
    std::vector<std::uint8_t> window(std::size_t(width) * height * 4, 255);
    auto image = image_files::open(path);
    if (!image) return window;
    std::vector<std::uint8_t> page(std::size_t(image->width()) * image->height() * 4);
    if (!image->draw(page)) return window;
    for (int y = 0; y < std::min(height, image->height()); ++y) {
        std::copy_n(page.begin() + std::ptrdiff_t(y) * image->width() * 4, std::min(width, image->width()) * 4,
                    window.begin() + std::ptrdiff_t(y) * width * 4);
    }
    return window;
}

// Row strips keep each request below the server's limit.
void put(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, const std::vector<std::uint8_t>& pixels,
         int width, int top, int rows) {
    for (int y = top; y < top + rows; y += 16) {
        const int strip = std::min(16, top + rows - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, std::uint16_t(width), std::uint16_t(strip), 0,
                      std::int16_t(y), 0, 24, std::uint32_t(strip * width * 4), pixels.data() + std::size_t(y) * width * 4);
    }
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Full screen the way players of video do it: the window manager puts it over everything else.
void setFullscreen(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fullscreen);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s <x> <y> <width> <height> <page.png> [animate] [fullscreen] [pushy]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::vector<std::string> modes(argv + 6, argv + argc);
    const bool animate = std::ranges::find(modes, "animate") != modes.end();
    const bool fullscreen = std::ranges::find(modes, "fullscreen") != modes.end();
    const bool pushy = std::ranges::find(modes, "pushy") != modes.end();
    std::vector<std::uint8_t> pixels = pageAt(argv[5], width, height);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0xffffff, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, 24, window, screen->root, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    if (fullscreen) setFullscreen(c, window);
    if (pushy) {
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &events);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    bool ready = false;
    std::uint8_t shade = 0;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE) {
                put(c, window, gc, pixels, width, 0, height);
                xcb_flush(c);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                if (!ready) std::printf("ready\n");
                ready = true;
            } else if (pushy && (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY) &&
                       reinterpret_cast<xcb_map_notify_event_t*>(event)->window != window) {
                const std::uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_flush(c);
            } else if (type == XCB_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                std::printf("click %d %d\n", press->root_x, press->root_y);
            }
            std::fflush(stdout);
            std::free(event);
        }
        if (xcb_connection_has_error(c)) return 1;
        if (animate && ready) {
            // A corner that turns from black to white and back, so that the screen never rests.
            shade = std::uint8_t(shade + 15);
            const int side = std::min({32, width, height});
            for (int row = 0; row < side; ++row) std::fill_n(pixels.begin() + std::ptrdiff_t(row) * width * 4, side * 4, shade);
            put(c, window, gc, pixels, width, 0, side);
            xcb_flush(c);
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, animate ? 16 : -1);
    }
}
