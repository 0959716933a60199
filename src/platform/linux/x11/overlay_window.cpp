#include "platform/linux/x11/overlay_window.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <vector>

#include "platform/linux/x11/x11_window_server.h"

namespace quillane::x11 {

namespace {

// A 24-bit TrueColor visual of the screen: the root's when it has one.
xcb_visualid_t visual24(const xcb_screen_t& screen) {
    if (screen.root_depth == 24) return screen.root_visual;
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 24) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return visuals.data->visual_id;
        }
    }
    return screen.root_visual;
}

}  // namespace

OverlayWindow::OverlayWindow(X11WindowServer& server, Rect pixels)
    : server_(server),
      watchdog_(server.watchdog()),
      connection_(server.connection()),
      id_(xcb_generate_id(connection_->get())),
      pixels_(pixels) {
    xcb_connection_t* c = connection_->get();
    const xcb_screen_t& screen = connection_->screen();
    const xcb_visualid_t visual = visual24(screen);
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    std::vector<std::uint32_t> values{XCB_BACK_PIXMAP_NONE, 0, 1, XCB_EVENT_MASK_EXPOSURE};
    if (visual != screen.root_visual) {
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen.root, visual);
        mask |= XCB_CW_COLORMAP;
        values.push_back(colormap);
    }
    xcb_create_window(c, 24, id_, screen.root, std::int16_t(pixels.x), std::int16_t(pixels.y),
                      std::uint16_t(std::max(1.0, pixels.width)), std::uint16_t(std::max(1.0, pixels.height)), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data());
    connection_->keepComposited(id_);
    // The layer draws into the window from a connection of its own, whose requests the server
    // may take before this one's: the window must exist first.
    connection_->sync();
}

OverlayWindow::~OverlayWindow() {
    watchdog_->overlayHidden(id_);
    xcb_destroy_window(connection_->get(), id_);
    xcb_flush(connection_->get());
}

void OverlayWindow::setShape(std::uint8_t kind, bool empty) {
    xcb_connection_t* c = connection_->get();
    xcb_xfixes_region_t region = XCB_NONE;
    if (empty) {
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
    }
    xcb_xfixes_set_window_shape_region(c, id_, kind, 0, 0, region);
    if (empty) xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
}

// Click-through: with an empty input shape, every click, scroll and hover goes to what is below.
void OverlayWindow::setIgnoresMouseEvents(bool ignores) { setShape(XCB_SHAPE_SK_INPUT, ignores); }

void OverlayWindow::setContentView(std::shared_ptr<View> view) {
    contentView_ = std::move(view);
    if (const auto shown = layer()) shown->attach(id_);
}

void OverlayWindow::setFrame(Rect frame, bool) {
    pixels_ = server_.pixelRect(frame);
    const std::uint32_t values[] = {std::uint32_t(std::int32_t(pixels_.x)), std::uint32_t(std::int32_t(pixels_.y)),
                                    std::uint32_t(std::max(1.0, pixels_.width)), std::uint32_t(std::max(1.0, pixels_.height))};
    xcb_configure_window(connection_->get(), id_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection_->get());
    tellWatchdog();
}

void OverlayWindow::orderFrontRegardless() {
    shown_ = true;
    xcb_map_window(connection_->get(), id_);
    raise();
    xcb_flush(connection_->get());
    tellWatchdog();
}

void OverlayWindow::orderOut() {
    shown_ = false;
    xcb_unmap_window(connection_->get(), id_);
    xcb_flush(connection_->get());
    tellWatchdog();
}

// Only what the user sees can hide the screen behind a frozen picture.
void OverlayWindow::tellWatchdog() const {
    if (shown_ && alpha_ > 0) {
        watchdog_->overlayShown(id_, pixels_);
    } else {
        watchdog_->overlayHidden(id_);
    }
}

// What the window showed was lost, as when a compositor stops or starts composing it: the last
// frame is put back.
void OverlayWindow::redisplay() const {
    if (const auto& shown = layer()) shown->redisplay();
}

// A compositor that starts while the window is shown may never show it: xfwm4 takes in only the
// windows that appear after it. Put on the root again, the window appears anew, on top, and its
// last frame is drawn again once the server has it there (the layer draws from a connection of
// its own).
void OverlayWindow::reappear() {
    xcb_reparent_window(connection_->get(), id_, connection_->root(), std::int16_t(pixels_.x), std::int16_t(pixels_.y));
    raise();
    connection_->sync();
    redisplay();
}

std::shared_ptr<PresentationLayer> OverlayWindow::layer() const {
    const auto* overlayView = dynamic_cast<const OverlayView*>(contentView_.get());
    return overlayView ? overlayView->layer() : nullptr;
}

void OverlayWindow::raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_->get(), id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// Fully transparent: an empty bounding shape keeps the window mapped and listed, yet shows
// nothing. Without a compositor there is nothing between transparent and opaque.
void OverlayWindow::setAlphaValue(double alpha) {
    alpha_ = alpha;
    setShape(XCB_SHAPE_SK_BOUNDING, alpha <= 0);
    tellWatchdog();
}

}  // namespace quillane::x11
