// Starting and stopping the capture of a display filter.
#include <algorithm>
#include <set>

#include "display/display_filter.h"
#include "platform/platform.h"

namespace quillane {

namespace {

constexpr int overlayQueries = 20;
constexpr std::chrono::milliseconds overlayQueryPause{50};

Error displayNotOffered() { return {quillaneErrorDomain, 2, "macOS doesn't offer this display for capture."}; }

Error overlaysNotListed() {
    return {quillaneErrorDomain, 3, "Couldn't set up the screen capture: macOS didn't list the filter windows."};
}

using ContentResult = std::expected<std::shared_ptr<const ShareableContent>, Error>;
using StartResult = std::optional<Error>;

}  // namespace

Task<DisplayFilter::Overlays> DisplayFilter::findOverlays(std::vector<std::shared_ptr<DisplayFilter>> filters) {
    std::set<std::uint32_t> numbers;
    for (const auto& filter : filters) numbers.insert(std::uint32_t(filter->window()->windowNumber()));
    for (int attempt = 0;; ++attempt) {
        // The overlays were just ordered front; the system may list them only a moment later.
        ContentResult content = co_await completion<ContentResult>([](auto done) {
            platform().captureService->getShareableContent(false, true, std::move(done));
        });
        if (!content) co_return std::unexpected(content.error());
        std::vector<CaptureWindow> windows;
        std::ranges::copy_if((*content)->windows, std::back_inserter(windows),
                             [&](const CaptureWindow& w) { return numbers.contains(w.windowID); });
        if (windows.size() == numbers.size()) co_return Overlays{*content, std::move(windows)};
        if (auto paused = co_await sleepFor(overlayQueryPause); !paused) co_return std::unexpected(paused.error());
        if (attempt == overlayQueries - 1) co_return std::unexpected(overlaysNotListed());
    }
}

StreamConfiguration DisplayFilter::streamConfiguration() const {
    StreamConfiguration configuration;
    configuration.width = int(pixelSize_.width);
    configuration.height = int(pixelSize_.height);
    configuration.pixelFormat = pixelFormat32BGRA;
    configuration.minimumFrameInterval = {1, std::int32_t(frameRate_)};
    configuration.queueDepth = 5;
    configuration.showsCursor = false;
    configuration.capturesAudio = false;
    return configuration;
}

Task<void> DisplayFilter::start(std::shared_ptr<const ShareableContent> content, std::vector<CaptureWindow> overlays) {
    // The filter lives until its start is over, even if its owner lets go of it meanwhile.
    const auto self = shared_from_this();
    co_await resumeOn(platform().backgroundExecutor);
    const auto display = std::ranges::find(content->displays, displayID(), &CaptureDisplay::displayID);
    if (display == content->displays.end()) co_return std::unexpected(displayNotOffered());
    auto stream = platform().captureService->makeStream({*display, std::move(overlays)}, streamConfiguration(),
                                                        weak_from_this());
    if (auto added = stream->addStreamOutput(weak_from_this(), StreamOutputType::screen, frameQueue_); !added) {
        co_return std::unexpected(added.error());
    }
    const StartResult started = co_await completion<StartResult>([&](auto done) { stream->startCapture(std::move(done)); });
    if (started) co_return std::unexpected(*started);
    std::lock_guard lock(streamMutex_);
    stream_ = std::move(stream);
    co_return {};
}

Task<DisplayFilter::Overlays> DisplayFilter::startCapturing(std::vector<std::shared_ptr<DisplayFilter>> filters) {
    auto overlays = co_await findOverlays(filters);
    if (!overlays) co_return std::unexpected(overlays.error());
    for (const auto& filter : filters) {
        if (auto started = co_await filter->start(overlays->content, overlays->windows); !started) {
            co_return std::unexpected(started.error());
        }
    }
    co_return std::move(*overlays);
}

void DisplayFilter::stop() {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(streamMutex_);
        stream = std::move(stream_);
    }
    window_->orderOut();
    frameQueue_->async([self = shared_from_this()] { self->lastFrame_.reset(); });
    if (stream) {
        // Not waited for: the capture ends in its own time, and its error changes nothing.
        stream->stopCapture([stream](std::optional<Error>) {});
    }
}

void DisplayFilter::streamDidStopWithError(Stream&, const Error& error) {
    if (onStopped) onStopped(error);
}

}  // namespace quillane
