#pragma once

#include <cstdint>
#include <memory>

#include "platform/geometry.h"
#include "platform/gpu.h"

namespace quillane {

// The content of a layer-hosting view: a layer whose drawables the GPU draws into.
class MetalLayer {
public:
    // A colour space tagged on a layer's contents.
    struct ColorSpace;

    virtual ~MetalLayer() = default;
    virtual void setDevice(std::shared_ptr<gpu::Device> device) = 0;
    virtual void setPixelFormat(gpu::PixelFormat format) = 0;
    virtual void setFramebufferOnly(bool framebufferOnly) = 0;
    virtual void setOpaque(bool opaque) = 0;
    // Null: no colour space, the bytes are shown as they are.
    virtual void setColorspace(std::shared_ptr<const ColorSpace> colorspace) = 0;
    virtual void setContentsScale(double scale) = 0;
    virtual void setDrawableSize(Size pixels) = 0;
    // A drawable of the drawable size, or null when none is free.
    virtual std::shared_ptr<gpu::Drawable> nextDrawable() = 0;
};

class View {
public:
    virtual ~View() = default;
    virtual void setLayer(std::shared_ptr<MetalLayer> layer) = 0;
    virtual void setWantsLayer(bool wantsLayer) = 0;
};

struct WindowColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
    static constexpr WindowColor clear() { return {}; }
    friend bool operator==(const WindowColor&, const WindowColor&) = default;
};

enum class BackingStore { buffered = 2 };
enum class AnimationBehavior { none = 2 };

namespace WindowStyle {
inline constexpr unsigned borderless = 0;
}

namespace CollectionBehavior {
inline constexpr unsigned canJoinAllSpaces = 1;
inline constexpr unsigned stationary = 16;
inline constexpr unsigned ignoresCycle = 64;
inline constexpr unsigned fullScreenAuxiliary = 256;
}  // namespace CollectionBehavior

class Window {
public:
    virtual ~Window() = default;
    virtual void setReleasedWhenClosed(bool released) = 0;
    virtual void setOpaque(bool opaque) = 0;
    virtual void setBackgroundColor(WindowColor color) = 0;
    virtual void setHasShadow(bool hasShadow) = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual void setAnimationBehavior(AnimationBehavior behavior) = 0;
    virtual void setLevel(int level) = 0;
    virtual void setCollectionBehavior(unsigned behavior) = 0;
    virtual void setContentView(std::shared_ptr<View> view) = 0;
    virtual void setFrame(Rect frame, bool display) = 0;
    // To the front of its level, shown, without activating the application.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    // The window server's number for the window; positive.
    virtual std::int64_t windowNumber() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual double alphaValue() const = 0;
};

// Makes windows, views and layers.
class WindowServer {
public:
    virtual ~WindowServer() = default;
    virtual std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing,
                                               bool defer) = 0;
    virtual std::shared_ptr<View> makeView(Rect frame) = 0;
    virtual std::shared_ptr<MetalLayer> makeMetalLayer() = 0;
    // The level above every other window, where privacy overlays belong.
    virtual int shieldingWindowLevel() const = 0;
};

}  // namespace quillane
