#pragma once

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xfixes.h>

#include <set>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include "platform/pixel_region.h"

namespace quillane::x11 {

// One top-level window as the capture sees it.
struct StackedWindow {
    // Where it is on the root window, border and all.
    PixelRect rect() const { return {x, y, width, height}; }

    xcb_window_t id = XCB_NONE;
    // The window with its border, on the root window, in pixels.
    int x = 0, y = 0, width = 0, height = 0;
    int border = 0;
    bool viewable = false;
    bool hasAlpha = false;
    // The window's own pixels (from Composite), its bounding shape when it is shaped.
    xcb_render_picture_t picture = XCB_NONE;
    xcb_xfixes_region_t shape = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
};

// The root's children, bottom to top, with a picture of each viewable one's own pixels and a
// Damage object for each, which reports every rectangle that grows what was damaged since the
// last subtraction. Works on the capture's connection, with the
// root's children redirected; read again whenever the stack may have changed.
class WindowStack {
public:
    explicit WindowStack(const Connection& connection);
    ~WindowStack();
    WindowStack(const WindowStack&) = delete;
    WindowStack& operator=(const WindowStack&) = delete;

    // Reads the tree again, leaving out the windows in `ignored`.
    void refresh(const std::set<xcb_window_t>& ignored);
    const std::vector<StackedWindow>& windows() const { return windows_; }

private:
    void release(StackedWindow& window);
    void describe(StackedWindow& window, const xcb_get_window_attributes_reply_t& attributes,
                  const xcb_get_geometry_reply_t& geometry);

    const Connection& connection_;
    const xcb_render_query_pict_formats_reply_t* formats_;
    std::vector<StackedWindow> windows_;
};

}  // namespace quillane::x11
