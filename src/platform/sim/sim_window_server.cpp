#include "platform/sim/sim_window_server.h"

#include <sstream>

namespace quillane::sim {

namespace {

template <class T>
std::string setting(const char* name, const T& value) {
    std::ostringstream text;
    text << name << '=' << value;
    return text.str();
}

std::string rectText(Rect r) {
    std::ostringstream text;
    text << r.x << ',' << r.y << ',' << r.width << 'x' << r.height;
    return text.str();
}

}  // namespace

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
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, int(drawableSize_.width),
                                                        int(drawableSize_.height), false);
    descriptor.usage = gpu::TextureUsage::renderTarget;
    auto texture = device_->newTexture(descriptor);
    if (!texture) return nullptr;
    ++drawablesOut_;
    lock.unlock();
    return std::make_shared<SimDrawable>(shared_from_this(), std::move(texture));
}

std::vector<std::string> SimLayer::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}
Size SimLayer::drawableSize() const {
    std::lock_guard lock(mutex_);
    return drawableSize_;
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

void SimView::setLayer(std::shared_ptr<MetalLayer> given) { layer = std::move(given); }
void SimView::setWantsLayer(bool wants) { hostsGivenLayer = wants && layer != nullptr; }

void SimWindow::setReleasedWhenClosed(bool released) { settings.push_back(setting("releasedWhenClosed", released)); }
void SimWindow::setOpaque(bool opaque) { settings.push_back(setting("opaque", opaque)); }
void SimWindow::setBackgroundColor(WindowColor color) {
    settings.push_back(setting("backgroundColor", color == WindowColor::clear() ? "clear" : "other"));
}
void SimWindow::setHasShadow(bool hasShadow) { settings.push_back(setting("hasShadow", hasShadow)); }
void SimWindow::setIgnoresMouseEvents(bool ignores) { settings.push_back(setting("ignoresMouseEvents", ignores)); }
void SimWindow::setAnimationBehavior(AnimationBehavior behavior) {
    settings.push_back(setting("animationBehavior", int(behavior)));
}
void SimWindow::setLevel(int level) { settings.push_back(setting("level", level)); }
void SimWindow::setCollectionBehavior(unsigned behavior) {
    settings.push_back(setting("collectionBehavior", behavior));
}
void SimWindow::setContentView(std::shared_ptr<View> view) {
    settings.push_back("contentView");
    contentView = std::dynamic_pointer_cast<SimView>(std::move(view));
}
void SimWindow::setFrame(Rect newFrame, bool display) {
    settings.push_back(setting("frame", rectText(newFrame)) + (display ? " display" : ""));
    frame = newFrame;
}
void SimWindow::orderFrontRegardless() {
    settings.push_back("orderFrontRegardless");
    onScreen = true;
}
void SimWindow::orderOut() {
    onScreen = false;
    ++orderOutCount;
}
void SimWindow::setAlphaValue(double value) {
    settings.push_back(setting("alphaValue", value));
    alpha = value;
}

std::shared_ptr<Window> SimWindowServer::makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing,
                                                   bool defer) {
    std::lock_guard lock(mutex_);
    auto window = std::make_shared<SimWindow>(nextNumber_++, contentRect, styleMask, backing, defer);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<View> SimWindowServer::makeView(Rect frame) { return std::make_shared<SimView>(frame); }

std::shared_ptr<MetalLayer> SimWindowServer::makeMetalLayer() {
    std::lock_guard lock(mutex_);
    layers_.push_back(std::make_shared<SimLayer>());
    return layers_.back();
}

std::vector<std::shared_ptr<SimWindow>> SimWindowServer::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::vector<std::shared_ptr<SimLayer>> SimWindowServer::layers() const {
    std::lock_guard lock(mutex_);
    return layers_;
}

}  // namespace quillane::sim
