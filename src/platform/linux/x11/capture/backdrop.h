#pragma once

#include <xcb/render.h>

#include "platform/linux/x11/capture/repeated_tile.h"
#include "platform/linux/x11/x11_connection.h"

namespace quillane::x11 {

// What the screen shows where no window is, as a picture in root coordinates: the wallpaper
// that a setter (feh, a desktop) names in _XROOTPMAP_ID or ESETROOT_PMAP_ID, which compositors
// draw; else the root window's own background, a colour or a tile (xsetroot, a window manager).
// X11 can't be asked for that one, so the server paints it into a window of ours that takes its
// background from the root: unseen (redirected by hand), below every other window, clicks going
// through. A colour or a small tile is then kept as that block, repeated, and the window goes.
// Works on the capture's connection.
class Backdrop {
public:
    explicit Backdrop(const Connection& connection);
    ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    // The picture, made again when stale.
    xcb_render_picture_t picture();
    // The root's background may have changed: a wallpaper property, or the root's size.
    void markStale() { stale_ = true; }
    bool isWallpaperProperty(xcb_atom_t atom) const { return atom == wallpaperAtoms_[0] || atom == wallpaperAtoms_[1]; }
    // The window of ours that shows the root's background, which the capture leaves out.
    xcb_window_t window() const { return window_; }
    // Whether a window is the last one made for the root's background, even if gone again.
    bool made(xcb_window_t window) const { return window == made_; }

private:
    void release();
    xcb_render_picture_t fromWallpaper(xcb_atom_t atom);
    xcb_render_picture_t fromRootBackground();
    xcb_render_picture_t fromTile(const Tile& tile, std::uint8_t depth, xcb_render_pictformat_t format);
    bool readRows(int y, int count, int width, std::vector<std::uint32_t>& rows) const;

    const Connection& connection_;
    const xcb_atom_t wallpaperAtoms_[2];
    bool stale_ = true;
    xcb_render_picture_t picture_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t made_ = XCB_NONE;
    xcb_pixmap_t pixmap_ = XCB_NONE;
};

}  // namespace quillane::x11
