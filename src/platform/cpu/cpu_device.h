#pragma once

#include <atomic>
#include <memory>

#include "platform/cpu/draw.h"
#include "platform/gpu.h"

namespace quillane::cpu {

// Switches that make the device fail where a real GPU may, so that every failure path of its
// users can be exercised.
struct Faults {
    std::atomic<bool> noCommandQueue{false};
    std::atomic<bool> noCommandBuffer{false};
    std::atomic<bool> noEncoder{false};
};

// The software GPU: runs the filter program on the CPU, the fast way unless asked for the
// reference.
class CpuDevice : public gpu::Device, public std::enable_shared_from_this<CpuDevice> {
public:
    explicit CpuDevice(Shading shading = Shading::fast) : shading_(shading) {}

    std::shared_ptr<gpu::CommandQueue> newCommandQueue() override;
    // Accepts only the filter program built into the executable; any other text is a compile
    // error, since this device can run nothing else.
    std::expected<std::shared_ptr<gpu::Library>, Error> newLibraryWithSource(std::string_view source) override;
    std::expected<std::shared_ptr<gpu::RenderPipelineState>, Error> newRenderPipelineState(
        const gpu::RenderPipelineDescriptor& descriptor) override;
    std::shared_ptr<gpu::Texture> newTexture(const gpu::TextureDescriptor& descriptor) override;
    std::shared_ptr<gpu::Texture> newTexture(const gpu::TextureDescriptor& descriptor,
                                             std::shared_ptr<Surface> surface, int plane) override;

    Faults& faults() { return faults_; }
    Shading shading() const { return shading_; }

private:
    const Shading shading_;
    Faults faults_;
};

// Whether createSystemDefaultDevice() finds a device (tests turn it off).
void setSystemHasDevice(bool hasDevice);

}  // namespace quillane::cpu
