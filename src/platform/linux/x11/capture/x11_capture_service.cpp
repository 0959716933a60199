/*
 * Runs screen capture on one thread, which loops over posted jobs, X events and due frames, then
 * sleeps until there is more to do. Damage events go to the streams at once as rectangles; a
 * window that was moved, mapped or restacked is noted in touched_ and becomes rectangles when the
 * stack is next read. The first stream to start sets up the event masks, the stack, the backdrop
 * and the redirection, and the last to stop takes them down. Other threads hand work over through
 * post(), so mutex_ guards just the job queue and the quit flag.
 */
#include "platform/linux/x11/capture/x11_capture_service.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/xcb_renderutil.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/linux/x11/capture/redirection.h"
#include "platform/linux/x11/capture/x11_stream.h"

namespace quillane::x11 {

namespace {

constexpr std::array captureExtensions{Extension::composite, Extension::damage, Extension::xfixes, Extension::render,
                                       Extension::shape,     Extension::shm,    Extension::randr};

Error lost() { return makeError(ErrorCode::connectionLost, "The connection to the X server was lost."); }

Error monitorGone(const Connection& connection, std::uint32_t name) {
    return makeError(ErrorCode::monitorGone,
                     "The display \"" + connection.atomName(name) + "\" is no longer attached.");
}

// Covers the signed 16-bit range of X coordinates: -32768 plus 65535 ends at 32767. Each stream
// clips it to its own monitor.
PixelRegion everywhere() { return PixelRegion({-32768, -32768, 65535, 65535}); }

}  // namespace

// The thread starts only once a shared pointer owns the service, because start() needs
// weak_from_this(). It gets a plain pointer: a shared one would keep the service alive, and the
// destructor that ends the thread would not run.
std::shared_ptr<X11CaptureService> X11CaptureService::make(std::shared_ptr<FrameWatchdog> watchdog) {
    auto service = std::shared_ptr<X11CaptureService>(new X11CaptureService(std::move(watchdog)));
    service->thread_ = std::thread([service = service.get()] { service->run(); });
    return service;
}

// A failure here is kept in unusable_ instead of thrown, so the thread still runs and answers
// content and start requests with that error. After a failed open connection_ stays null, which is
// why run() tests it.
X11CaptureService::X11CaptureService(std::shared_ptr<FrameWatchdog> watchdog)
    : watchdog_(std::move(watchdog)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    auto connection = Connection::open();
    if (!connection) {
        unusable_ = connection.error();
        return;
    }
    connection_ = std::move(*connection);
    if (auto ready = connection_->require(captureExtensions); !ready) unusable_ = ready.error();
}

// Jobs posted before this point still run, since run() returns only when the queue is empty too;
// that lets jobs hold a plain pointer to the service. The descriptor is closed after the join
// because the thread polls and reads it until then.
X11CaptureService::~X11CaptureService() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    close(wakeFd_);
}

void X11CaptureService::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake();
}

// The eventfd adds the writes up, so a wake-up sent while the thread is busy is kept and the next
// ppoll returns at once. The write would fail for a full counter, but then the descriptor is
// readable anyway.
void X11CaptureService::wake() const {
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

void X11CaptureService::getShareableContent(
    bool, bool onScreenWindowsOnly,
    std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) {
    post([this, onScreenWindowsOnly, completion = std::move(completion)] {
        if (unusable_) return completion(std::unexpected(*unusable_));
        completion(std::make_shared<const ShareableContent>(content(onScreenWindowsOnly)));
    });
}

std::shared_ptr<Stream> X11CaptureService::makeStream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      std::weak_ptr<StreamDelegate> delegate) {
    return std::make_shared<X11Stream>(shared_from_this(), filter, configuration, std::move(delegate));
}

ShareableContent X11CaptureService::content(bool onScreenWindowsOnly) const {
    xcb_connection_t* c = connection_->get();
    ShareableContent content;
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root()), nullptr));
    if (tree) {
        const auto* ids = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(c, ids[i]));
        for (int i = 0; i < count; ++i) {
            auto attributes = reply(xcb_get_window_attributes_reply(c, cookies[std::size_t(i)], nullptr));
            if (!attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
            if (onScreenWindowsOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            content.windows.push_back({ids[i]});
        }
    }
    for (const Monitor& monitor : activeMonitors(*connection_)) content.displays.push_back({monitor.name});
    return content;
}

