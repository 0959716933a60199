// Drawing the captured frames of a display filter, and live settings.
#include "display/display_filter.h"

namespace quillane {

namespace {

// Whether the buffer holds a complete frame, by the status in its first attachment dictionary.
bool isCompleteFrame(const SampleBuffer& buffer) {
    if (!buffer.isValid()) return false;
    const auto attachments = buffer.sampleAttachments();
    if (!attachments || attachments->empty()) return false;
    const auto status = attachments->front().find(frameInfoStatus);
    if (status == attachments->front().end()) return false;
    const auto* value = std::get_if<std::int64_t>(&status->second);
    return value && *value == std::int64_t(FrameStatus::complete);
}

}  // namespace

void DisplayFilter::streamDidOutputSampleBuffer(Stream&, std::shared_ptr<SampleBuffer> buffer, StreamOutputType type) {
    if (type != StreamOutputType::screen || !buffer || !isCompleteFrame(*buffer)) return;
    if (countOnly) {
        ++drawn_;
        return;
    }
    lastFrame_ = std::move(buffer);
    draw(lastFrame_);
}

void DisplayFilter::draw(const std::shared_ptr<SampleBuffer>& frame) {
    const auto imageBuffer = frame->imageBuffer();
    const auto surface = imageBuffer ? imageBuffer->surface() : nullptr;
    if (!surface) return;
    auto descriptor =
        gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, surface->width(), surface->height(), false);
    descriptor.usage = gpu::TextureUsage::shaderRead;
    auto source = renderer_->device()->newTexture(descriptor, surface, 0);
    if (!source) return;
    auto drawable = metalLayer_->nextDrawable();
    if (!drawable) return;
    auto target = drawable->texture();
    // The completion holds the frame, so its surface outlives the GPU's reading of it.
    renderer_->render(std::move(source), std::move(target), settings_, float(scale_), weights_, std::move(drawable),
                      false, [frame] {});
    ++drawn_;
}

void DisplayFilter::update(FilterSettings settings) {
    frameQueue_->async([self = shared_from_this(), settings] {
        self->settings_ = settings;
        if (self->lastFrame_) self->draw(self->lastFrame_);
    });
}

std::int64_t DisplayFilter::framesDrawn() const {
    std::int64_t drawn = 0;
    frameQueue_->sync([&] { drawn = drawn_; });
    return drawn;
}

}  // namespace quillane
