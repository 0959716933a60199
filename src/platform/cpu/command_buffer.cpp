#include "platform/cpu/command_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu/gpu_engine.h"

namespace quillane::cpu {

namespace {

// Collects one render pass's state and records a draw call for each draw.
class RenderEncoder : public gpu::RenderCommandEncoder {
public:
    RenderEncoder(std::shared_ptr<CommandBuffer> buffer, std::shared_ptr<CpuTexture> target, Shading shading)
        : buffer_(std::move(buffer)),
          target_(std::move(target)),
          shading_(shading),
          scissor_{0, 0, target_->width(), target_->height()} {}

    void setRenderPipelineState(std::shared_ptr<gpu::RenderPipelineState> pipeline) override {
        pipeline_ = std::move(pipeline);
    }
    void setFragmentTexture(std::shared_ptr<gpu::Texture> texture, int index) override {
        if (index == 0) source_ = std::dynamic_pointer_cast<CpuTexture>(std::move(texture));
    }
    void setFragmentBytes(const void* bytes, std::size_t length, int index) override {
        if (index == 0) std::memcpy(&uniforms_, bytes, std::min(length, sizeof uniforms_));
    }
    // Kept inside the target, as a GPU requires.
    void setScissorRect(gpu::ScissorRect rect) override {
        const int left = std::clamp(rect.x, 0, target_->width()), top = std::clamp(rect.y, 0, target_->height());
        const int right = std::clamp(rect.x + rect.width, left, target_->width());
        const int bottom = std::clamp(rect.y + rect.height, top, target_->height());
        scissor_ = {left, top, right - left, bottom - top};
    }
    void drawPrimitives(gpu::PrimitiveType, int vertexStart, int vertexCount) override {
        // Without a pipeline or a texture to sample, a GPU draws nothing useful; neither do we.
        if (!pipeline_ || !source_ || ended_) return;
        buffer_->record({target_, source_, uniforms_, vertexStart, vertexCount, shading_, scissor_});
    }
    void endEncoding() override { ended_ = true; }

private:
    std::shared_ptr<CommandBuffer> buffer_;
    std::shared_ptr<CpuTexture> target_;
    Shading shading_;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<CpuTexture> source_;
    program::Uniforms uniforms_{};
    gpu::ScissorRect scissor_;
    bool ended_ = false;
};

}  // namespace

std::shared_ptr<gpu::RenderCommandEncoder> CommandBuffer::renderCommandEncoder(
    const gpu::RenderPassDescriptor& descriptor) {
    auto target = std::dynamic_pointer_cast<CpuTexture>(descriptor.colorAttachment0.texture);
    if (device_->faults().noEncoder || !target) return nullptr;
    return std::make_shared<RenderEncoder>(shared_from_this(), std::move(target), device_->shading());
}

void CommandBuffer::presentDrawable(std::shared_ptr<gpu::Drawable> drawable) {
    drawables_.push_back({std::move(drawable), std::nullopt});
}

void CommandBuffer::presentDrawable(std::shared_ptr<gpu::Drawable> drawable, PixelRegion changed) {
    drawables_.push_back({std::move(drawable), std::move(changed)});
}

void CommandBuffer::addCompletedHandler(std::function<void(gpu::CommandBuffer&)> handler) {
    handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    GpuEngine::shared().execute([self = shared_from_this()] { self->run(); });
}

void CommandBuffer::run() {
    for (const DrawCall& call : draws_) draw(call);
    draws_.clear();
    for (auto& [drawable, changed] : drawables_) {
        if (changed) {
            drawable->present(*changed);
        } else {
            drawable->present();
        }
    }
    drawables_.clear();
    {
        std::lock_guard lock(mutex_);
        completed_ = true;
    }
    completedSignal_.notify_all();
    if (!handlers_.empty()) {
        GpuEngine::shared().complete([self = shared_from_this()] {
            for (auto& handler : self->handlers_) handler(*self);
            self->handlers_.clear();
        });
    }
}

void CommandBuffer::waitUntilCompleted() {
    std::unique_lock lock(mutex_);
    completedSignal_.wait(lock, [&] { return completed_; });
}

}  // namespace quillane::cpu
