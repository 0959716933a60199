/*
 * Creates the X11 windows that overlays are shown in and keeps them above other windows. The
 * server object listens to the root window's children, and when a window it did not make maps, is
 * reconfigured or circulates, it raises its shown overlays again. It holds the windows weakly, so
 * whoever asked for one owns it, while each window keeps a reference to the server and must not
 * outlive it. What a window shows comes from the layer of its content view, which is attached to
 * the window's id.
 */
#include "platform/linux/overlay_windows.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>

namespace quillane::x11 {

namespace {

// A 24-bit TrueColor visual of the screen: the root's when it has one.
xcb_visualid_t visual24(const xcb_screen_t& screen) {
    // The overlays are created with depth 24, and X refuses a visual of another depth. On a root
    // of depth 30, the search skips to depth 24 and takes its first TrueColor visual.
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

X11WindowServer::X11WindowServer(std::shared_ptr<Connection> connection, std::shared_ptr<LinuxScreenList> screens)
    : connection_(std::move(connection)), screens_(std::move(screens)) {
    xcb_connection_t* c = connection_->get();
    // Windows that map or rise are seen here, so the overlays can be raised above them again.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { handleEvents(); });
    // Replies may have read events off the socket already; they are handled before the loop sleeps.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { handleEvents(); });
}

X11WindowServer::~X11WindowServer() = default;

std::shared_ptr<Window> X11WindowServer::makeWindow(Rect contentRect, unsigned, BackingStore, bool) {
    auto window = std::make_shared<OverlayWindow>(*this, pixelRect(contentRect));
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    windows_.push_back(window);
    return window;
}

std::shared_ptr<View> X11WindowServer::makeView(Rect) { return std::make_shared<OverlayView>(); }

std::shared_ptr<MetalLayer> X11WindowServer::makeMetalLayer() { return std::make_shared<PresentationLayer>(); }

void X11WindowServer::handleEvents() {
    bool restacked = false;
    while (auto* event = xcb_poll_for_event(connection_->get())) {
        // The top bit marks events sent by another client: 147 & 0x7f is 19, an ordinary
        // MapNotify.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
            // The three event structures have their `window` field at the same offset, so one cast
            // serves them.
            const xcb_window_t changed = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            // Raising an overlay causes a ConfigureNotify of its own. Were the overlays' own
            // windows not left out here, each raise would bring on the next without end.
            restacked |= std::ranges::none_of(windows_, [&](const auto& w) {
                const auto window = w.lock();
                return window && xcb_window_t(window->windowNumber()) == changed;
            });
        }
        std::free(event);
    }
    if (restacked) raiseOverlays();
}

void X11WindowServer::raiseOverlays() {
    // Each raise goes to the top of the stack, so of two shown overlays the one made later ends up
    // above.
    for (const auto& w : windows_) {
        if (const auto window = w.lock(); window && window->isShown()) window->raise();
    }
    xcb_flush(connection_->get());
}

OverlayWindow::OverlayWindow(X11WindowServer& server, Rect pixels)
    : server_(server), connection_(server.connection()), id_(xcb_generate_id(connection_->get())) {
    xcb_connection_t* c = connection_->get();
    const xcb_screen_t& screen = connection_->screen();
    const xcb_visualid_t visual = visual24(screen);
    // The window manager leaves override-redirect windows where they are put. The border pixel is
    // needed when the depth differs from the root's, or creation fails. The values must follow the
    // order of the mask's bits, which is why the colormap, the highest bit, is appended last.
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
    std::vector<std::uint32_t> values{XCB_BACK_PIXMAP_NONE, 0, 1};
    // The default colormap is the parent's, which X refuses for a window of another visual.
    if (visual != screen.root_visual) {
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen.root, visual);
        mask |= XCB_CW_COLORMAP;
        values.push_back(colormap);
    }
    xcb_create_window(c, 24, id_, screen.root, std::int16_t(pixels.x), std::int16_t(pixels.y),
                      std::uint16_t(std::max(1.0, pixels.width)), std::uint16_t(std::max(1.0, pixels.height)), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data());
    // The layer draws into the window from a connection of its own, whose requests the server
    // may take before this one's: the window must exist first.
    connection_->sync();
}

OverlayWindow::~OverlayWindow() {
    xcb_destroy_window(connection_->get(), id_);
    xcb_flush(connection_->get());
}

void OverlayWindow::setShape(std::uint8_t kind, bool empty) {
    xcb_connection_t* c = connection_->get();
    // XCB_NONE takes the shape off, so the whole window counts again, while a region of no
    // rectangles leaves nothing of it. The server copies the region, so it can be destroyed
    // straight away.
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
    // Only a layer that the view already has at this call is attached. A null view just clears the
    // content.
    if (const auto* overlayView = dynamic_cast<OverlayView*>(contentView_.get()); overlayView && overlayView->layer()) {
        overlayView->layer()->attach(id_);
    }
}

void OverlayWindow::setFrame(Rect frame, bool) {
    const Rect pixels = server_.pixelRect(frame);
    // Left of the origin x is negative, and converting a negative double straight to unsigned is
    // undefined. Through int32, -1920 becomes 0xFFFFF880, which the server reads as -1920 again. X
    // refuses a size of 0, hence at least 1.
    const std::uint32_t values[] = {std::uint32_t(std::int32_t(pixels.x)), std::uint32_t(std::int32_t(pixels.y)),
                                    std::uint32_t(std::max(1.0, pixels.width)), std::uint32_t(std::max(1.0, pixels.height))};
    xcb_configure_window(connection_->get(), id_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection_->get());
}

void OverlayWindow::orderFrontRegardless() {
    shown_ = true;
    xcb_map_window(connection_->get(), id_);
    raise();
    xcb_flush(connection_->get());
}

void OverlayWindow::orderOut() {
    // From here on raiseOverlays() passes this window over.
    shown_ = false;
    xcb_unmap_window(connection_->get(), id_);
    xcb_flush(connection_->get());
}

// Does not flush: the callers do, once for however many windows they raise.
void OverlayWindow::raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_->get(), id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// Fully transparent: an empty bounding shape keeps the window mapped and listed, yet shows
// nothing. Without a compositor there is nothing between transparent and opaque.
void OverlayWindow::setAlphaValue(double alpha) {
    alpha_ = alpha;
    setShape(XCB_SHAPE_SK_BOUNDING, alpha <= 0);
}

}  // namespace quillane::x11
