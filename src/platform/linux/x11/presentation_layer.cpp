#include "platform/linux/x11/presentation_layer.h"

#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillane::x11 {

struct PresentationLayer::Image {
    std::shared_ptr<ShmSegment> memory;
    std::shared_ptr<gpu::Texture> texture;
    bool out = false;
};

// One image of the pool, lent out until the frame that draws into it is done.
class PoolDrawable : public gpu::Drawable {
public:
    PoolDrawable(std::shared_ptr<PresentationLayer> layer, std::shared_ptr<PresentationLayer::Image> image)
        : layer_(std::move(layer)), image_(std::move(image)) {}
    ~PoolDrawable() override { layer_->returned(image_); }
    std::shared_ptr<gpu::Texture> texture() override { return image_->texture; }
    void present() override { layer_->present(image_, nullptr); }
    void present(const PixelRegion& changed) override { layer_->present(image_, &changed); }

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

// Images of the old size go once they are back.
void PresentationLayer::setDrawableSize(Size pixels) {
    std::lock_guard lock(mutex_);
    drawableSize_ = pixels;
    std::erase_if(images_, [](const auto& image) { return !image->out; });
    front_.reset();
}

void PresentationLayer::attach(xcb_window_t window) {
    if (!connection_) return;
    std::lock_guard lock(mutex_);
    window_ = window;
    gc_ = xcb_generate_id(connection_->get());
    xcb_create_gc(connection_->get(), gc_, window, 0, nullptr);
    xcb_flush(connection_->get());
}

// Another image than the one on screen when there is one, so that a redisplay meanwhile shows a
// whole frame.
std::shared_ptr<PresentationLayer::Image> PresentationLayer::takeImage(std::unique_lock<std::mutex>& lock) {
    if (!connection_ || !device_ || window_ == XCB_NONE) return nullptr;
    const auto isFree = [](const auto& image) { return !image->out; };
    const auto anyLeft = [&] { return std::ranges::any_of(images_, isFree) || int(images_.size()) < drawableCount; };
    if (!freed_.wait_for(lock, std::chrono::seconds(1), anyLeft)) return nullptr;
    const auto notShown = std::ranges::find_if(images_, [&](const auto& image) { return isFree(image) && image != front_; });
    if (notShown != images_.end()) return *notShown;
    if (int(images_.size()) < drawableCount) {
        auto image = makeImage();
        if (image) images_.push_back(image);
        return image;
    }
    return *std::ranges::find_if(images_, isFree);
}

std::shared_ptr<PresentationLayer::Image> PresentationLayer::makeImage() {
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
    image->out = true;
    lock.unlock();
    return std::make_shared<PoolDrawable>(shared_from_this(), std::move(image));
}

void PresentationLayer::returned(const std::shared_ptr<Image>& image) {
    {
        std::lock_guard lock(mutex_);
        image->out = false;
        // Of an old size: it goes.
        if (image->memory->width() != int(drawableSize_.width) || image->memory->height() != int(drawableSize_.height)) {
            std::erase(images_, image);
            if (front_ == image) front_.reset();
        }
    }
    freed_.notify_one();
}

// Puts happen under the lock, so that a redisplay never puts an older image over a newer one.
void PresentationLayer::present(const std::shared_ptr<Image>& image, const PixelRegion* changed) {
    std::lock_guard lock(mutex_);
    // An image of another size than the window shows is put whole.
    put(*image, front_ && front_->memory->width() == image->memory->width() &&
                        front_->memory->height() == image->memory->height() ? changed : nullptr);
    watchdog_->presented(window_);
    front_ = image;
}

void PresentationLayer::redisplay() {
    std::lock_guard lock(mutex_);
    if (front_) put(*front_, nullptr);
}

void PresentationLayer::put(const Image& image, const PixelRegion* changed) {
    const auto width = std::uint16_t(image.memory->width()), height = std::uint16_t(image.memory->height());
    const auto rects = changed ? changed->rects() : std::vector<PixelRect>{{0, 0, width, height}};
    for (const PixelRect& r : rects) {
        xcb_shm_put_image(connection_->get(), window_, gc_, width, height, std::uint16_t(r.x), std::uint16_t(r.y),
                          std::uint16_t(r.width), std::uint16_t(r.height), std::int16_t(r.x), std::int16_t(r.y), 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.memory->id(), 0);
    }
    // The image may be drawn into again only once the server has copied it.
    connection_->sync();
}

}  // namespace quillane::x11
