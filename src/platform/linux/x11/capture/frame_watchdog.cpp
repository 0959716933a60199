/*
 * Compares, on a thread of its own, when a monitor first changed without being shown with when an
 * overlay there last presented a frame. Other threads record these times through the public
 * methods, and one mutex guards all of the state. The same loop posts a small job to the capture's
 * thread and notes when, and the job's answer clears that note. When either wait runs out, the
 * overlays are unmapped and the streams are told, after which the thread sleeps until a new stream
 * starts.
 */
#include "platform/linux/x11/capture/frame_watchdog.h"

#include <pthread.h>

#include <algorithm>

#include "platform/linux/x11/capture/x11_stream.h"

namespace quillane::x11 {

namespace {

// Rectangles that only touch don't count: one ending at x 1920 and one starting there share no
// pixel.
bool intersect(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && a.y < b.y + b.height && a.x + a.width > b.x && a.y + a.height > b.y;
}

Error frozenError(const std::string& why) {
    return makeError(ErrorCode::pictureFrozen, "The filtered picture stopped following the screen (" + why +
                                                   "), so the filter was taken off the screen.");
}

}  // namespace

FrameWatchdog::FrameWatchdog(std::shared_ptr<Log> log) : log_(std::move(log)) {
    // Without a connection the watchdog still runs and stops the captures, but unmaps nothing
    // itself.
    if (auto connection = Connection::open()) connection_ = std::move(*connection);
    thread_ = std::thread([this] { run(); });
}

FrameWatchdog::~FrameWatchdog() {
    {
        // Set under the lock, so the change can't fall between the thread's check and its wait and
        // be missed.
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FrameWatchdog::overlayShown(xcb_window_t window, Rect pixels) {
    std::lock_guard lock(mutex_);
    // Being shown counts as a frame, so a new overlay gets the full patience before it is judged.
    overlays_[window] = {pixels, Clock::now()};
}

void FrameWatchdog::overlayHidden(xcb_window_t window) {
    std::lock_guard lock(mutex_);
    overlays_.erase(window);
}

void FrameWatchdog::presented(xcb_window_t window) {
    std::lock_guard lock(mutex_);
    // A frame reported after the overlay was hidden is ignored and does not put it back on the
    // list.
    if (const auto found = overlays_.find(window); found != overlays_.end()) found->second.lastPresent = Clock::now();
}

void FrameWatchdog::streamStarted(const std::shared_ptr<X11Stream>& stream, Rect monitor,
                                  std::function<void(std::function<void()>)> ask) {
    {
        std::lock_guard lock(mutex_);
        streams_.push_back({stream, monitor, std::nullopt});
        // The newest stream's function replaces the last one; a single question stands for all
        // streams.
        ask_ = std::move(ask);
    }
    wake_.notify_all();
}

void FrameWatchdog::streamStopped(const X11Stream& stream) {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [&](const Watched& w) { return w.stream.expired() || w.stream.lock().get() == &stream; });
    // Otherwise a question left open would count as a hang against the next stream.
    if (streams_.empty()) asked_.reset();
}

void FrameWatchdog::changed(const X11Stream& stream) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (Watched& watched : streams_) {
        if (watched.stream.lock().get() != &stream) continue;
        // After a frame at 5.0 s, a change at 5.2 starts the wait and one at 5.3 leaves it alone;
        // after a frame at 5.4, a change at 5.6 starts it anew. With no overlay there, no wait
        // begins.
        const auto shown = lastPresentOver(watched.monitor);
        // A change the overlay has shown a frame since no longer counts; this one starts the wait.
        if (shown && (!watched.firstUnshown || *watched.firstUnshown < *shown)) watched.firstUnshown = now;
    }
}

void FrameWatchdog::blanked() {
    std::lock_guard lock(mutex_);
    for (Watched& watched : streams_) watched.firstUnshown.reset();
}

std::optional<FrameWatchdog::Clock::time_point> FrameWatchdog::lastPresentOver(const Rect& monitor) const {
    std::optional<Clock::time_point> last;
    for (const auto& [window, overlay] : overlays_) {
        if (intersect(overlay.pixels, monitor)) last = std::max(last.value_or(overlay.lastPresent), overlay.lastPresent);
    }
    return last;
}

void FrameWatchdog::run() {
    pthread_setname_np(pthread_self(), "quillane.watch");
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        if (streams_.empty()) {
            // No timeout is needed here: a new stream or the destructor wakes it, and the loop
            // checks again.
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        if (quitting_ || streams_.empty()) continue;
        const auto now = Clock::now();
        if (auto why = frozen(now)) {
            takeDown(*why, lock);
        } else if (!asked_) {
            asked_ = now;
            // This runs with the mutex held and the job locks it too, so `ask` must queue the job
            // and not run it on the spot.
            ask_([this] {
                std::lock_guard answered(mutex_);
                asked_.reset();
            });
        }
    }
}

std::optional<std::string> FrameWatchdog::frozen(Clock::time_point now) {
    if (asked_ && now - *asked_ > patience) return "the capture stopped answering";
    for (const Watched& watched : streams_) {
        if (!watched.firstUnshown || now - *watched.firstUnshown < patience) continue;
        const auto shown = lastPresentOver(watched.monitor);
        // A presented frame does not clear firstUnshown, so the times are compared here: a change
        // at 10.0 s is frozen at 12.0 if the last frame was at 9.9, but not if it was at 10.1.
        if (shown && *shown < *watched.firstUnshown) return "the screen changed and no frame was shown for two seconds";
    }
    return std::nullopt;
}

void FrameWatchdog::takeDown(const std::string& why, std::unique_lock<std::mutex>& lock) {
    // The overlays go first, before the log or any stream can take time.
    if (connection_) {
        for (const auto& [window, overlay] : overlays_) xcb_unmap_window(connection_->get(), window);
        xcb_flush(connection_->get());
    }
    // Owning pointers keep the streams alive once the lock is released.
    std::vector<std::shared_ptr<X11Stream>> stopped;
    for (const Watched& watched : streams_) {
        if (auto stream = watched.stream.lock()) stopped.push_back(stream);
    }
    overlays_.clear();
    streams_.clear();
    asked_.reset();
    const Error error = frozenError(why);
    // Released so that a stream that calls back into the watchdog while stopping doesn't deadlock;
    // run() expects it held again on return.
    lock.unlock();
    log_->log("Overlays taken down: " + error.description());
    // The capture's thread may be the one that hangs: the stops are told from here.
    for (const auto& stream : stopped) stream->reportStop(error);
    lock.lock();
}

}  // namespace quillane::x11
