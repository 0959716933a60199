#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture.h"
#include "platform/linux/x11/randr_monitors.h"
#include "platform/linux/x11/shm_segment.h"
#include "platform/linux/x11/capture/window_stack.h"
#include "platform/pixel_region.h"

namespace quillane::x11 {

class X11CaptureService;

// One frame's memory, with the server's pixmap and picture over it.
struct FrameBuffer {
    std::shared_ptr<ShmSegment> memory;
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
    // What changed on the monitor since the buffer was last filled, in monitor pixels.
    PixelRegion stale;
};

// The capture of one monitor. Its frames are rebuilt, on the service's thread, in shared-memory
// buffers, each only where the monitor changed since that buffer was last filled; a buffer is
// filled again only while no texture reads it. Each frame says what changed since the frame
// before. Frames come on a grid of the minimum interval, so that a screen that changes at the
// display's rate gives a frame for each change.
class X11Stream : public Stream, public std::enable_shared_from_this<X11Stream> {
public:
    // Buffers per stream: the filter reads a frame before the next is due, and the buffer's
    // memory is shared with the X server, which grows by it too.
    static constexpr int bufferCount = 1;

    X11Stream(std::weak_ptr<X11CaptureService> service, ContentFilter filter, StreamConfiguration configuration,
              std::weak_ptr<StreamDelegate> delegate);
    ~X11Stream() override;

    std::expected<void, Error> addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                               std::shared_ptr<SerialQueue> sampleHandlerQueue) override;
    void startCapture(std::function<void(std::optional<Error>)> completion) override;
    void stopCapture(std::function<void(std::optional<Error>)> completion) override;

    using Clock = std::chrono::steady_clock;

    // The rest runs on the service's thread.
    bool allocate(const std::shared_ptr<Connection>& connection);
    void release(const Connection& connection);
    // Lets go of the buffers without a word to the server: for a connection that is lost.
    void dropBuffers() { buffers_.clear(); }
    std::uint32_t monitorName() const { return filter_.display.displayID; }
    const std::vector<CaptureWindow>& excludedWindows() const { return filter_.excludedWindows; }
    bool excludes(xcb_window_t window) const;
    // The pixels changed (root pixels): whether any of the monitor's did; a frame is then due
    // once the interval allows.
    bool damaged(PixelRegion onRoot, const Rect& monitor);
    // Something may have changed: a frame is made once what changed is known.
    void markChanged() { dirty_ = true; }
    bool changed() const { return dirty_; }
    bool hasChanges() const { return !changes_.empty(); }
    // Whether nothing the stream shows changed after all; then no frame is due.
    bool unchanged() {
        dirty_ = !changes_.empty();
        return !dirty_;
    }
    // A frame is due, or is once what changed is known.
    bool due(Clock::time_point now) const { return dirty_ && now >= nextFrame_; }
    Clock::time_point nextFrame() const { return nextFrame_; }
    std::shared_ptr<FrameBuffer> freeBuffer() const;
    void compose(const Connection& connection, const Monitor& monitor, const WindowStack& stack,
                 xcb_render_picture_t wallpaper, FrameBuffer& buffer) const;
    // A frame was made at `now`: the next waits for a change and the minimum interval.
    void frameMade(Clock::time_point now);
    void deliver(const std::shared_ptr<FrameBuffer>& buffer);
    void reportStop(const Error& error);

private:
    Clock::duration frameInterval() const;

    // Runs `job` with the service on its thread, or fails the completion when the service is gone.
    void onService(std::function<void(X11CaptureService&)> job, const std::function<void(std::optional<Error>)>& completion);

    // The service holds its running streams, not the other way round.
    const std::weak_ptr<X11CaptureService> service_;
    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const std::weak_ptr<StreamDelegate> delegate_;

    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        std::shared_ptr<SerialQueue> queue;
    };
    std::mutex mutex_;
    std::vector<Output> outputs_;

    std::vector<std::shared_ptr<FrameBuffer>> buffers_;
    // What changed since the last frame made.
    PixelRegion changes_;
    bool dirty_ = true;
    Clock::time_point nextFrame_{};
};

}  // namespace quillane::x11
