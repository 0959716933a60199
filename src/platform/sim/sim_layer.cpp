#include "platform/sim/sim_layer.h"

#include "platform/sim/setting_text.h"

namespace quillane::sim {

// A drawable over a texture of the layer's device; presenting records its pixels in the layer.
class SimDrawable : public gpu::Drawable {
public:
    SimDrawable(std::shared_ptr<SimLayer> layer, std::shared_ptr<gpu::Texture> texture)
        : layer_(std::move(layer)), texture_(std::move(texture)) {}
    ~SimDrawable() override { layer_->returned(); }
    std::shared_ptr<gpu::Texture> texture() override { return texture_; }
    void present() override { layer_->presented(*texture_); }

private:
    std::shared_ptr<SimLayer> layer_;
    std::shared_ptr<gpu::Texture> texture_;
};

void SimLayer::record(std::string setting) {
    std::lock_guard lock(mutex_);
    settings_.push_back(std::move(setting));
}

void SimLayer::setDevice(std::shared_ptr<gpu::Device> device) {
    record(setting("device", device ? "set" : "none"));
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}
void SimLayer::setPixelFormat(gpu::PixelFormat format) { record(setting("pixelFormat", unsigned(format))); }
void SimLayer::setFramebufferOnly(bool framebufferOnly) { record(setting("framebufferOnly", framebufferOnly)); }
void SimLayer::setOpaque(bool opaque) { record(setting("opaque", opaque)); }
void SimLayer::setColorspace(std::shared_ptr<const ColorSpace> colorspace) {
    record(setting("colorspace", colorspace ? "set" : "none"));
}
void SimLayer::setContentsScale(double scale) { record(setting("contentsScale", scale)); }
void SimLayer::setDrawableSize(Size pixels) {
    record(setting("drawableSize", rectText({0, 0, pixels.width, pixels.height})));
    std::lock_guard lock(mutex_);
    drawableSize_ = pixels;
}

std::shared_ptr<gpu::Drawable> SimLayer::nextDrawable() {
    std::unique_lock lock(mutex_);
    ++drawablesRequested_;
    if (!device_ || drawablesOut_ >= maximumDrawableCount_) return nullptr;
    auto texture = takeTexture();
    if (!texture) return nullptr;
    ++drawablesOut_;
    lock.unlock();
    return std::make_shared<SimDrawable>(shared_from_this(), std::move(texture));
}

std::shared_ptr<gpu::Texture> SimLayer::takeTexture() {
    if (reusedCount_ > 0 && reused_.size() == std::size_t(reusedCount_)) return reused_[nextReused_++ % reused_.size()];
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, int(drawableSize_.width),
                                                        int(drawableSize_.height), false);
    descriptor.usage = gpu::TextureUsage::renderTarget;
    auto texture = device_->newTexture(descriptor);
    if (texture && reusedCount_ > 0) reused_.push_back(texture);
    return texture;
}

std::vector<std::string> SimLayer::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}
Size SimLayer::drawableSize() const {
    std::lock_guard lock(mutex_);
    return drawableSize_;
}
void SimLayer::reuseTextures(int count) {
    std::lock_guard lock(mutex_);
    reusedCount_ = count;
}
void SimLayer::setMaximumDrawableCount(int count) {
    std::lock_guard lock(mutex_);
    maximumDrawableCount_ = count;
}
int SimLayer::drawablesRequested() const {
    std::lock_guard lock(mutex_);
    return drawablesRequested_;
}
int SimLayer::presentCount() const {
    std::lock_guard lock(mutex_);
    return presentCount_;
}
std::vector<std::uint8_t> SimLayer::lastPresented() const {
    std::lock_guard lock(mutex_);
    return lastPresented_;
}
void SimLayer::setPresentHook(std::function<void(const gpu::Texture&)> hook) {
    std::lock_guard lock(mutex_);
    presentHook_ = std::move(hook);
}

void SimLayer::presented(const gpu::Texture& texture) {
    std::function<void(const gpu::Texture&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = presentHook_;
    }
    if (hook) hook(texture);
    std::vector<std::uint8_t> bytes(std::size_t(texture.width()) * texture.height() * 4);
    texture.getBytes(bytes.data(), std::size_t(texture.width()) * 4, {0, 0, texture.width(), texture.height()}, 0);
    std::lock_guard lock(mutex_);
    ++presentCount_;
    lastPresented_ = std::move(bytes);

}

void SimLayer::returned() {
    std::lock_guard lock(mutex_);
    --drawablesOut_;
}

}  // namespace quillane::sim
