#include "platform/cpu/command_queue.h"

#include "platform/cpu/command_buffer.h"

namespace quillane::cpu {

std::shared_ptr<gpu::CommandBuffer> CommandQueue::commandBuffer() {
    if (device_->faults().noCommandBuffer) return nullptr;
    return std::make_shared<CommandBuffer>(device_);
}

}  // namespace quillane::cpu
