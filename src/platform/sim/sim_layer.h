#pragma once

#include <cstdint>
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
    // Hands out the same `count` textures again, round and round, as a display's layer does;
    // by default every drawable is a new texture.
    void reuseTextures(int count);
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
    // With the lock held: the next texture to draw into.
    std::shared_ptr<gpu::Texture> takeTexture();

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
    int reusedCount_ = 0;
    std::vector<std::shared_ptr<gpu::Texture>> reused_;
    std::size_t nextReused_ = 0;
};

}  // namespace quillane::sim
