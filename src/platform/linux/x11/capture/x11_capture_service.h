#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/linux/x11/capture/backdrop.h"
#include "platform/linux/x11/capture/frame_watchdog.h"
#include "platform/linux/x11/capture/redirection.h"
#include "platform/linux/x11/capture/window_stack.h"
#include "platform/linux/x11/randr_monitors.h"

namespace quillane::x11 {

class X11Stream;

// Screen capture on X11. Reading the root window would show the overlays, and so feed the
// filter its own output; instead each monitor's picture is rebuilt from the windows' own
// pixels (Composite), wallpaper first, bottom to top, leaving out every excluded window. Only
// what changed is rebuilt: what the windows' Damage objects report, and what windows that map,
// unmap, move, change shape or go up or down the stack show or lay bare. An unchanged screen
// costs nothing. All X work runs on one thread of the service's, on its own connection.
class X11CaptureService : public CaptureService, public std::enable_shared_from_this<X11CaptureService> {
public:
    // The watchdog hears of every stream and of every change it shows.
    static std::shared_ptr<X11CaptureService> make(std::shared_ptr<FrameWatchdog> watchdog);
    ~X11CaptureService() override;

    // Every X11 client may read the screen.
    bool preflightScreenCaptureAccess() override { return true; }
    void requestScreenCaptureAccess() override {}
    void getShareableContent(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) override;
    std::shared_ptr<Stream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                       std::weak_ptr<StreamDelegate> delegate) override;

    // Wakes the capture thread: a frame buffer was let go, or a job is waiting.
    void wake() const;
    // Runs the job on the capture thread.
    void post(std::function<void()> job);

    // On the capture thread: what a stream's start and stop ask of the service.
    std::expected<void, Error> start(const std::shared_ptr<X11Stream>& stream);
    void stop(const std::shared_ptr<X11Stream>& stream);

private:
    using Clock = std::chrono::steady_clock;

    explicit X11CaptureService(std::shared_ptr<FrameWatchdog> watchdog);
    void run();
    void runJobs();
    void handleEvents();
    void handle(const xcb_generic_event_t& event);
    // Makes the frames that are due; the longest the thread may then sleep.
    std::optional<Clock::duration> makeDueFrames();
    void monitorsChanged();
    void watchScreenSaver();
    void streamStopped(const std::shared_ptr<X11Stream>& stream, const Error& error);
    void connectionLost();

    // On the capture thread.
    ShareableContent content(bool onScreenWindowsOnly) const;
    // The watchdog hears of the changes that the blanked screen did not show.
    void tellChangesMadeWhileBlanked();
    void changed(X11Stream& stream);
    // The pixels changed, in root pixels; `window`, when one changed them, is left out of the
    // streams that exclude it.
    void damaged(const PixelRegion& onRoot, xcb_window_t window = XCB_NONE);
    void damagedEverywhere();
    // A window's place, size, shape, stacking or mapping may have changed.
    void touched(xcb_window_t window);
    // Reads the stack again; what the touched windows covered before and cover now changed.
    void refreshStack();
    void subtractDamage();
    std::set<xcb_window_t> excludedByAll() const;

    // Set once at construction.
    const std::shared_ptr<FrameWatchdog> watchdog_;
    std::shared_ptr<Connection> connection_;
    std::optional<Error> unusable_;
    int wakeFd_ = -1;

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool quitting_ = false;
    std::thread thread_;

    // Touched on the capture thread only.
    std::vector<std::shared_ptr<X11Stream>> running_;
    std::vector<Monitor> monitors_;
    std::unique_ptr<WindowStack> stack_;
    bool stackStale_ = true;
    std::set<xcb_window_t> touched_;
    // The Damage objects that reported since their last subtraction.
    std::set<xcb_damage_damage_t> reported_;
    std::unique_ptr<Redirection> redirection_;
    std::unique_ptr<Backdrop> backdrop_;
    // The screen saver's event, when the server has the extension, and whether it blanks now.
    std::uint8_t screenSaverEvent_ = 0;
    bool blanked_ = false;
};

}  // namespace quillane::x11
