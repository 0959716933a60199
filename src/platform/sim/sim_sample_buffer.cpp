#include "platform/sim/sim_sample_buffer.h"

#include <utility>

namespace quillane::sim {

SimSampleBuffer::SimSampleBuffer(FrameStatus status, std::shared_ptr<SimSurface> pixels)
    : attachments(std::vector<Attachments>{{{frameInfoStatus, std::int64_t(status)}}}),
      image(std::make_shared<SurfaceImage>(std::move(pixels))) {}

SimSampleBuffer::~SimSampleBuffer() {
    if (inUse_) --*inUse_;
}

}  // namespace quillane::sim
