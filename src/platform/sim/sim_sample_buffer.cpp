#include "platform/sim/sim_sample_buffer.h"

#include <utility>

namespace quillane::sim {

SimSampleBuffer::SimSampleBuffer(FrameStatus status, std::shared_ptr<SimSurface> pixels,
                                 std::shared_ptr<std::atomic<int>> inUse)
    : attachments(std::vector<Attachments>{{{frameInfoStatus, std::int64_t(status)}}}),
      image(std::make_shared<SurfaceImage>(std::move(pixels))),
      inUse_(std::move(inUse)) {
    if (inUse_) ++*inUse_;
}

SimSampleBuffer::~SimSampleBuffer() {
    if (inUse_) --*inUse_;
}

}  // namespace quillane::sim
