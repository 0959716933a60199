#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/sim/run_loop.h"
#include "platform/sim/sim_window_server.h"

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

    // A valid frame of the given status over these pixels.
    SimSampleBuffer(FrameStatus status, std::shared_ptr<SimSurface> pixels);
    SimSampleBuffer() = default;
    ~SimSampleBuffer() override;

    bool isValid() const override { return valid; }
    std::optional<std::vector<Attachments>> sampleAttachments() const override { return attachments; }
    std::shared_ptr<ImageBuffer> imageBuffer() const override { return image; }

private:
    friend class SimCaptureService;
    std::shared_ptr<std::atomic<int>> inUse_;
};

class SimCaptureService;

class SimStream : public Stream, public std::enable_shared_from_this<SimStream> {
public:
    // A stopping stream still delivers frames until its stop has taken its time.
    enum class State { made, starting, running, stopping, stopped };

    SimStream(SimCaptureService& service, ContentFilter filter, StreamConfiguration configuration,
              std::weak_ptr<StreamDelegate> delegate)
        : filter(std::move(filter)),
          configuration(configuration),
          madeOnThread(std::this_thread::get_id()),
          service_(service),
          delegate_(std::move(delegate)) {}

    std::expected<void, Error> addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(std::function<void(std::optional<Error>)> completion) override;
    void stopCapture(std::function<void(std::optional<Error>)> completion) override;

    State state() const;
    // How often the capture was asked to stop.
    int stopCount() const;
    std::shared_ptr<SerialQueue> outputQueue() const;
    // The type of each output added, in order.
    std::vector<StreamOutputType> outputTypes() const;

    const ContentFilter filter;
    const StreamConfiguration configuration;
    const std::thread::id madeOnThread;

private:
    friend class SimCaptureService;
    bool delivers() const;
    // Hands the buffer to every output of its type while the stream delivers, on the output's
    // queue.
    void output(const std::shared_ptr<SampleBuffer>& buffer, StreamOutputType type);

    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        std::shared_ptr<SerialQueue> queue;
    };

    SimCaptureService& service_;
    std::weak_ptr<StreamDelegate> delegate_;
    mutable std::mutex mutex_;
    std::vector<Output> outputs_;
    State state_ = State::made;
    int stopCount_ = 0;
};

// Lists the simulated windows and displays, and runs streams that deliver the frames a test
// scripts, with faults on cue. Completions arrive through the run loop.
class SimCaptureService : public CaptureService, public std::enable_shared_from_this<SimCaptureService> {
public:
    // One shareable-content query: when, and with which arguments.
    struct Query {
        std::chrono::nanoseconds time;
        bool excludingDesktopWindows;
        bool onScreenWindowsOnly;
        friend bool operator==(const Query&, const Query&) = default;
    };

    SimCaptureService(std::shared_ptr<RunLoop> loop, std::shared_ptr<SimWindowServer> windows)
        : loop_(std::move(loop)), windows_(std::move(windows)) {}

    bool preflightScreenCaptureAccess() override;
    void requestScreenCaptureAccess() override;

    void getShareableContent(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) override;
    std::shared_ptr<Stream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                       std::weak_ptr<StreamDelegate> delegate) override;

    // What the content lists.
    void addDisplay(std::uint32_t displayID);
    void removeDisplay(std::uint32_t displayID);
    // Leaves the window out of the next `queries` content queries.
    void withholdWindow(std::int64_t windowNumber, int queries);
    // Faults for the next query, output or start.
    void failNextQuery(Error error);
    void failNextAddOutput(Error error);
    // Fails the next start, or the one after `skipping` starts that succeed.
    void failNextStart(Error error, int skipping = 0);
    // How long a start and a stop take, in virtual time.
    void setStartLatency(std::chrono::nanoseconds latency);
    void setStopLatency(std::chrono::nanoseconds latency);
    // Whether the user has granted screen recording.
    void setScreenCaptureAccess(bool granted);
    int accessRequests() const;

    // The content queries so far.
    std::vector<Query> queries() const;
    // Their virtual times.
    std::vector<std::chrono::nanoseconds> queryTimes() const;
    std::vector<std::shared_ptr<SimStream>> streams() const;

    // Delivers a frame of `status` with these pixels (blue, green, red, alpha) to every
    // delivering stream of the display, on its output queue.
    void deliver(std::uint32_t displayID, FrameStatus status, const std::vector<std::uint8_t>& pixels = {});
    // Delivers a buffer as it is, of the given output type.
    void deliverBuffer(std::uint32_t displayID, std::shared_ptr<SampleBuffer> buffer,
                       StreamOutputType type = StreamOutputType::screen);
    // Stops the display's delivering streams as the system would, telling their delegates
    // (user-stopped: code streamErrorUserStopped).
    void stopWithError(std::uint32_t displayID, Error error);
    // Returns once every stop report made so far has been delivered.
    void waitForReports();
    // Frames delivered whose buffers are still alive somewhere.
    int surfacesInUse() const { return *inUse_; }

private:
    friend class SimStream;
    std::optional<Error> takeFault(std::optional<Error>& fault);
    std::optional<Error> takeStartFault();
    std::vector<std::shared_ptr<SimStream>> streamsOf(std::uint32_t displayID, bool (SimStream::*which)() const) const;

    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<SimWindowServer> windows_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> displays_;
    std::map<std::int64_t, int> withheld_;
    std::optional<Error> queryFault_, addOutputFault_, startFault_;
    int startFaultSkips_ = 0;
    std::chrono::nanoseconds startLatency_{0};
    std::chrono::nanoseconds stopLatency_{0};
    bool accessGranted_ = true;
    int accessRequests_ = 0;
    std::vector<Query> queries_;
    std::vector<std::shared_ptr<SimStream>> streams_;
    std::shared_ptr<std::atomic<int>> inUse_ = std::make_shared<std::atomic<int>>(0);
    SerialQueue delegateQueue_{"local.quillane.sim.capture-delegate"};
};

}  // namespace quillane::sim
