#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/x11/capture/frame_watchdog.h"
#include "platform/linux/x11/shm_segment.h"
#include "platform/window.h"

namespace quillane::x11 {

// What shows the filtered frames in an overlay window: a small pool of shared-memory images
// that the GPU draws into, put on the window on the layer's own connection when presented. A
// frame changed only in part is put only there. The image on screen is kept for the window's
// redisplay, and drawn into again when the pool has no other.
class PresentationLayer : public MetalLayer, public std::enable_shared_from_this<PresentationLayer> {
public:
    // One image: the server copies each put before the next frame may draw, and frames that
    // change little cost little to draw again.
    static constexpr int drawableCount = 1;

    explicit PresentationLayer(std::shared_ptr<FrameWatchdog> watchdog);
    ~PresentationLayer() override;

    void setDevice(std::shared_ptr<gpu::Device> device) override;
    void setPixelFormat(gpu::PixelFormat) override {}
    void setFramebufferOnly(bool) override {}
    void setOpaque(bool) override {}
    void setColorspace(std::shared_ptr<const ColorSpace>) override {}
    void setContentsScale(double) override {}
    void setDrawableSize(Size pixels) override;
    // Waits up to a second for a free drawable, as a display's own layer does.
    std::shared_ptr<gpu::Drawable> nextDrawable() override;

    // The window that presented drawables show in.
    void attach(xcb_window_t window);
    // Shows the last presented image again.
    void redisplay();

private:
    friend class PoolDrawable;
    struct Image;
    void present(const std::shared_ptr<Image>& image, const PixelRegion* changed);
    // With the lock held.
    void put(const Image& image, const PixelRegion* changed);
    void returned(const std::shared_ptr<Image>& image);
    std::shared_ptr<Image> takeImage(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<Image> makeImage();

    const std::shared_ptr<FrameWatchdog> watchdog_;
    std::shared_ptr<Connection> connection_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::shared_ptr<gpu::Device> device_;
    Size drawableSize_;
    xcb_window_t window_ = XCB_NONE;
    xcb_gcontext_t gc_ = XCB_NONE;
    // The pool, of the drawable size; images lent out are marked so.
    std::vector<std::shared_ptr<Image>> images_;
    // The image on screen.
    std::shared_ptr<Image> front_;
};

}  // namespace quillane::x11
