#include "platform/linux/presentation_layer.h"

#include <xcb/shm.h>

#include <array>
#include <utility>

namespace quillane::x11 {

struct PresentationLayer::Image {
    std::shared_ptr<ShmSegment> memory;
    std::shared_ptr<gpu::Texture> texture;
};

// One image of the pool, lent out until the frame that draws into it is done.
class PoolDrawable : public gpu::Drawable {
public:
    PoolDrawable(std::shared_ptr<PresentationLayer> layer, std::shared_ptr<PresentationLayer::Image> image)
        : layer_(std::move(layer)), image_(std::move(image)) {}
    ~PoolDrawable() override { layer_->returned(image_); }
    std::shared_ptr<gpu::Texture> texture() override { return image_->texture; }
    void present() override { layer_->present(image_); }

private:
    std::shared_ptr<PresentationLayer> layer_;
    std::shared_ptr<PresentationLayer::Image> image_;
};

PresentationLayer::PresentationLayer(std::shared_ptr<FrameWatchdog> watchdog) : watchdog_(std::move(watchdog)) {
    // A layer without a usable connection hands out no drawables, so frames are skipped.
    if (auto connection = Connection::open(); connection && (*connection)->require(std::array{Extension::shm})) {
        connection_ = std::move(*connection);
    }
}

PresentationLayer::~PresentationLayer() {
    if (connection_ && gc_ != XCB_NONE) {
        xcb_free_gc(connection_->get(), gc_);
        xcb_flush(connection_->get());
    }
}

void PresentationLayer::setDevice(std::shared_ptr<gpu::Device> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

void PresentationLayer::setDrawableSize(Size pixels) {
    std::lock_guard lock(mutex_);
    drawableSize_ = pixels;
    free_.clear();
}

void PresentationLayer::attach(xcb_window_t window) {
    if (!connection_) return;
    std::lock_guard lock(mutex_);
    window_ = window;
    gc_ = xcb_generate_id(connection_->get());
    xcb_create_gc(connection_->get(), gc_, window, 0, nullptr);
    xcb_flush(connection_->get());
}

std::shared_ptr<PresentationLayer::Image> PresentationLayer::takeImage(std::unique_lock<std::mutex>& lock) {
    if (!connection_ || !device_ || window_ == XCB_NONE) return nullptr;
    const auto anyLeft = [&] { return !free_.empty() || out_ + (front_ ? 1 : 0) < drawableCount; };
    if (!freed_.wait_for(lock, std::chrono::seconds(1), anyLeft)) {
        return nullptr;
    }
    if (!free_.empty()) {
        auto image = std::move(free_.back());
        free_.pop_back();
        return image;
    }
    const int width = int(drawableSize_.width), height = int(drawableSize_.height);
    auto image = std::make_shared<Image>();
    image->memory = ShmSegment::make(connection_, width, height);
    if (!image->memory) return nullptr;
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height, false);
    descriptor.usage = gpu::TextureUsage::renderTarget;
    image->texture = device_->newTexture(descriptor, image->memory, 0);
    return image->texture ? image : nullptr;
}

std::shared_ptr<gpu::Drawable> PresentationLayer::nextDrawable() {
    std::unique_lock lock(mutex_);
    auto image = takeImage(lock);
    if (!image) return nullptr;
    ++out_;
    lock.unlock();
    return std::make_shared<PoolDrawable>(shared_from_this(), std::move(image));
}

void PresentationLayer::returned(const std::shared_ptr<Image>& image) {
    {
        std::lock_guard lock(mutex_);
        --out_;
        if (image != front_) keep(image);
    }
    freed_.notify_one();
}

// Back into the pool, unless it is of an old size.
void PresentationLayer::keep(const std::shared_ptr<Image>& image) {
    if (image->memory->width() == int(drawableSize_.width) && image->memory->height() == int(drawableSize_.height)) {
        free_.push_back(image);
    }
}

// Puts happen under the lock, so that a redisplay never puts an older image over a newer one.
void PresentationLayer::present(const std::shared_ptr<Image>& image) {
    {
        std::lock_guard lock(mutex_);
        put(*image);
        watchdog_->presented(window_);
        // The image shown before is free again now that the new one is on screen.
        if (auto shown = std::exchange(front_, image)) keep(shown);
    }
    freed_.notify_one();
}

void PresentationLayer::redisplay() {
    std::lock_guard lock(mutex_);
    if (front_) put(*front_);
}

void PresentationLayer::put(const Image& image) {
    const auto width = std::uint16_t(image.memory->width()), height = std::uint16_t(image.memory->height());
    xcb_shm_put_image(connection_->get(), window_, gc_, width, height, 0, 0, width, height, 0, 0, 24,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.memory->id(), 0);
    // The image may be drawn into again only once the server has copied it.
    connection_->sync();
}

}  // namespace quillane::x11