std::expected<void, Error> X11CaptureService::start(const std::shared_ptr<X11Stream>& stream) {
    if (unusable_) return std::unexpected(*unusable_);
    monitors_ = activeMonitors(*connection_);
    if (std::ranges::find(monitors_, stream->monitorName(), &Monitor::name) == monitors_.end()) {
        return std::unexpected(monitorGone(*connection_, stream->monitorName()));
    }
    // allocate() may fail with some buffers already made; release() frees those. The stream is not
    // in running_ yet, so nothing else needs undoing.
    if (!stream->allocate(connection_)) {
        stream->release(*connection_);
        return std::unexpected(makeError(ErrorCode::missingExtension, "Can't share frame memory with the X server."));
    }
    xcb_connection_t* c = connection_->get();
    if (running_.empty()) {
        // The root's own ConfigureNotify tells of new, changed and deleted monitors too.
        const std::uint32_t events =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selected before the stack is first read, so that a change in between arrives as an event
        // and is not lost.
        xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &events);
        xcb_randr_select_input(c, connection_->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        watchScreenSaver();
        stack_ = std::make_unique<WindowStack>(*connection_);
        backdrop_ = std::make_unique<Backdrop>(*connection_);
        redirection_ = std::make_unique<Redirection>(*connection_);
    }
    // Added before the update below, because excludedByAll() reads running_. A new stream can
    // shrink that set: a window the others exclude but this one shows must now be redirected.
    running_.push_back(stream);
    // Every top-level window but the overlays keeps its own pixels while a capture runs.
    redirection_->update(excludedByAll());
    stackStale_ = true;
    const auto monitor = std::ranges::find(monitors_, stream->monitorName(), &Monitor::name);
    watchdog_->streamStarted(stream, monitor->pixels, [weak = weak_from_this()](std::function<void()> job) {
        if (auto service = weak.lock()) service->post(std::move(job));
    });
    xcb_flush(c);
    return {};
}

// Does nothing for a stream that is not running, so a second stop, or one after a lost connection,
// sends no X requests.
void X11CaptureService::stop(const std::shared_ptr<X11Stream>& stream) {
    const auto found = std::ranges::find(running_, stream);
    if (found == running_.end()) return;
    running_.erase(found);
    watchdog_->streamStopped(*stream);
    stream->release(*connection_);
    stackStale_ = true;
    if (running_.empty()) {
        xcb_connection_t* c = connection_->get();
        // The stack goes first, as its pictures are of redirected windows. The ids in reported_
        // name Damage objects of that stack, so they must not be subtracted later.
        stack_.reset();
        backdrop_.reset();
        redirection_.reset();
        touched_.clear();
        reported_.clear();
        const std::uint32_t none = 0;
        xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &none);
        xcb_randr_select_input(c, connection_->root(), 0);
    } else {
        redirection_->update(excludedByAll());
    }
    xcb_flush(connection_->get());
}

void X11CaptureService::streamStopped(const std::shared_ptr<X11Stream>& stream, const Error& error) {
    stop(stream);
    stream->reportStop(error);
}

void X11CaptureService::run() {
    pthread_setname_np(pthread_self(), "quillane.capture");
    for (;;) {
        runJobs();
        {
            std::lock_guard lock(mutex_);
            if (quitting_ && jobs_.empty()) return;
        }
        if (connection_ && !unusable_ && connection_->broken()) connectionLost();
        if (!unusable_) handleEvents();
        const auto wait = unusable_ ? std::nullopt : makeDueFrames();
        // Waiting for replies may have read events off the socket: those are handled first.
        if (!unusable_) {
            // ppoll watches the socket, not xcb's own queue: an event already read into it would
            // wait there until something else woke the thread. After one such event the loop
            // starts over and handles the rest before making frames.
            if (auto* queued = xcb_poll_for_queued_event(connection_->get())) {
                handle(*queued);
                std::free(queued);
                continue;
            }
        }
        std::array<pollfd, 2> fds{{{wakeFd_, POLLIN, 0}, {unusable_ ? -1 : xcb_get_file_descriptor(connection_->get()), POLLIN, 0}}};
        // To the nanosecond: frames come on a grid, and a wake-up rounded up to the millisecond
        // would come late for every frame.
        const auto nanoseconds = wait ? std::max<std::int64_t>(0, std::chrono::nanoseconds(*wait).count()) : 0;
        const timespec timeout{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, nullptr);
        // Reading sets the counter back to 0; otherwise each later ppoll would return at once.
        // With no wake-up pending the read does not block.
        std::uint64_t count;
        (void)!read(wakeFd_, &count, sizeof count);
    }
}

void X11CaptureService::runJobs() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void X11CaptureService::handleEvents() {
    while (auto* event = xcb_poll_for_event(connection_->get())) {
        handle(*event);
        std::free(event);
    }
}

