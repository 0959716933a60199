#pragma once

// The screen-capture service: what is on screen, and streams of one display's pixels.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/pixel_region.h"
#include "platform/serial_queue.h"
#include "platform/surface.h"

namespace quillane {

struct CaptureWindow {
    std::uint32_t windowID = 0;
    friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
};

struct CaptureDisplay {
    std::uint32_t displayID = 0;
    friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

// What can be captured at one moment.
struct ShareableContent {
    std::vector<CaptureWindow> windows;
    std::vector<CaptureDisplay> displays;
};

// One display, without the listed windows.
struct ContentFilter {
    CaptureDisplay display;
    std::vector<CaptureWindow> excludedWindows;
};

// A time of `value` / `timescale` seconds.
struct FrameTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    friend bool operator==(const FrameTime&, const FrameTime&) = default;
};

inline constexpr std::uint32_t pixelFormat32BGRA = 0x42475241;  // 'BGRA'

struct StreamConfiguration {
    int width = 0;
    int height = 0;
    std::uint32_t pixelFormat = pixelFormat32BGRA;
    FrameTime minimumFrameInterval;
    int queueDepth = 3;
    bool showsCursor = true;
    bool capturesAudio = false;
    friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};

enum class StreamOutputType { screen = 0, audio = 1 };

// The code of a stream's stop error when the user stopped the capture from the system's own
// controls.
inline constexpr int streamErrorUserStopped = -3817;

enum class FrameStatus : std::int64_t { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// The key of a frame's status in its sample attachments.
inline constexpr const char* frameInfoStatus = "SCStreamFrameInfoStatus";
// The key of the rectangles of a complete frame that changed since the frame before, in the
// frame's pixels; a frame without them may have changed anywhere.
inline constexpr const char* frameInfoDirtyRects = "SCStreamFrameInfoDirtyRects";

// The pixels of one frame.
class ImageBuffer {
public:
    virtual ~ImageBuffer() = default;
    // The memory behind the pixels, or null.
    virtual std::shared_ptr<Surface> surface() const = 0;
};

// Pixels held in one surface.
class SurfaceImage : public ImageBuffer {
public:
    explicit SurfaceImage(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) {}
    std::shared_ptr<Surface> surface() const override { return surface_; }

private:
    std::shared_ptr<Surface> surface_;
};

// One buffer a stream delivers: a frame (or audio) with its attachments.
class SampleBuffer {
public:
    using AttachmentValue = std::variant<std::int64_t, double, std::string, std::vector<PixelRect>>;
    using Attachments = std::map<std::string, AttachmentValue>;

    virtual ~SampleBuffer() = default;
    virtual bool isValid() const = 0;
    // The per-sample attachment dictionaries, or none.
    virtual std::optional<std::vector<Attachments>> sampleAttachments() const = 0;
    virtual std::shared_ptr<ImageBuffer> imageBuffer() const = 0;
};

class Stream;

// Receives a stream's buffers, on the queue given when it was added.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void streamDidOutputSampleBuffer(Stream& stream, std::shared_ptr<SampleBuffer> buffer,
                                             StreamOutputType type) = 0;
};

// Told when the system stops a stream by itself, on a thread of the service's.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void streamDidStopWithError(Stream& stream, const Error& error) = 0;
};

class Stream {
public:
    virtual ~Stream() = default;
    // The output is held weakly: a stream does not keep its receiver alive.
    virtual std::expected<void, Error> addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                                       std::shared_ptr<SerialQueue> sampleHandlerQueue) = 0;
    // The completion gets the start's error, if any.
    virtual void startCapture(std::function<void(std::optional<Error>)> completion) = 0;
    virtual void stopCapture(std::function<void(std::optional<Error>)> completion) = 0;
};

class CaptureService {
public:
    virtual ~CaptureService() = default;
    // Whether the process may record the screen; asks the user nothing.
    virtual bool preflightScreenCaptureAccess() = 0;
    // Asks the system to offer the user the permission.
    virtual void requestScreenCaptureAccess() = 0;
    virtual void getShareableContent(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) = 0;
    // The delegate is held weakly.
    virtual std::shared_ptr<Stream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                               std::weak_ptr<StreamDelegate> delegate) = 0;
};

}  // namespace quillane
