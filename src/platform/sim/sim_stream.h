#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/serial_queue.h"

namespace quillane::sim {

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

    // What the service does with it.
    bool delivers() const;
    // Hands the buffer to every output of its type while the stream delivers, on the output's
    // queue.
    void output(const std::shared_ptr<SampleBuffer>& buffer, StreamOutputType type);
    // Stopped at once, as the system stops a capture, without a stop being asked for.
    void markStopped();
    void reportStop(const Error& error);

    const ContentFilter filter;
    const StreamConfiguration configuration;
    const std::thread::id madeOnThread;

private:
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

}  // namespace quillane::sim
