#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"

namespace quillane::sim {

// A layer that hands out drawables over textures of its device, up to a limit, and keeps what
// was presented last.
class SimLayer : public MetalLayer, public std::enable_shared_from_this<SimLayer> {
public:
    void setDevice(std::shared_ptr<gpu::Device> device) override;
    void setPixelFormat(gpu::PixelFormat format) override;
    void setFramebufferOnly(bool framebufferOnly) override;
    void setOpaque(bool opaque) override;
    void setColorspace(std::shared_ptr<const ColorSpace> colorspace) override;
    void setContentsScale(double scale) override;
    void setDrawableSize(Size pixels) override;
    std::shared_ptr<gpu::Drawable> nextDrawable() override;

    // What was set, in order, as "name=value".
    std::vector<std::string> settings() const;
    Size drawableSize() const;
    // How many drawables may be out at once; 0 makes nextDrawable() answer none.
    void setMaximumDrawableCount(int count);
    int drawablesRequested() const;
    int presentCount() const;
    // The bytes (blue, green, red, alpha) of the last presented drawable.
    std::vector<std::uint8_t> lastPresented() const;
    // Called on the presenting thread with each presented texture, before it is recorded.
    void setPresentHook(std::function<void(const gpu::Texture&)> hook);

private:
    friend class SimDrawable;
    void record(std::string setting);
    void presented(const gpu::Texture& texture);
    void returned();

    mutable std::mutex mutex_;
    std::vector<std::string> settings_;
    std::shared_ptr<gpu::Device> device_;
    Size drawableSize_;
    int maximumDrawableCount_ = 3;
    int drawablesOut_ = 0;
    int drawablesRequested_ = 0;
    int presentCount_ = 0;
    std::vector<std::uint8_t> lastPresented_;
    std::function<void(const gpu::Texture&)> presentHook_;
};

class SimView : public View {
public:
    explicit SimView(Rect frame) : frame(frame) {}
    void setLayer(std::shared_ptr<MetalLayer> layer) override;
    void setWantsLayer(bool wantsLayer) override;

    Rect frame;
    std::shared_ptr<MetalLayer> layer;
    // Whether the view had its layer when it was told to want one, so that it hosts it.
    bool hostsGivenLayer = false;
};

// A window that records everything set on it.
class SimWindow : public Window {
public:
    SimWindow(std::int64_t number, Rect contentRect, unsigned styleMask, BackingStore backing, bool defer)
        : styleMask(styleMask), backing(backing), defer(defer), frame(contentRect), number_(number) {}

    void setReleasedWhenClosed(bool released) override;
    void setOpaque(bool opaque) override;
    void setBackgroundColor(WindowColor color) override;
    void setHasShadow(bool hasShadow) override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setAnimationBehavior(AnimationBehavior behavior) override;
    void setLevel(int level) override;
    void setCollectionBehavior(unsigned behavior) override;
    void setContentView(std::shared_ptr<View> view) override;
    void setFrame(Rect frame, bool display) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::int64_t windowNumber() const override { return number_; }
    void setAlphaValue(double alpha) override;
    double alphaValue() const override { return alpha; }

    // As made.
    unsigned styleMask;
    BackingStore backing;
    bool defer;
    // What was set, in order, as "name=value", and each "orderFrontRegardless".
    std::vector<std::string> settings;
    Rect frame;
    bool onScreen = false;
    int orderOutCount = 0;
    double alpha = 1;
    std::shared_ptr<SimView> contentView;

private:
    std::int64_t number_;
};

class SimWindowServer : public WindowServer {
public:
    static constexpr int shieldingLevel = 2147483628;

    std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing,
                                       bool defer) override;
    std::shared_ptr<View> makeView(Rect frame) override;
    std::shared_ptr<MetalLayer> makeMetalLayer() override;
    int shieldingWindowLevel() const override { return shieldingLevel; }

    // Every window made, in the order made (which is also the order of their numbers).
    std::vector<std::shared_ptr<SimWindow>> windows() const;
    std::vector<std::shared_ptr<SimLayer>> layers() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimWindow>> windows_;
    std::vector<std::shared_ptr<SimLayer>> layers_;
    std::int64_t nextNumber_ = 101;
};

}  // namespace quillane::sim
