#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "display/live_filter.h"
#include "platform/capture.h"
#include "platform/geometry.h"
#include "platform/screen.h"
#include "platform/serial_queue.h"
#include "platform/task.h"
#include "platform/window.h"

namespace quillane {

// The live filter of one display: a click-through overlay window over the whole display, a
// capture of the display without the overlays, and the filtered drawing of every complete
// frame into the overlay.
class DisplayFilter : public LiveFilter,
                      public StreamOutput,
                      public StreamDelegate,
                      public std::enable_shared_from_this<DisplayFilter> {
public:
    // The overlay windows of a set of filters, and the content they were found in.
    struct Overlays {
        std::shared_ptr<const ShareableContent> content;
        std::vector<CaptureWindow> windows;
    };

    // A filter for the screen, its window built and hidden; none when the screen has no usable
    // display number.
    static std::shared_ptr<DisplayFilter> make(const Screen& screen, std::shared_ptr<Renderer> renderer,
                                               FilterSettings settings);

    void show() override;
    // The overlay window's alpha value.
    void setAlphaValue(double alpha) override { window_->setAlphaValue(alpha); }
    // Looks the filters' overlay windows up in the shareable content, until all are listed.
    static Task<Overlays> findOverlays(std::vector<std::shared_ptr<DisplayFilter>> filters);
    // Starts capturing this filter's display without any of `overlays`; runs off the main thread.
    Task<void> start(std::shared_ptr<const ShareableContent> content, std::vector<CaptureWindow> overlays);
    // Finds the filters' overlays, then starts each filter's capture in order, each without
    // any overlay; fails at the first failure, leaving the filters after it unstarted.
    static Task<Overlays> startCapturing(std::vector<std::shared_ptr<DisplayFilter>> filters);
    // Hides the overlay and stops the capture without waiting for it to end.
    void stop() override;
    // Stores the settings and redraws the last frame with them, on the frame queue.
    void update(FilterSettings settings) override;
    // Frames drawn (or counted) so far, once every frame task queued before this read has run.
    std::int64_t framesDrawn() const override;

    void streamDidOutputSampleBuffer(Stream& stream, std::shared_ptr<SampleBuffer> buffer,
                                     StreamOutputType type) override;
    void streamDidStopWithError(Stream& stream, const Error& error) override;

    const std::shared_ptr<Window>& window() const { return window_; }

private:
    // Only make() builds filters, so that none exists without its window.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    DisplayFilter(Passkey, std::uint32_t displayID, std::shared_ptr<Renderer> renderer, FilterSettings settings,
                  const Screen& screen);

private:
    void buildWindow(const Screen& screen);
    void setUpLayer();
    void draw(const std::shared_ptr<SampleBuffer>& frame);
    // What the texture must be drawn again in so that it shows the frame drawn now.
    PixelRegion regionToDraw(const gpu::Texture& target) const;
    void rendered(const std::shared_ptr<gpu::Texture>& target);
    PixelRect whole() const { return {0, 0, int(pixelSize_.width), int(pixelSize_.height)}; }
    StreamConfiguration streamConfiguration() const;

    std::shared_ptr<Window> window_;
    const std::shared_ptr<Renderer> renderer_;
    const std::shared_ptr<MetalLayer> metalLayer_;
    const double scale_;
    const Size pixelSize_;
    const Weights weights_;
    const std::int64_t frameRate_;
    const std::shared_ptr<SerialQueue> frameQueue_;

    // Set by start() on the background executor, taken by stop() on the main thread.
    std::mutex streamMutex_;
    std::shared_ptr<Stream> stream_;

    // Touched on the frame queue only.
    FilterSettings settings_;
    std::shared_ptr<SampleBuffer> lastFrame_;
    std::int64_t drawn_ = 0;
    // What changed since the last frame drawn (everything, at first and after a settings
    // change), and what each of the last frames drawn changed, newest first.
    PixelRegion unshown_;
    std::deque<PixelRegion> drawnChanges_;
    // The drawables' textures, each with the number of the frame last drawn into it.
    std::uint64_t rendered_ = 0;
    std::vector<std::pair<std::weak_ptr<gpu::Texture>, std::uint64_t>> targets_;
};

}  // namespace quillane
