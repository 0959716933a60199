#include "platform/sim/sim_stream.h"

#include "platform/sim/sim_capture_service.h"

namespace quillane::sim {

std::expected<void, Error> SimStream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                                      std::shared_ptr<SerialQueue> queue) {
    if (auto fault = service_.takeAddOutputFault()) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    outputs_.push_back({std::move(output), type, std::move(queue)});
    return {};
}

void SimStream::startCapture(std::function<void(std::optional<Error>)> completion) {
    auto fault = service_.takeStartFault();
    std::chrono::nanoseconds latency;
    {
        std::lock_guard lock(mutex_);
        state_ = State::starting;
        latency = service_.startLatency();
    }
    service_.loop()->schedule(latency, [self = shared_from_this(), fault, completion = std::move(completion)] {
        {
            std::lock_guard lock(self->mutex_);
            // A stream stopped while it was starting stays stopped.
            if (self->state_ == State::starting) self->state_ = fault ? State::stopped : State::running;
        }
        completion(fault);
    });
}

void SimStream::stopCapture(std::function<void(std::optional<Error>)> completion) {
    std::chrono::nanoseconds latency;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::stopped) state_ = State::stopping;
        ++stopCount_;
        latency = service_.stopLatency();
    }
    service_.loop()->schedule(latency, [self = shared_from_this(), completion = std::move(completion)] {
        {
            std::lock_guard lock(self->mutex_);
            self->state_ = State::stopped;
        }
        completion(std::nullopt);
    });
}

SimStream::State SimStream::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int SimStream::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

bool SimStream::delivers() const {
    const State now = state();
    return now == State::running || now == State::stopping;
}

void SimStream::output(const std::shared_ptr<SampleBuffer>& buffer, StreamOutputType type) {
    std::lock_guard lock(mutex_);
    if (state_ != State::running && state_ != State::stopping) return;
    for (const auto& output : outputs_) {
        if (output.type != type) continue;
        output.queue->async([receiver = output.output, stream = shared_from_this(), buffer, type] {
            if (auto filter = receiver.lock()) filter->streamDidOutputSampleBuffer(*stream, buffer, type);
        });
    }
}

void SimStream::markStopped() {
    std::lock_guard lock(mutex_);
    state_ = State::stopped;
}

void SimStream::reportStop(const Error& error) {
    if (auto delegate = delegate_.lock()) delegate->streamDidStopWithError(*this, error);
}

std::shared_ptr<SerialQueue> SimStream::outputQueue() const {
    std::lock_guard lock(mutex_);
    return outputs_.empty() ? nullptr : outputs_.front().queue;
}

std::vector<StreamOutputType> SimStream::outputTypes() const {
    std::lock_guard lock(mutex_);
    std::vector<StreamOutputType> types;
    for (const auto& output : outputs_) types.push_back(output.type);
    return types;
}

}  // namespace quillane::sim
