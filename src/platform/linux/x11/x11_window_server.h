#pragma once

#include <QObject>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/linux/x11/capture/frame_watchdog.h"
#include "platform/linux/x11/x11_screen_list.h"
#include "platform/window.h"

class QSocketNotifier;

namespace quillane::x11 {

class OverlayWindow;

// Overlay windows on the main thread's connection: override-redirect windows that the window
// manager leaves alone, kept above every window that maps or rises later, but for one that keeps
// rising over them.
class X11WindowServer : public QObject, public WindowServer {
public:
    X11WindowServer(std::shared_ptr<Connection> connection, std::shared_ptr<X11ScreenList> screens,
                    std::shared_ptr<FrameWatchdog> watchdog);
    ~X11WindowServer() override;

    std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing, bool defer) override;
    std::shared_ptr<View> makeView(Rect frame) override;
    std::shared_ptr<MetalLayer> makeMetalLayer() override;
    // Override-redirect windows have no levels; the overlays are raised above the rest instead.
    int shieldingWindowLevel() const override { return 0; }

    Rect pixelRect(Rect points) const { return screens_->pixelRect(points); }
    const std::shared_ptr<Connection>& connection() const { return connection_; }
    const std::shared_ptr<FrameWatchdog>& watchdog() const { return watchdog_; }

    // How often another window may rise over the overlays within a second before it is left there.
    static constexpr int maximumRaisesASecond = 5;

private:
    void handleEvents();
    std::shared_ptr<OverlayWindow> overlay(xcb_window_t id) const;
    bool coversOverlays(const xcb_generic_event_t& event);
    bool insists(xcb_window_t window);
    void raiseOverlays();
    void compositorChanged();

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<X11ScreenList> screens_;
    std::shared_ptr<FrameWatchdog> watchdog_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::weak_ptr<OverlayWindow>> windows_;
    // When other windows rose over the overlays lately, and those left on top.
    std::map<xcb_window_t, std::vector<std::chrono::steady_clock::time_point>> raisedOver_;
    std::set<xcb_window_t> insistent_;
};

}  // namespace quillane::x11
