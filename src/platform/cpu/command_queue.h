#pragma once

#include <memory>

#include "platform/cpu/cpu_device.h"
#include "platform/gpu.h"

namespace quillane::cpu {

class CommandQueue : public gpu::CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<CpuDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<gpu::CommandBuffer> commandBuffer() override;

private:
    std::shared_ptr<CpuDevice> device_;
};

}  // namespace quillane::cpu
