#include "platform/sim/sim_capture_service.h"

#include <algorithm>
#include <utility>

namespace quillane::sim {

bool SimCaptureService::preflightScreenCaptureAccess() {
    std::lock_guard lock(mutex_);
    return accessGranted_;
}

void SimCaptureService::requestScreenCaptureAccess() {
    std::lock_guard lock(mutex_);
    ++accessRequests_;
}

void SimCaptureService::setScreenCaptureAccess(bool granted) {
    std::lock_guard lock(mutex_);
    accessGranted_ = granted;
}

int SimCaptureService::accessRequests() const {
    std::lock_guard lock(mutex_);
    return accessRequests_;
}

std::optional<Error> SimCaptureService::takeAddOutputFault() {
    std::lock_guard lock(mutex_);
    return std::exchange(addOutputFault_, std::nullopt);
}

void SimCaptureService::getShareableContent(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) {
    std::expected<std::shared_ptr<const ShareableContent>, Error> result;
    {
        std::lock_guard lock(mutex_);
        queries_.push_back({loop_->now(), excludingDesktopWindows, onScreenWindowsOnly});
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

void SimCaptureService::failNextStart(Error error, int skipping) {
    std::lock_guard lock(mutex_);
    startFault_ = std::move(error);
    startFaultSkips_ = skipping;
}

std::optional<Error> SimCaptureService::takeStartFault() {
    std::lock_guard lock(mutex_);
    if (startFaultSkips_ > 0) {
        --startFaultSkips_;
        return std::nullopt;
    }
    return std::exchange(startFault_, std::nullopt);
}

void SimCaptureService::setStartLatency(std::chrono::nanoseconds latency) {
    std::lock_guard lock(mutex_);
    startLatency_ = latency;
}

void SimCaptureService::setStopLatency(std::chrono::nanoseconds latency) {
    std::lock_guard lock(mutex_);
    stopLatency_ = latency;
}

std::chrono::nanoseconds SimCaptureService::startLatency() const {
    std::lock_guard lock(mutex_);
    return startLatency_;
}

std::chrono::nanoseconds SimCaptureService::stopLatency() const {
    std::lock_guard lock(mutex_);
    return stopLatency_;
}

std::vector<SimCaptureService::Query> SimCaptureService::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::vector<std::chrono::nanoseconds> SimCaptureService::queryTimes() const {
    std::vector<std::chrono::nanoseconds> times;
    for (const Query& query : queries()) times.push_back(query.time);
    return times;
}

std::vector<std::shared_ptr<SimStream>> SimCaptureService::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::vector<std::shared_ptr<SimStream>> SimCaptureService::streamsOf(std::uint32_t displayID,
                                                                     bool (SimStream::*which)() const) const {
    std::vector<std::shared_ptr<SimStream>> found;
    for (const auto& stream : streams()) {
        if (stream->filter.display.displayID == displayID && (*stream.*which)()) found.push_back(stream);
    }
    return found;
}

void SimCaptureService::deliver(std::uint32_t displayID, FrameStatus status, const std::vector<std::uint8_t>& pixels) {
    for (const auto& stream : streamsOf(displayID, &SimStream::delivers)) {
        auto surface = std::make_shared<SimSurface>(stream->configuration.width, stream->configuration.height);
        std::copy_n(pixels.begin(), std::min(pixels.size(), surface->bytesPerRow() * surface->height()),
                    surface->baseAddress());
        auto buffer = std::make_shared<SimSampleBuffer>(status, std::move(surface), inUse_);
        stream->output(buffer, StreamOutputType::screen);
    }
}

void SimCaptureService::deliverBuffer(std::uint32_t displayID, std::shared_ptr<SampleBuffer> buffer,
                                      StreamOutputType type) {
    for (const auto& stream : streamsOf(displayID, &SimStream::delivers)) stream->output(buffer, type);
}

void SimCaptureService::stopWithError(std::uint32_t displayID, Error error) {
    for (const auto& stream : streamsOf(displayID, &SimStream::delivers)) {
        stream->markStopped();
        // Reported like a completion: virtual time waits for it.
        loop_->beginOutsideWork();
        delegateQueue_.async([loop = loop_, stream, error] {
            stream->reportStop(error);
            loop->endOutsideWork();
        });
    }
}

void SimCaptureService::waitForReports() { delegateQueue_.sync([] {}); }

}  // namespace quillane::sim