void X11CaptureService::handle(const xcb_generic_event_t& event) {
    // The top bit marks an event that another client sent with SendEvent; masking it makes 0x96
    // count as 0x16, XCB_CONFIGURE_NOTIFY.
    const std::uint8_t type = event.response_type & 0x7f;
    switch (type) {
        case 0:  // An error: a window went away under a request; it is skipped until the next read.
            return;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (configure.window == connection_->root()) return monitorsChanged();
            return touched(configure.window);
        }
        case XCB_CREATE_NOTIFY: {
            const auto& create = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (redirection_ && (!backdrop_ || !backdrop_->made(create.window))) redirection_->created(create.window);
            return touched(create.window);
        }
        case XCB_DESTROY_NOTIFY: {
            const auto window = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
            if (redirection_) redirection_->destroyed(window);
            return touched(window);
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (redirection_) redirection_->reparented(reparent.window, reparent.parent);
            return touched(reparent.window);
        }
        case XCB_MAP_NOTIFY:
            return touched(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
        case XCB_UNMAP_NOTIFY:
            return touched(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
        case XCB_GRAVITY_NOTIFY:
            return touched(reinterpret_cast<const xcb_gravity_notify_event_t&>(event).window);
        case XCB_CIRCULATE_NOTIFY:
            return touched(reinterpret_cast<const xcb_circulate_notify_event_t&>(event).window);
        case XCB_PROPERTY_NOTIFY:
            if (backdrop_ && backdrop_->isWallpaperProperty(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom)) {
                backdrop_->markStale();
                damagedEverywhere();
            }
            return;
    }
    // The server hands out extension event numbers at run time, so they are compared here and
    // cannot be cases of the switch. A screenSaverEvent_ of 0 means the extension is absent.
    if (screenSaverEvent_ && type == screenSaverEvent_) {
        blanked_ = reinterpret_cast<const xcb_screensaver_notify_event_t&>(event).state == XCB_SCREENSAVER_STATE_ON;
        // A change made just before is never shown; awake again, each monitor shows what changed
        // on it meanwhile.
        if (blanked_) {
            watchdog_->blanked();
        } else {
            tellChangesMadeWhileBlanked();
        }
        return;
    }
    if (type == connection_->firstEvent(Extension::damage) + XCB_DAMAGE_NOTIFY) {
        const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        reported_.insert(damage.damage);
        // The area is the window's, whose origin the geometry gives on the root.
        const PixelRegion area({damage.geometry.x + damage.area.x, damage.geometry.y + damage.area.y, damage.area.width,
                                damage.area.height});
        // For a window at 100, 50 with damage at 10, 20 of 30 by 40, the area on the root is 110,
        // 70 of 30 by 40. Streams that exclude the window skip it.
        damaged(area, damage.drawable);
    } else if (type == connection_->firstEvent(Extension::shape) + XCB_SHAPE_NOTIFY) {
        touched(reinterpret_cast<const xcb_shape_notify_event_t&>(event).affected_window);
    } else if (type == connection_->firstEvent(Extension::randr) + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
               type == connection_->firstEvent(Extension::randr) + XCB_RANDR_NOTIFY) {
        monitorsChanged();
    }
}

void X11CaptureService::tellChangesMadeWhileBlanked() {
    for (const auto& stream : running_) {
        if (stream->hasChanges()) changed(*stream);
    }
}

// The watchdog hears of changes only while the screen shows them.
void X11CaptureService::changed(X11Stream& stream) {
    stream.markChanged();
    if (!blanked_) watchdog_->changed(stream);
}

// Damage at x 2000, 100 wide, with monitors at 0 to 1919 and 1920 to 3839, changes only streams of
// the second.
void X11CaptureService::damaged(const PixelRegion& onRoot, xcb_window_t window) {
    for (const auto& stream : running_) {
        if (window != XCB_NONE && stream->excludes(window)) continue;
        const auto monitor = std::ranges::find(monitors_, stream->monitorName(), &Monitor::name);
        if (monitor != monitors_.end() && stream->damaged(onRoot, monitor->pixels)) changed(*stream);
    }
}

void X11CaptureService::damagedEverywhere() { damaged(everywhere()); }

// What changed is known once the stack is read again; until then each stream may have changed.
void X11CaptureService::touched(xcb_window_t window) {
    // Several events for one window leave one entry. The watchdog is not told here, as the change
    // may turn out to lie outside a stream's monitor.
    touched_.insert(window);
    stackStale_ = true;
    for (const auto& stream : running_) stream->markChanged();
}

// Takes the touched windows' rectangles before and after the read. One moved from x 0 to x 50, 100
// wide, yields 0 to 99 and 50 to 149, so both what it laid bare and what it now covers are
// redrawn. A window just mapped is found only after, one unmapped or destroyed only before.
void X11CaptureService::refreshStack() {
    std::vector<std::pair<xcb_window_t, PixelRect>> areas;
    const auto collect = [&] {
        for (const StackedWindow& window : stack_->windows()) {
            if (window.viewable && touched_.contains(window.id)) areas.emplace_back(window.id, window.rect());
        }
    };
    collect();
    auto ignored = excludedByAll();
    ignored.insert(backdrop_->window());
    stack_->refresh(ignored);
    collect();
    touched_.clear();
    stackStale_ = false;
    for (const auto& [window, rect] : areas) damaged(PixelRegion(rect), window);
}

// Each reported rectangle came in its own event; from now on, damage there is reported again.
void X11CaptureService::subtractDamage() {
    for (const xcb_damage_damage_t damage : reported_) {
        // No region is named, so the object's whole damage is cleared. Until that is done, further
        // drawing inside the damaged area brings no event.
        xcb_damage_subtract(connection_->get(), damage, XCB_NONE, XCB_NONE);
    }
    reported_.clear();
}

void X11CaptureService::monitorsChanged() {
    monitors_ = activeMonitors(*connection_);
    if (backdrop_) backdrop_->markStale();
    // Loops over a copy, because streamStopped() takes the stream out of running_.
    for (const auto& stream : std::vector(running_)) {
        if (std::ranges::find(monitors_, stream->monitorName(), &Monitor::name) == monitors_.end()) {
            streamStopped(stream, monitorGone(*connection_, stream->monitorName()));
        }
    }
    damagedEverywhere();
}

// Does not go through stop(), which would send requests on the dead connection. Each stream leaves
// running_ before its delegate hears, so a later stop() for it returns early.
void X11CaptureService::connectionLost() {
    unusable_ = lost();
    for (const auto& stream : std::vector(running_)) {
        running_.erase(std::ranges::find(running_, stream));
        watchdog_->streamStopped(*stream);
        stream->dropBuffers();
        stream->reportStop(*unusable_);
    }
    stack_.reset();
    backdrop_.reset();
    redirection_.reset();
}

// A window excluded by all is on the first stream's list, so only that list is tested. With lists
// {5, 7} and {7, 9} the result is {7}. With no stream running the set is empty, as front() needs
// at least one.
std::set<xcb_window_t> X11CaptureService::excludedByAll() const {
    std::set<xcb_window_t> excluded;
    if (running_.empty()) return excluded;
    for (const CaptureWindow& window : running_.front()->excludedWindows()) {
        if (std::ranges::all_of(running_, [&](const auto& s) { return s->excludes(window.windowID); })) {
            excluded.insert(window.windowID);
        }
    }
    return excluded;
}

// While the server's screen saver blanks the monitors (DPMS turning them off starts it too),
// nothing is shown, so nothing is drawn.
void X11CaptureService::watchScreenSaver() {
    xcb_connection_t* c = connection_->get();
    const auto* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) return;
    screenSaverEvent_ = std::uint8_t(extension->first_event + XCB_SCREENSAVER_NOTIFY);
    xcb_screensaver_select_input(c, connection_->root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    auto info = reply(xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_->root()), nullptr));
    blanked_ = info && info->state == XCB_SCREENSAVER_STATE_ON;
}

