// Drawing the captured frames of a display filter, and live settings.
#include <algorithm>
#include <utility>

#include "display/display_filter.h"

namespace quillane {

namespace {

// Drawables not drawn into for more frames than this are drawn whole.
constexpr std::size_t changesKept = 4;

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

// The rectangles the frame says changed, or none when it does not say.
std::optional<PixelRegion> changesOf(const SampleBuffer& buffer) {
    const auto attachments = buffer.sampleAttachments();
    const auto found = attachments->front().find(frameInfoDirtyRects);
    if (found == attachments->front().end()) return std::nullopt;
    const auto* rects = std::get_if<std::vector<PixelRect>>(&found->second);
    if (!rects) return std::nullopt;
    PixelRegion changed;
    for (const PixelRect& rect : *rects) changed.add(rect);
    return changed;
}

}  // namespace

void DisplayFilter::streamDidOutputSampleBuffer(Stream&, std::shared_ptr<SampleBuffer> buffer, StreamOutputType type) {
    if (type != StreamOutputType::screen || !buffer || !isCompleteFrame(*buffer)) return;
    if (countOnly) {
        ++drawn_;
        return;
    }
    const auto changed = changesOf(*buffer);
    unshown_.add(changed ? *changed : PixelRegion(whole()));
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
    // A frame of another size is sampled, each pixel from several: it is drawn whole.
    if (surface->width() != target->width() || surface->height() != target->height()) unshown_ = PixelRegion(whole());
    const PixelRegion region = regionToDraw(*target);
    // The completion holds the frame, so its surface outlives the GPU's reading of it.
    const bool drew = renderer_->render(std::move(source), target, settings_, float(scale_), weights_, region,
                                        std::move(drawable), unshown_, [frame] {});
    ++drawn_;
    if (drew) rendered(target);
}

// A texture that holds the frame drawn some frames ago lacks what changed since; one never
// drawn into, or not for longer than the changes kept, is drawn whole. The GPU draws in order,
// so the frame last drawn into a texture is in it when the next draw starts.
PixelRegion DisplayFilter::regionToDraw(const gpu::Texture& target) const {
    const auto known = std::ranges::find_if(targets_, [&](const auto& t) { return t.first.lock().get() == &target; });
    if (known == targets_.end() || rendered_ - known->second > drawnChanges_.size()) return PixelRegion(whole());
    PixelRegion region = unshown_;
    for (std::uint64_t i = 0; i < rendered_ - known->second; ++i) region.add(drawnChanges_[std::size_t(i)]);
    return region;
}

void DisplayFilter::rendered(const std::shared_ptr<gpu::Texture>& target) {
    drawnChanges_.push_front(std::exchange(unshown_, {}));
    if (drawnChanges_.size() > changesKept) drawnChanges_.pop_back();
    ++rendered_;
    std::erase_if(targets_, [&](const auto& t) { return t.first.expired() || t.first.lock() == target; });
    targets_.emplace_back(target, rendered_);
}

void DisplayFilter::update(FilterSettings settings) {
    frameQueue_->async([self = shared_from_this(), settings] {
        self->settings_ = settings;
        // Every pixel changes.
        self->unshown_ = PixelRegion(self->whole());
        if (self->lastFrame_) self->draw(self->lastFrame_);
    });
}

std::int64_t DisplayFilter::framesDrawn() const {
    std::int64_t drawn = 0;
    frameQueue_->sync([&] { drawn = drawn_; });
    return drawn;
}

}  // namespace quillane
