#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/log.h"

namespace quillane::x11 {

class X11Stream;

// Takes the overlays down when the filtered picture stops following the screen, so that a
// frozen picture never hides what the user types. On a thread and a connection of its own, it
// looks at every display ten times a second: when the screen under an overlay has changed and
// the overlay has shown nothing since, for two seconds, or the capture's thread has not answered
// for as long, it unmaps every overlay, says why in the log, and stops every capture with an
// error, which switches the filter off. Overlays that show nothing (fully transparent) are not
// watched.
class FrameWatchdog {
public:
    static constexpr std::chrono::milliseconds patience{2000};
    using Clock = std::chrono::steady_clock;

    explicit FrameWatchdog(std::shared_ptr<Log> log);
    ~FrameWatchdog();
    FrameWatchdog(const FrameWatchdog&) = delete;
    FrameWatchdog& operator=(const FrameWatchdog&) = delete;

    // Overlays, from the main thread: shown and visible over these pixels, or not.
    void overlayShown(xcb_window_t window, Rect pixels);
    void overlayHidden(xcb_window_t window);
    // From the overlay's layer: a frame is on screen.
    void presented(xcb_window_t window);

    // Captures, from the capture's thread, which `ask` runs jobs on.
    void streamStarted(const std::shared_ptr<X11Stream>& stream, Rect monitor, std::function<void(std::function<void()>)> ask);
    void streamStopped(const X11Stream& stream);
    // What the stream shows has changed.
    void changed(const X11Stream& stream);
    // The monitors show nothing now: changes not yet shown are no reason any more.
    void blanked();

private:
    struct Overlay {
        Rect pixels;
        Clock::time_point lastPresent;
    };
    struct Watched {
        std::weak_ptr<X11Stream> stream;
        Rect monitor;
        // The first change since the overlay over the monitor last showed a frame.
        std::optional<Clock::time_point> firstUnshown;
    };

    void run();
    // With the lock held: why the picture is frozen, or none.
    std::optional<std::string> frozen(Clock::time_point now);
    // The last frame an overlay over the monitor showed; none when no watched overlay is there.
    std::optional<Clock::time_point> lastPresentOver(const Rect& monitor) const;
    void takeDown(const std::string& why, std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<Log> log_;
    std::unique_ptr<Connection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quitting_ = false;
    std::map<xcb_window_t, Overlay> overlays_;
    std::vector<Watched> streams_;
    // Runs a job on the capture's thread; the time of the question not yet answered.
    std::function<void(std::function<void()>)> ask_;
    std::optional<Clock::time_point> asked_;
    std::thread thread_;
};

}  // namespace quillane::x11
