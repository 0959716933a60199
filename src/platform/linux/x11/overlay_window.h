#pragma once

#include <cstdint>
#include <memory>

#include "platform/linux/x11/capture/frame_watchdog.h"
#include "platform/linux/x11/presentation_layer.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/window.h"

namespace quillane::x11 {

class X11WindowServer;

class OverlayView : public View {
public:
    void setLayer(std::shared_ptr<MetalLayer> layer) override { layer_ = std::dynamic_pointer_cast<PresentationLayer>(layer); }
    void setWantsLayer(bool) override {}
    const std::shared_ptr<PresentationLayer>& layer() const { return layer_; }

private:
    std::shared_ptr<PresentationLayer> layer_;
};

// A 24-bit window without a background: what is beneath shows until the first frame; frames
// are drawn opaque, since without a compositor the server copies pixels and blends nothing. Its
// last frame is put back when the server says its pixels were lost (Expose).
class OverlayWindow : public Window {
public:
    OverlayWindow(X11WindowServer& server, Rect pixels);
    ~OverlayWindow() override;

    void setReleasedWhenClosed(bool) override {}
    void setOpaque(bool) override {}
    void setBackgroundColor(WindowColor) override {}
    void setHasShadow(bool) override {}
    void setIgnoresMouseEvents(bool ignores) override;
    void setAnimationBehavior(AnimationBehavior) override {}
    void setLevel(int) override {}
    void setCollectionBehavior(unsigned) override {}
    void setContentView(std::shared_ptr<View> view) override;
    void setFrame(Rect frame, bool display) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::int64_t windowNumber() const override { return id_; }
    void setAlphaValue(double alpha) override;
    double alphaValue() const override { return alpha_; }

    bool isShown() const { return shown_; }
    void raise();
    void redisplay() const;
    // Takes the window off the screen and puts it back, for a compositor that started meanwhile.
    void reappear();
    // The layer that shows the window's frames, once it has one.
    std::shared_ptr<PresentationLayer> layer() const;

private:
    // An empty shape of the kind, or none for the window's own rectangle.
    void setShape(std::uint8_t kind, bool empty);
    void tellWatchdog() const;

    X11WindowServer& server_;
    // Its own share: a window may be let go of on another thread as the program ends, after the
    // window server.
    const std::shared_ptr<FrameWatchdog> watchdog_;
    const std::shared_ptr<Connection> connection_;
    const xcb_window_t id_;
    Rect pixels_;
    std::shared_ptr<View> contentView_;
    double alpha_ = 1;
    bool shown_ = false;
};

}  // namespace quillane::x11
