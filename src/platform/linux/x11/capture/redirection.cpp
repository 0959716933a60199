#include "platform/linux/x11/capture/redirection.h"

#include <xcb/composite.h>

namespace quillane::x11 {

Redirection::Redirection(const Connection& connection) : connection_(connection) {}

// A window gone meanwhile only makes the server answer with an error, which the capture skips.
Redirection::~Redirection() {
    for (const xcb_window_t window : redirected_) {
        xcb_composite_unredirect_window(connection_.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    xcb_flush(connection_.get());
}

void Redirection::update(const std::set<xcb_window_t>& leftOut) {
    xcb_connection_t* c = connection_.get();
    leftOut_ = leftOut;
    for (auto window = redirected_.begin(); window != redirected_.end();) {
        if (!leftOut_.contains(*window)) {
            ++window;
            continue;
        }
        xcb_composite_unredirect_window(c, *window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        window = redirected_.erase(window);
    }
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
    if (!tree) return;
    const auto* ids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (!leftOut_.contains(ids[i]) && !redirected_.contains(ids[i])) redirect(ids[i]);
    }
    xcb_flush(c);
}

// A window that was shown before it was redirected drew under the overlays, so the server
// would start its pixmap from what the overlays show: it is asked to draw itself again.
void Redirection::created(xcb_window_t window) {
    if (leftOut_.contains(window) || redirected_.contains(window)) return;
    redirect(window);
    xcb_clear_area(connection_.get(), 1, window, 0, 0, 0, 0);
}

void Redirection::reparented(xcb_window_t window, xcb_window_t parent) {
    if (parent == connection_.root()) return created(window);
    if (redirected_.erase(window)) {
        xcb_composite_unredirect_window(connection_.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
}

void Redirection::redirect(xcb_window_t window) {
    xcb_composite_redirect_window(connection_.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    redirected_.insert(window);
}

}  // namespace quillane::x11
