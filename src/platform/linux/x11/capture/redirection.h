#pragma once

#include <set>

#include "platform/linux/x11/x11_connection.h"

namespace quillane::x11 {

// Keeps the root's children redirected one by one (Composite, automatic), so that each keeps
// its own pixels while the overlays cover it; the windows left out, the overlays, are not: the
// server draws them straight to the screen instead of into a pixmap that it copies there again.
// Works on the capture's connection; undoes its redirections when it goes.
class Redirection {
public:
    explicit Redirection(const Connection& connection);
    ~Redirection();
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;

    // Redirects every child of the root but those left out, and lets go of those now left out.
    void update(const std::set<xcb_window_t>& leftOut);
    // A new child of the root, redirected unless left out.
    void created(xcb_window_t window);
    void destroyed(xcb_window_t window) { redirected_.erase(window); }
    // A window that a window manager put into a frame of its own is the frame's business.
    void reparented(xcb_window_t window, xcb_window_t parent);

private:
    void redirect(xcb_window_t window);

    const Connection& connection_;
    std::set<xcb_window_t> leftOut_;
    std::set<xcb_window_t> redirected_;
};

}  // namespace quillane::x11
