#include "platform/linux/x11/x11_window_server.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <algorithm>

#include "platform/linux/x11/overlay_window.h"
#include "platform/linux/x11/presentation_layer.h"
#include "platform/platform.h"

namespace quillane::x11 {

X11WindowServer::X11WindowServer(std::shared_ptr<Connection> connection, std::shared_ptr<X11ScreenList> screens,
                                 std::shared_ptr<FrameWatchdog> watchdog)
    : connection_(std::move(connection)), screens_(std::move(screens)), watchdog_(std::move(watchdog)) {
    xcb_connection_t* c = connection_->get();
    // Windows that map or rise are seen here, so the overlays can be raised above them again.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &events);
    // A compositor that starts while the overlays are shown takes them into pixmaps of its own,
    // and may leave them out of what it shows (see OverlayWindow::reappear).
    xcb_xfixes_select_selection_input(c, connection_->root(), connection_->atom(connection_->compositorSelection()),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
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

std::shared_ptr<MetalLayer> X11WindowServer::makeMetalLayer() { return std::make_shared<PresentationLayer>(watchdog_); }

void X11WindowServer::handleEvents() {
    bool covered = false;
    while (auto* event = xcb_poll_for_event(connection_->get())) {
        covered |= coversOverlays(*event);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE) {
            const auto& expose = *reinterpret_cast<const xcb_expose_event_t*>(event);
            if (const auto window = overlay(expose.window); window && expose.count == 0) window->redisplay();
        } else if (type == connection_->firstEvent(Extension::xfixes) + XCB_XFIXES_SELECTION_NOTIFY) {
            compositorChanged();
        }
        std::free(event);
    }
    if (covered) raiseOverlays();
}

std::shared_ptr<OverlayWindow> X11WindowServer::overlay(xcb_window_t id) const {
    for (const auto& w : windows_) {
        if (auto window = w.lock(); window && xcb_window_t(window->windowNumber()) == id) return window;
    }
    return nullptr;
}

// Whether another window now lies over the overlays: one that maps, or rises above them.
bool X11WindowServer::coversOverlays(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
            return !overlay(window) && !insistent_.contains(window);
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            return !overlay(configure.window) && overlay(configure.above_sibling) && !insists(configure.window);
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto& circulate = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
            return circulate.place == XCB_PLACE_ON_TOP && !overlay(circulate.window) && !insists(circulate.window);
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
            insistent_.erase(window);
            raisedOver_.erase(window);
            return false;
        }
    }
    return false;
}

// A window that rises over the overlays again and again, as a screen locker may, is left on top
// while it stays: fighting it would raise both windows without end, and the screen would flicker.
bool X11WindowServer::insists(xcb_window_t window) {
    if (insistent_.contains(window)) return true;
    const auto now = std::chrono::steady_clock::now();
    auto& times = raisedOver_[window];
    std::erase_if(times, [&](auto time) { return now - time > std::chrono::seconds(1); });
    times.push_back(now);
    if (int(times.size()) < maximumRaisesASecond) return false;
    insistent_.insert(window);
    raisedOver_.erase(window);
    platform().log->log("A window keeps raising itself over the filter; it stays on top until it closes");
    return true;
}

void X11WindowServer::compositorChanged() {
    for (const auto& w : windows_) {
        if (const auto window = w.lock(); window && window->isShown()) window->reappear();
    }
}

void X11WindowServer::raiseOverlays() {
    for (const auto& w : windows_) {
        if (const auto window = w.lock(); window && window->isShown()) window->raise();
    }
    xcb_flush(connection_->get());
}

}  // namespace quillane::x11
