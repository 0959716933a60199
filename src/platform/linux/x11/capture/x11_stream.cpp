/*
 * Keeps one stream's frame buffers and turns recorded changes into frames. Starting and stopping
 * are posted as jobs, and the service's thread then allocates the buffers, records damage, draws
 * into a free buffer, sets the next frame time and hands the frame to the outputs' queues. Two
 * records of change run side by side: each buffer's stale region is what that buffer still lacks,
 * while changes_ is what differs from the last frame delivered. mutex_ guards outputs_, which is
 * read on delivery and may be added to from elsewhere.
 */
#include "platform/linux/x11/capture/x11_stream.h"

#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>

#include <algorithm>

#include "platform/linux/x11/capture/composition.h"
#include "platform/linux/x11/capture/x11_capture_service.h"

namespace quillane::x11 {

namespace {

PixelRect pixelRectOf(const Rect& r) { return {int(r.x), int(r.y), int(r.width), int(r.height)}; }

}  // namespace

// A complete frame, with what changed since the frame before. Its buffer stays allocated while
// the frame lives; whether it is filled again is up to the textures that read it.
class X11SampleBuffer : public SampleBuffer {
public:
    X11SampleBuffer(std::shared_ptr<FrameBuffer> buffer, std::vector<PixelRect> changed)
        : buffer_(std::move(buffer)), image_(std::make_shared<SurfaceImage>(buffer_->memory)), changed_(std::move(changed)) {}
    bool isValid() const override { return true; }
    std::optional<std::vector<Attachments>> sampleAttachments() const override {
        return std::vector<Attachments>{
            {{frameInfoStatus, std::int64_t(FrameStatus::complete)}, {frameInfoDirtyRects, changed_}}};
    }
    std::shared_ptr<ImageBuffer> imageBuffer() const override { return image_; }

private:
    std::shared_ptr<FrameBuffer> buffer_;
    std::shared_ptr<ImageBuffer> image_;
    const std::vector<PixelRect> changed_;
};

// The service holds running streams by shared pointer, so the stream holds it weakly; a strong
// pointer back would keep both alive.
X11Stream::X11Stream(std::weak_ptr<X11CaptureService> service, ContentFilter filter,
                     StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate)
    : service_(std::move(service)),
      filter_(std::move(filter)),
      configuration_(configuration),
      delegate_(std::move(delegate)) {}

X11Stream::~X11Stream() = default;

std::expected<void, Error> X11Stream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                                      std::shared_ptr<SerialQueue> queue) {
    std::lock_guard lock(mutex_);
    outputs_.push_back({std::move(output), type, std::move(queue)});
    return {};
}

// The completion is called here only when the service has gone, on the caller's thread; otherwise
// the job calls it on the capture thread.
void X11Stream::onService(std::function<void(X11CaptureService&)> job,
                          const std::function<void(std::optional<Error>)>& completion) {
    const auto service = service_.lock();
    if (!service) return completion(makeError(ErrorCode::connectionLost, "The screen capture service has ended."));
    // The service finishes its jobs before it goes, so the job may use it.
    service->post([service = service.get(), job = std::move(job)] { job(*service); });
}

void X11Stream::startCapture(std::function<void(std::optional<Error>)> completion) {
    onService([self = shared_from_this(), completion](X11CaptureService& service) {
        const auto started = service.start(self);
        completion(started ? std::nullopt : std::optional(started.error()));
    }, completion);
}

void X11Stream::stopCapture(std::function<void(std::optional<Error>)> completion) {
    onService([self = shared_from_this(), completion](X11CaptureService& service) {
        service.stop(self);
        completion(std::nullopt);
    }, completion);
}

bool X11Stream::allocate(const std::shared_ptr<Connection>& connection) {
    xcb_connection_t* c = connection->get();
    const auto* argb = xcb_render_util_find_standard_format(xcb_render_util_query_formats(c), XCB_PICT_STANDARD_ARGB_32);
    const int width = configuration_.width, height = configuration_.height;
    // A queue depth of 0 still gives one buffer, and one above bufferCount gives bufferCount.
    for (int i = 0; i < std::clamp(configuration_.queueDepth, 1, bufferCount); ++i) {
        auto buffer = std::make_shared<FrameBuffer>();
        buffer->memory = ShmSegment::make(connection, width, height);
        // Buffers made in earlier rounds stay in buffers_, where release() finds them.
        if (!buffer->memory || !argb) return false;
        // Read by the filter meanwhile, a frame waits for it.
        buffer->memory->onUnused([service = service_] {
            if (auto running = service.lock()) running->wake();
        });
        buffer->stale = PixelRegion({0, 0, width, height});
        buffer->pixmap = xcb_generate_id(c);
        // The pixmap lies in the shared segment itself, so what the server draws needs no copy to
        // reach the frame.
        xcb_shm_create_pixmap(c, buffer->pixmap, connection->root(), std::uint16_t(width), std::uint16_t(height), 32,
                              buffer->memory->id(), 0);
        buffer->picture = xcb_generate_id(c);
        xcb_render_create_picture(c, buffer->picture, buffer->pixmap, argb->id, 0, nullptr);
        buffers_.push_back(std::move(buffer));
    }
    // The first frame shows everything.
    changes_ = PixelRegion({0, 0, width, height});
    return true;
}

