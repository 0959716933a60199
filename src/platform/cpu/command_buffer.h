#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cpu/cpu_device.h"
#include "platform/cpu/draw.h"

namespace quillane::cpu {

// Records draws and presents; once committed, the engine runs them, presents the drawables,
// wakes the waiters and hands the completion handlers to its completion thread.
class CommandBuffer : public gpu::CommandBuffer, public std::enable_shared_from_this<CommandBuffer> {
public:
    explicit CommandBuffer(std::shared_ptr<CpuDevice> device) : device_(std::move(device)) {}

    std::shared_ptr<gpu::RenderCommandEncoder> renderCommandEncoder(
        const gpu::RenderPassDescriptor& descriptor) override;
    void presentDrawable(std::shared_ptr<gpu::Drawable> drawable) override;
    void presentDrawable(std::shared_ptr<gpu::Drawable> drawable, PixelRegion changed) override;
    void addCompletedHandler(std::function<void(gpu::CommandBuffer&)> handler) override;
    void commit() override;
    void waitUntilCompleted() override;

    void record(DrawCall call) { draws_.push_back(std::move(call)); }

private:
    void run();

    std::shared_ptr<CpuDevice> device_;
    std::vector<DrawCall> draws_;
    // Each with what changed since the drawable presented before it, when the whole is not new.
    std::vector<std::pair<std::shared_ptr<gpu::Drawable>, std::optional<PixelRegion>>> drawables_;
    std::vector<std::function<void(gpu::CommandBuffer&)>> handlers_;
    std::mutex mutex_;
    std::condition_variable completedSignal_;
    bool completed_ = false;
};

}  // namespace quillane::cpu
