#pragma once

#include <xcb/render.h>

#include <functional>

#include "platform/linux/x11/capture/window_stack.h"
#include "platform/pixel_region.h"

namespace quillane::x11 {

// The picture of one monitor as the windows make it, drawn only where asked: per window only the
// part that shows (no window beneath one that covers it is drawn there), the backdrop only where
// no window covers the monitor.
struct Composition {
    const Connection& connection;
    // The monitor, in root pixels.
    PixelRect monitor;
    const WindowStack& stack;
    std::function<bool(xcb_window_t)> leavesOut;
    // In root pixels; none where nothing is behind the windows but black.
    xcb_render_picture_t backdrop = XCB_NONE;

    // Draws `region` (monitor pixels) of the picture into `target`, a picture of the monitor's size.
    void draw(xcb_render_picture_t target, const PixelRegion& region) const;

private:
    void drawWindow(xcb_render_picture_t target, const StackedWindow& window, const PixelRegion& part) const;
};

}  // namespace quillane::x11
