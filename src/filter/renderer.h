#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "filter/brightness_weights.h"
#include "filter/filter_program.h"
#include "filter/filter_settings.h"
#include "platform/error.h"
#include "platform/gpu.h"

namespace quillane {

// The one object that talks to the GPU: compiles the filter program once, then filters any
// number of source textures into target textures. Holds no mutable state after construction,
// so frame queues share it without a lock.
class Renderer {
public:
    static constexpr gpu::PixelFormat pixelFormat = gpu::PixelFormat::bgra8Unorm;

    // The renderer on the system's default device, or why there is none.
    static std::expected<std::shared_ptr<Renderer>, Error> make();
    // The same on a given device (null: no device).
    static std::expected<std::shared_ptr<Renderer>, Error> make(std::shared_ptr<gpu::Device> device);

    const std::shared_ptr<gpu::Device>& device() const { return device_; }

    // sRGB encoding and decoding of one value.
    static float encoded(float x);
    static float light(float x);

    // The constant block that one draw with these arguments sends to the program.
    static program::Uniforms uniforms(const FilterSettings& settings, float pointSize, const Weights& weights);

    // Filters `source` into `target` with one draw. `completion` is called once: when the GPU
    // has finished, or at once on this thread when the work cannot be set up.
    void render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                const FilterSettings& settings, float pointSize, const Weights& weights,
                std::shared_ptr<gpu::Drawable> present, bool waitUntilDone,
                std::function<void()> completion) const;
    // The same with a constant block that the caller made.
    void render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                const program::Uniforms& uniforms, std::shared_ptr<gpu::Drawable> present, bool waitUntilDone,
                std::function<void()> completion) const;
    // Filters only the pixels of `region` into `target`, whose other pixels keep what they hold,
    // one draw per rectangle; `present` is presented as changed only in `presented`. Does not
    // wait. False, with `completion` already called, when the work cannot be set up.
    bool render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                const FilterSettings& settings, float pointSize, const Weights& weights, const PixelRegion& region,
                std::shared_ptr<gpu::Drawable> present, PixelRegion presented, std::function<void()> completion) const;

    Renderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
             std::shared_ptr<gpu::RenderPipelineState> pipeline);

private:
    // One pass: a draw of the whole target, or one for each rectangle of `region`.
    bool encode(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                const program::Uniforms& uniforms, const PixelRegion* region, std::shared_ptr<gpu::Drawable> present,
                std::optional<PixelRegion> presented, bool waitUntilDone, std::function<void()> completion) const;

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
};

}  // namespace quillane
