/*
 * Turns the root's children into a list of windows, bottom to top as the server gives them, each
 * with its outer rectangle, picture, shape region and damage object. Each refresh builds the list
 * anew: pictures and shapes are made again, while the damage object moves over from the old entry
 * so that its reports go on. Naming a window's pixmap works only while the window is redirected,
 * so redirection has to come before a refresh. Server objects are freed through release().
 */
#include "platform/linux/x11/capture/window_stack.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xcb_renderutil.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace quillane::x11 {

namespace {

// The requests for every window are sent before the first reply is read, so the wait is about one
// round trip and not three per window.
struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_shape_query_extents_cookie_t shape;
};

}  // namespace

// The formats belong to the library's cache for this connection, so they are not freed here.
WindowStack::WindowStack(const Connection& connection)
    : connection_(connection), formats_(xcb_render_util_query_formats(connection.get())) {}

WindowStack::~WindowStack() {
    for (auto& window : windows_) release(window);
    xcb_flush(connection_.get());
}

// Ids are reset once freed, so releasing an entry twice does no harm.
void WindowStack::release(StackedWindow& window) {
    xcb_connection_t* c = connection_.get();
    if (window.picture != XCB_NONE) xcb_render_free_picture(c, window.picture);
    if (window.shape != XCB_NONE) xcb_xfixes_destroy_region(c, window.shape);
    if (window.damage != XCB_NONE) xcb_damage_destroy(c, window.damage);
    window.picture = XCB_NONE;
    window.shape = XCB_NONE;
    window.damage = XCB_NONE;
}

void WindowStack::refresh(const std::set<xcb_window_t>& ignored) {
    xcb_connection_t* c = connection_.get();
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
    std::vector<xcb_window_t> children;
    // If the query fails, the list ends up empty and everything held before is released.
    if (tree) {
        const auto* ids = xcb_query_tree_children(tree.get());
        std::copy_if(ids, ids + xcb_query_tree_children_length(tree.get()), std::back_inserter(children),
                     [&](xcb_window_t id) { return !ignored.contains(id); });
    }
    std::vector<Cookies> cookies;
    for (const xcb_window_t id : children) {
        cookies.push_back({xcb_get_window_attributes(c, id), xcb_get_geometry(c, id), xcb_shape_query_extents(c, id)});
    }
    // Kept until the new list is built, then released: that also frees the old pictures and shapes
    // of windows that stay.
    std::vector<StackedWindow> previous = std::move(windows_);
    windows_.clear();
    for (std::size_t i = 0; i < children.size(); ++i) {
        // All three replies are collected before any is judged, so a skipped window leaves none
        // waiting in the connection.
        auto attributes = reply(xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
        auto geometry = reply(xcb_get_geometry_reply(c, cookies[i].geometry, nullptr));
        auto shape = reply(xcb_shape_query_extents_reply(c, cookies[i].shape, nullptr));
        // A window that went away meanwhile is simply not there.
        if (!attributes || !geometry || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        StackedWindow window;
        window.id = children[i];
        if (const auto known = std::ranges::find(previous, window.id, &StackedWindow::id); known != previous.end()) {
            // Leaves none behind in the old entry; otherwise the release below would destroy the
            // damage object still in use.
            window.damage = std::exchange(known->damage, XCB_NONE);
        }
        describe(window, *attributes, *geometry);
        if (window.viewable && shape && shape->bounding_shaped) {
            // A copy of the shape as it is now; a later change shows only after another refresh.
            // Windows without a shape keep none and count as full rectangles.
            window.shape = xcb_generate_id(c);
            xcb_xfixes_create_region_from_window(c, window.shape, window.id, XCB_SHAPE_SK_BOUNDING);
        }
        // Only for a window not seen before: its damage object and the choice of shape events last
        // from one refresh to the next.
        if (window.damage == XCB_NONE) {
            window.damage = xcb_generate_id(c);
            xcb_damage_create(c, window.damage, window.id, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
            xcb_shape_select_input(c, window.id, 1);
        }
        windows_.push_back(window);
    }
    // Whatever was not carried over belongs to windows that are gone.
    for (auto& window : previous) release(window);
    xcb_flush(c);
}

void WindowStack::describe(StackedWindow& window, const xcb_get_window_attributes_reply_t& attributes,
                           const xcb_get_geometry_reply_t& geometry) {
    window.border = geometry.border_width;
    window.x = geometry.x;
    window.y = geometry.y;
    // The server gives the size without the border but the position of the outer corner: 100 wide
    // with a border of 2 makes 104.
    window.width = geometry.width + 2 * geometry.border_width;
    window.height = geometry.height + 2 * geometry.border_width;
    window.viewable = attributes.map_state == XCB_MAP_STATE_VIEWABLE;
    // An unmapped window has no pixmap to name, so it stays in the list without a picture, and
    // drawing skips it.
    if (!window.viewable) return;
    const auto* format = xcb_render_util_find_visual_format(formats_, attributes.visual);
    if (!format) return;
    // The visual's entry holds only a format id; the alpha mask is in the format list of the same
    // reply. A mask of 0 means the window is opaque.
    const auto* pictFormat = std::ranges::find_if(
        xcb_render_query_pict_formats_formats(formats_),
        xcb_render_query_pict_formats_formats(formats_) + xcb_render_query_pict_formats_formats_length(formats_),
        [&](const xcb_render_pictforminfo_t& f) { return f.id == format->format; });
    window.hasAlpha = pictFormat->direct.alpha_mask != 0;
    xcb_connection_t* c = connection_.get();
    // The window's pixels as Composite keeps them; named again at every read, since a map or
    // a resize gives the window a new pixmap.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window.id, pixmap);
    window.picture = xcb_generate_id(c);
    const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(c, window.picture, pixmap, format->format, XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
    // The picture keeps the pixmap alive.
    xcb_free_pixmap(c, pixmap);
}

}  // namespace quillane::x11
