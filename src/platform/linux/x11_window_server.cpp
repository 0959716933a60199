#include "platform/linux/x11_window_server.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>

#include "platform/linux/overlay_window.h"
#include "platform/linux/presentation_layer.h"

namespace quillane::x11 {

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
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
            const xcb_window_t changed = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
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
    for (const auto& w : windows_) {
        if (const auto window = w.lock(); window && window->isShown()) window->raise();
    }
    xcb_flush(connection_->get());
}

}  // namespace quillane::x11
