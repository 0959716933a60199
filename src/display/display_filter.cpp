#include "display/display_filter.h"

#include <cmath>

#include "platform/platform.h"

namespace quillane {

namespace {

// The screen's size in device pixels, halves rounded away from zero.
Size pixelSizeOf(const Screen& screen) {
    const Rect frame = screen.frame();
    const double scale = screen.backingScaleFactor();
    return {std::round(frame.width * scale), std::round(frame.height * scale)};
}

std::int64_t frameRateOf(const Screen& screen) {
    const int maximum = screen.maximumFramesPerSecond();
    return maximum >= 31 ? maximum : 30;
}

}  // namespace

std::shared_ptr<DisplayFilter> DisplayFilter::make(const Screen& screen, std::shared_ptr<Renderer> renderer,
                                                   FilterSettings settings) {
    const auto number = displayNumber(screen);
    if (!number) return nullptr;
    auto filter = std::make_shared<DisplayFilter>(Passkey(), *number, std::move(renderer), settings, screen);
    filter->buildWindow(screen);
    return filter;
}

DisplayFilter::DisplayFilter(Passkey, std::uint32_t displayID, std::shared_ptr<Renderer> renderer,
                             FilterSettings settings, const Screen& screen)
    : LiveFilter(displayID),
      renderer_(std::move(renderer)),
      metalLayer_(platform().windowServer->makeMetalLayer()),
      scale_(screen.backingScaleFactor()),
      pixelSize_(pixelSizeOf(screen)),
      weights_(weightsOf(screen)),
      frameRate_(frameRateOf(screen)),
      frameQueue_(std::make_shared<SerialQueue>("local.quillane.frames", SerialQueue::Priority::userInteractive)),
      settings_(settings),
      unshown_(whole()) {}

void DisplayFilter::buildWindow(const Screen& screen) {
    const Rect frame = screen.frame();
    WindowServer& server = *platform().windowServer;
    window_ = server.makeWindow(frame, WindowStyle::borderless, BackingStore::buffered, false);
    window_->setReleasedWhenClosed(false);
    window_->setOpaque(false);
    window_->setBackgroundColor(WindowColor::clear());
    window_->setHasShadow(false);
    // Click-through: every click, scroll and hover reaches the windows below.
    window_->setIgnoresMouseEvents(true);
    window_->setAnimationBehavior(AnimationBehavior::none);
    window_->setLevel(server.shieldingWindowLevel());
    window_->setCollectionBehavior(CollectionBehavior::canJoinAllSpaces | CollectionBehavior::stationary |
                                   CollectionBehavior::ignoresCycle | CollectionBehavior::fullScreenAuxiliary);
    setUpLayer();
    auto view = server.makeView({0, 0, frame.width, frame.height});
    // Layer first, then wantsLayer: the view hosts our layer instead of making its own.
    view->setLayer(metalLayer_);
    view->setWantsLayer(true);
    window_->setContentView(view);
    window_->setFrame(frame, false);
}

void DisplayFilter::setUpLayer() {
    metalLayer_->setDevice(renderer_->device());
    metalLayer_->setPixelFormat(Renderer::pixelFormat);
    metalLayer_->setFramebufferOnly(true);
    metalLayer_->setOpaque(false);
    metalLayer_->setColorspace(nullptr);
    metalLayer_->setContentsScale(scale_);
    metalLayer_->setDrawableSize(pixelSize_);
}

void DisplayFilter::show() { window_->orderFrontRegardless(); }

}  // namespace quillane
