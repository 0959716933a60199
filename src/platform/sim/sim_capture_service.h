#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/serial_queue.h"
#include "platform/sim/run_loop.h"
#include "platform/sim/sim_sample_buffer.h"
#include "platform/sim/sim_stream.h"
#include "platform/sim/sim_window_server.h"

namespace quillane::sim {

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

    // What its streams ask of it: the faults set for them, how long a start and a stop take,
    // and the run loop that times them.
    std::optional<Error> takeAddOutputFault();
    std::optional<Error> takeStartFault();
    std::chrono::nanoseconds startLatency() const;
    std::chrono::nanoseconds stopLatency() const;
    const std::shared_ptr<RunLoop>& loop() const { return loop_; }

private:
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
