#include "filter/renderer.h"

#include <algorithm>
#include <cmath>

namespace quillane {

namespace {

Error noDevice() {
    return {quillaneErrorDomain, 1, "This Mac has no Metal graphics device."};
}

metal::float4 float4Of(const Color& c) { return {c[0], c[1], c[2], c[3]}; }

// 1 in the lane of `channel`, 0 in the other three.
metal::float4 mask(int channel) {
    metal::float4 m;
    (channel == 0 ? m.x : channel == 1 ? m.y : m.z) = 1.0f;
    return m;
}

}  // namespace

Renderer::Renderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                   std::shared_ptr<gpu::RenderPipelineState> pipeline)
    : device_(std::move(device)), queue_(std::move(queue)), pipeline_(std::move(pipeline)) {}

std::expected<std::shared_ptr<Renderer>, Error> Renderer::make() {
    return make(gpu::createSystemDefaultDevice());
}

std::expected<std::shared_ptr<Renderer>, Error> Renderer::make(std::shared_ptr<gpu::Device> device) {
    if (!device) return std::unexpected(noDevice());
    auto queue = device->newCommandQueue();
    if (!queue) return std::unexpected(noDevice());
    auto library = device->newLibraryWithSource(program::source);
    if (!library) return std::unexpected(library.error());
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = (*library)->newFunctionWithName("vertexMain");
    descriptor.fragmentFunction = (*library)->newFunctionWithName("fragmentMain");
    descriptor.colorAttachment0PixelFormat = pixelFormat;
    auto pipeline = device->newRenderPipelineState(descriptor);
    if (!pipeline) return std::unexpected(pipeline.error());
    return std::make_shared<Renderer>(std::move(device), std::move(queue), std::move(*pipeline));
}

float Renderer::encoded(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float Renderer::light(float x) {
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

program::Uniforms Renderer::uniforms(const FilterSettings& settings, float pointSize, const Weights& weights) {
    const Glasses glasses = settings.glasses;
    const auto channels = settings.equalBrightnessChannels();
    // Clamped to what the lenses can be corrected for; not-a-number counts as no leak.
    const float leak = settings.lensLeak > 0.0f ? std::min(settings.lensLeak, FilterSettings::maximumLensLeak) : 0.0f;
    program::Uniforms u{};
    u.textColor = float4Of(glasses.textColor());
    u.dotColor = float4Of(glasses.dotColor());
    u.weights = {weights[0], weights[1], weights[2], 0.0f};
    u.passMask = mask(glasses.passChannel());
    u.solverMask = mask(channels ? channels->solver : 0);
    u.freeMask = mask(channels ? channels->free : 0);
    u.pointSize = pointSize >= 1.0f ? pointSize : 1.0f;  // also catches not-a-number
    u.invert = settings.invert ? 1.0f : 0.0f;
    u.whiteShare = 0.45f;
    u.equalBrightness = channels ? 1.0f : 0.0f;
    // The text must be at least as light as the leak, or the lenses could not show it.
    u.textLevel = std::max(settings.textLevel, encoded(leak));
    u.lensLeak = leak;
    u.strongerPrivacy = settings.strongerPrivacy ? 1.0f : 0.0f;
    return u;
}

void Renderer::render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                      const FilterSettings& settings, float pointSize, const Weights& weights,
                      std::shared_ptr<gpu::Drawable> present, bool waitUntilDone,
                      std::function<void()> completion) const {
    render(std::move(source), std::move(target), uniforms(settings, pointSize, weights), std::move(present),
           waitUntilDone, std::move(completion));
}

void Renderer::render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                      const program::Uniforms& block, std::shared_ptr<gpu::Drawable> present, bool waitUntilDone,
                      std::function<void()> completion) const {
    encode(std::move(source), std::move(target), block, nullptr, std::move(present), std::nullopt, waitUntilDone,
           std::move(completion));
}

bool Renderer::render(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                      const FilterSettings& settings, float pointSize, const Weights& weights,
                      const PixelRegion& region, std::shared_ptr<gpu::Drawable> present, PixelRegion presented,
                      std::function<void()> completion) const {
    return encode(std::move(source), std::move(target), uniforms(settings, pointSize, weights), &region,
                  std::move(present), std::move(presented), false, std::move(completion));
}

bool Renderer::encode(std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> target,
                      const program::Uniforms& block, const PixelRegion* region,
                      std::shared_ptr<gpu::Drawable> present, std::optional<PixelRegion> presented,
                      bool waitUntilDone, std::function<void()> completion) const {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment0 = {std::move(target), region ? gpu::LoadAction::load : gpu::LoadAction::dontCare,
                             gpu::StoreAction::store};

    auto commandBuffer = queue_->commandBuffer();
    auto encoder = commandBuffer ? commandBuffer->renderCommandEncoder(pass) : nullptr;
    if (!encoder) {
        // Nothing can be drawn: skip the frame, but never leave the caller waiting.
        if (completion) completion();
        return false;
    }
    encoder->setRenderPipelineState(pipeline_);
    encoder->setFragmentTexture(std::move(source), 0);
    encoder->setFragmentBytes(&block, sizeof block, 0);
    if (!region) encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    for (const PixelRect& rect : region ? region->rects() : std::vector<PixelRect>{}) {
        encoder->setScissorRect({rect.x, rect.y, rect.width, rect.height});
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }
    encoder->endEncoding();
    if (present && presented) {
        commandBuffer->presentDrawable(std::move(present), std::move(*presented));
    } else if (present) {
        commandBuffer->presentDrawable(std::move(present));
    }
    if (completion) {
        commandBuffer->addCompletedHandler([completion = std::move(completion)](gpu::CommandBuffer&) { completion(); });
    }
    commandBuffer->commit();
    if (waitUntilDone) commandBuffer->waitUntilCompleted();
    return true;
}

}  // namespace quillane
