#include "platform/sim/sim_capture.h"

#include <algorithm>
#include <utility>

namespace quillane::sim {

SimSampleBuffer::SimSampleBuffer(FrameStatus status, std::shared_ptr<SimSurface> pixels)
    : attachments(std::vector<Attachments>{{{frameInfoStatus, std::int64_t(status)}}}),
      image(std::make_shared<SimImageBuffer>(std::move(pixels))) {}

SimSampleBuffer::~SimSampleBuffer() {
    if (inUse_) --*inUse_;
}

std::expected<void, Error> SimStream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                                      std::shared_ptr<SerialQueue> queue) {
    if (auto fault = service_.takeFault(service_.addOutputFault_)) return std::unexpected(*fault);
    std::lock_guard lock(mutex_);
    outputs_.push_back({std::move(output), type, std::move(queue)});
    return {};
}

void SimStream::startCapture(std::function<void(std::optional<Error>)> completion) {
    auto fault = service_.takeFault(service_.startFault_);
    std::chrono::nanoseconds latency;
    {
        std::lock_guard lock(mutex_);
        state_ = State::starting;
        std::lock_guard serviceLock(service_.mutex_);
        latency = service_.startLatency_;
    }
    service_.loop_->schedule(latency, [self = shared_from_this(), fault, completion = std::move(completion)] {
        {
            std::lock_guard lock(self->mutex_);
            // A stream stopped while it was starting stays stopped.
            if (self->state_ == State::starting) self->state_ = fault ? State::stopped : State::running;
        }
        completion(fault);
    });
}

void SimStream::stopCapture(std::function<void(std::optional<Error>)> completion) {
    {
        std::lock_guard lock(mutex_);
        state_ = State::stopped;
        ++stopCount_;
    }
    service_.loop_->post([completion = std::move(completion)] { completion(std::nullopt); });
}

SimStream::State SimStream::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int SimStream::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

void SimStream::output(const std::shared_ptr<SampleBuffer>& buffer, StreamOutputType type) {
    std::lock_guard lock(mutex_);
    if (state_ != State::running) return;
    for (const auto& output : outputs_) {
        output.queue->async([receiver = output.output, stream = shared_from_this(), buffer, type] {
            if (auto filter = receiver.lock()) filter->streamDidOutputSampleBuffer(*stream, buffer, type);
        });
    }
}

std::shared_ptr<SerialQueue> SimStream::outputQueue() const {
    std::lock_guard lock(mutex_);
    return outputs_.empty() ? nullptr : outputs_.front().queue;
}

std::optional<Error> SimCaptureService::takeFault(std::optional<Error>& fault) {
    std::lock_guard lock(mutex_);
    return std::exchange(fault, std::nullopt);
}

void SimCaptureService::getShareableContent(
    bool, bool, std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) {
    std::expected<std::shared_ptr<const ShareableContent>, Error> result;
    {
        std::lock_guard lock(mutex_);
        queryTimes_.push_back(loop_->now());
        if (queryFault_) {
            result = std::unexpected(*std::exchange(queryFault_, std::nullopt));
        } else {
            auto content = std::make_shared<ShareableContent>();
            for (const auto& window : windows_->windows()) {
                auto withheld = withheld_.find(window->windowNumber());
                if (withheld != withheld_.end() && withheld->second-- > 0) continue;
                if (window->onScreen) content->windows.push_back({std::uint32_t(window->windowNumber())});
            }
            for (std::uint32_t display : displays_) content->displays.push_back({display});
            result = std::move(content);
        }
    }
    loop_->post([completion = std::move(completion), result = std::move(result)] { completion(result); });
}

std::shared_ptr<Stream> SimCaptureService::makeStream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      std::weak_ptr<StreamDelegate> delegate) {
    auto stream = std::make_shared<SimStream>(*this, filter, configuration, std::move(delegate));
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return stream;
}

void SimCaptureService::addDisplay(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    displays_.push_back(displayID);
}

void SimCaptureService::removeDisplay(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    std::erase(displays_, displayID);
}

void SimCaptureService::withholdWindow(std::int64_t windowNumber, int queries) {
    std::lock_guard lock(mutex_);
    withheld_[windowNumber] = queries;
}

void SimCaptureService::failNextQuery(Error error) {
    std::lock_guard lock(mutex_);
    queryFault_ = std::move(error);
}

void SimCaptureService::failNextAddOutput(Error error) {
    std::lock_guard lock(mutex_);
    addOutputFault_ = std::move(error);
}

void SimCaptureService::failNextStart(Error error) {
    std::lock_guard lock(mutex_);
    startFault_ = std::move(error);
}

void SimCaptureService::setStartLatency(std::chrono::nanoseconds latency) {
    std::lock_guard lock(mutex_);
    startLatency_ = latency;
}

std::vector<std::chrono::nanoseconds> SimCaptureService::queryTimes() const {
    std::lock_guard lock(mutex_);
    return queryTimes_;
}

std::vector<std::shared_ptr<SimStream>> SimCaptureService::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::vector<std::shared_ptr<SimStream>> SimCaptureService::runningStreams(std::uint32_t displayID) const {
    std::vector<std::shared_ptr<SimStream>> running;
    for (const auto& stream : streams()) {
        if (stream->filter.display.displayID == displayID && stream->state() == SimStream::State::running) {
            running.push_back(stream);
        }
    }
    return running;
}

void SimCaptureService::deliver(std::uint32_t displayID, FrameStatus status, const std::vector<std::uint8_t>& pixels) {
    for (const auto& stream : runningStreams(displayID)) {
        auto surface = std::make_shared<SimSurface>(stream->configuration.width, stream->configuration.height);
        std::copy_n(pixels.begin(), std::min(pixels.size(), surface->bytesPerRow() * surface->height()),
                    surface->baseAddress());
        auto buffer = std::make_shared<SimSampleBuffer>(status, std::move(surface));
        ++*inUse_;
        buffer->inUse_ = inUse_;
        stream->output(buffer, StreamOutputType::screen);
    }
}

void SimCaptureService::deliverBuffer(std::uint32_t displayID, std::shared_ptr<SampleBuffer> buffer,
                                      StreamOutputType type) {
    for (const auto& stream : runningStreams(displayID)) stream->output(buffer, type);
}

void SimCaptureService::stopWithError(std::uint32_t displayID, Error error) {
    for (const auto& stream : runningStreams(displayID)) {
        {
            std::lock_guard lock(stream->mutex_);
            stream->state_ = SimStream::State::stopped;
        }
        // Reported like a completion: virtual time waits for it.
        loop_->beginOutsideWork();
        delegateQueue_.async([loop = loop_, stream, error] {
            if (auto delegate = stream->delegate_.lock()) delegate->streamDidStopWithError(*stream, error);
            loop->endOutsideWork();
        });
    }
}

void SimCaptureService::waitForReports() { delegateQueue_.sync([] {}); }

}  // namespace quillane::sim