std::optional<X11CaptureService::Clock::duration> X11CaptureService::makeDueFrames() {
    // The subtraction is put off too, so repeated drawing in one place sends no more events while
    // the screen is blank.
    if (blanked_) return std::nullopt;
    // Done before the windows' pixels are read: drawing that comes later is then reported anew.
    // Subtracting after the frame could clear a change the frame does not show.
    subtractDamage();
    const auto now = Clock::now();
    // The backdrop's window, made with its picture, is left out of the stack.
    const xcb_render_picture_t backdrop = running_.empty() ? XCB_NONE : backdrop_->picture();
    // What touched windows changed is known once the stack is read again, when a frame is due.
    if (stackStale_ && std::ranges::any_of(running_, [&](const auto& stream) { return stream->due(now); })) {
        // Read only when a frame is due, so a window dragged through many events costs one read
        // for each frame and not one for each event.
        refreshStack();
    }
    std::optional<Clock::duration> wait;
    for (const auto& stream : std::vector(running_)) {
        if (!stream->changed()) continue;
        if (!stream->due(now)) {
            // The soonest stream sets the sleep: with 12 ms and 5 ms left, the wait is 5 ms.
            wait = std::min(wait.value_or(Clock::duration::max()), stream->nextFrame() - now);
            continue;
        }
        if (stream->unchanged()) continue;
        // With every buffer read by the filter, the frame waits until one is let go.
        auto buffer = stream->freeBuffer();
        const auto monitor = std::ranges::find(monitors_, stream->monitorName(), &Monitor::name);
        // The stream stays changed and adds no wait; a buffer let go wakes the thread, which then
        // tries again.
        if (!buffer || monitor == monitors_.end()) continue;
        stream->compose(*connection_, *monitor, *stack_, backdrop, *buffer);
        stream->frameMade(now);
        stream->deliver(buffer);
    }
    return wait;
}

}  // namespace quillane::x11