void X11Stream::release(const Connection& connection) {
    for (const auto& buffer : buffers_) {
        if (buffer->picture != XCB_NONE) xcb_render_free_picture(connection.get(), buffer->picture);
        if (buffer->pixmap != XCB_NONE) xcb_free_pixmap(connection.get(), buffer->pixmap);
    }
    // Frames still held keep their memory until they are let go.
    buffers_.clear();
    changes_.clear();
}

bool X11Stream::excludes(xcb_window_t window) const {
    return std::ranges::any_of(filter_.excludedWindows, [&](const CaptureWindow& w) { return w.windowID == window; });
}

// With the monitor at 1920, 0, a rectangle at 1900, 10 of 100 by 50 is clipped to 1920, 10 of 80
// by 50 and becomes 0, 10 of 80 by 50 in the frame.
bool X11Stream::damaged(PixelRegion onRoot, const Rect& monitor) {
    onRoot.clip(pixelRectOf(monitor));
    if (onRoot.empty()) return false;
    onRoot.translate(-int(monitor.x), -int(monitor.y));
    // If one buffer takes the next frame, the others still lack this change and must draw it when
    // they are next filled.
    for (const auto& buffer : buffers_) buffer->stale.add(onRoot);
    changes_.add(onRoot);
    dirty_ = true;
    return true;
}

std::shared_ptr<FrameBuffer> X11Stream::freeBuffer() const {
    const auto free = std::ranges::find_if(buffers_, [](const auto& buffer) { return !buffer->memory->isInUse(); });
    return free == buffers_.end() ? nullptr : *free;
}

void X11Stream::compose(const Connection& connection, const Monitor& monitor, const WindowStack& stack,
                        xcb_render_picture_t wallpaper, FrameBuffer& buffer) const {
    const Composition composition{connection, pixelRectOf(monitor.pixels), stack,
                                  [this](xcb_window_t window) { return excludes(window); }, wallpaper};
    composition.draw(buffer.picture, buffer.stale);
    buffer.stale.clear();
    // The server has written the frame into the shared memory once it answers.
    connection.sync();
}

void X11Stream::deliver(const std::shared_ptr<FrameBuffer>& buffer) {
    // The rectangles are against the last frame delivered, and may cover less than compose() drew,
    // since the buffer may have missed several frames.
    auto frame = std::make_shared<X11SampleBuffer>(buffer, changes_.rects());
    changes_.clear();
    std::lock_guard lock(mutex_);
    for (const Output& output : outputs_) {
        if (output.type != StreamOutputType::screen) continue;
        // The task holds the stream and the frame until it has run, but the output weakly, so an
        // output already gone is skipped. All outputs share one frame.
        output.queue->async([receiver = output.output, stream = shared_from_this(), frame] {
            if (auto filter = receiver.lock()) filter->streamDidOutputSampleBuffer(*stream, frame, StreamOutputType::screen);
        });
    }
}

void X11Stream::reportStop(const Error& error) {
    if (auto delegate = delegate_.lock()) delegate->streamDidStopWithError(*this, error);
}

// On the grid of the interval: a frame made late does not put off the next. After a rest the
// grid starts again from the frame made now.
void X11Stream::frameMade(Clock::time_point now) {
    dirty_ = false;
    const auto interval = frameInterval();
    // With an interval of 10 ms and a frame due at 100, one made at 103 puts the next at 110; one
    // made at 125 is past the grid and puts it at 135.
    nextFrame_ = now - nextFrame_ < interval ? nextFrame_ + interval : now + interval;
}

X11Stream::Clock::duration X11Stream::frameInterval() const {
    const FrameTime interval = configuration_.minimumFrameInterval;
    // An interval that is zero or negative means no limit: the next frame time becomes the time of
    // this one.
    if (interval.timescale <= 0 || interval.value <= 0) return {};
    // Divided as doubles, since 1 / 60 in integers would be 0; here it gives about 16.67 ms.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(interval.value) / interval.timescale));
}

}  // namespace quillane::x11
