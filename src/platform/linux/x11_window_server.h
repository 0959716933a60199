#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include "platform/linux/linux_screen_list.h"
#include "platform/window.h"

class QSocketNotifier;

namespace quillane::x11 {

class OverlayWindow;

// Overlay windows on the main thread's connection: override-redirect windows that the window
// manager leaves alone, kept above every window that maps or rises later.
class X11WindowServer : public QObject, public WindowServer {
public:
    X11WindowServer(std::shared_ptr<Connection> connection, std::shared_ptr<LinuxScreenList> screens);
    ~X11WindowServer() override;

    std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing, bool defer) override;
    std::shared_ptr<View> makeView(Rect frame) override;
    std::shared_ptr<MetalLayer> makeMetalLayer() override;
    // Override-redirect windows have no levels; the overlays are raised above the rest instead.
    int shieldingWindowLevel() const override { return 0; }

    Rect pixelRect(Rect points) const { return screens_->pixelRect(points); }
    const std::shared_ptr<Connection>& connection() const { return connection_; }

private:
    void handleEvents();
    void raiseOverlays();

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<LinuxScreenList> screens_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::weak_ptr<OverlayWindow>> windows_;
};

}  // namespace quillane::x11
