#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture.h"
#include "platform/linux/randr_monitors.h"
#include "platform/linux/shm_segment.h"
#include "platform/linux/capture/window_stack.h"

namespace quillane::x11 {

class X11CaptureService;

// One frame's memory, with the server's pixmap and picture over it.
struct FrameBuffer {
    std::shared_ptr<ShmSegment> memory;
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
    // While a sample buffer holds it, the buffer is not drawn into.
    std::atomic<bool> held{false};
};

// The capture of one monitor. Its frames are rebuilt, on the service's thread, in a ring of
// shared-memory buffers as deep as the configuration's queue; a buffer is used again only
// once no sample buffer holds it.
class X11Stream : public Stream, public std::enable_shared_from_this<X11Stream> {
public:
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
    // Something the stream shows has changed: a frame is due once the interval allows.
    void markChanged() { dirty_ = true; }
    bool changed() const { return dirty_; }
    bool wantsFrame(Clock::time_point now) const { return dirty_ && now >= nextFrame_; }
    Clock::time_point nextFrame() const { return nextFrame_; }
    std::shared_ptr<FrameBuffer> freeBuffer() const;
    void compose(const Connection& connection, const Monitor& monitor, const WindowStack& stack,
                 xcb_render_picture_t wallpaper, const FrameBuffer& buffer) const;
    // A frame was made at `now`: the next waits for a change and the minimum interval.
    void frameMade(Clock::time_point now);
    void deliver(std::shared_ptr<FrameBuffer> buffer);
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
    bool dirty_ = true;
    Clock::time_point nextFrame_{};
};

}  // namespace quillane::x11
