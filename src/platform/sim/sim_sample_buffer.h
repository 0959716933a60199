#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/surface.h"

namespace quillane::sim {

// Pixel memory of the capture's own, as frames come in.
class SimSurface : public Surface {
public:
    SimSurface(int width, int height) : width_(width), height_(height), bytes_(std::size_t(width) * height * 4) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    std::size_t bytesPerRow() const override { return std::size_t(width_) * 4; }
    std::uint8_t* baseAddress() override { return bytes_.data(); }

private:
    int width_, height_;
    std::vector<std::uint8_t> bytes_;
};

// A delivered buffer with whatever a test gives it. While a frame the capture made lives, the
// capture counts its surface as in use.
class SimSampleBuffer : public SampleBuffer {
public:
    bool valid = true;
    std::optional<std::vector<Attachments>> attachments;
    std::shared_ptr<ImageBuffer> image;

    // A valid frame of the given status over these pixels; while it lives, `inUse` (if any)
    // counts it.
    SimSampleBuffer(FrameStatus status, std::shared_ptr<SimSurface> pixels,
                    std::shared_ptr<std::atomic<int>> inUse = nullptr);
    SimSampleBuffer() = default;
    ~SimSampleBuffer() override;

    bool isValid() const override { return valid; }
    std::optional<std::vector<Attachments>> sampleAttachments() const override { return attachments; }
    std::shared_ptr<ImageBuffer> imageBuffer() const override { return image; }

private:
    std::shared_ptr<std::atomic<int>> inUse_;
};

}  // namespace quillane::sim
