/*
 * Runs the X11 capture service against a private Xvfb server and checks the frames, changed
 * regions and errors its streams hand over. The fixture draws windows over its own connection,
 * while a Receiver collects what the stream delivers and lets the test thread wait for it. Most
 * tests follow one order: start a stream, wait for the first frame, let the frames settle, make a
 * change, then ask for the frame after those counted. Asking before the frames settle could take a
 * leftover of the start for the result of the change.
 */
#include "platform/linux/x11/capture/x11_capture_service.h"

#include <gtest/gtest.h>
#include <xcb/shape.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include "platform/linux/x11/randr_monitors.h"
#include "platform/sim/sim_log.h"
#include "support/xvfb.h"

namespace quillane {

// Stands outside the unnamed namespace because GoogleTest finds it through the namespace of the
// type. A failure then reads 60x40+10+10 and not as raw bytes.
void PrintTo(const PixelRect& r, std::ostream* os) { *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y; }

namespace {

using namespace std::chrono_literals;

// Collects what a stream hands over.
class Receiver : public StreamOutput, public StreamDelegate {
public:
    void streamDidOutputSampleBuffer(Stream&, std::shared_ptr<SampleBuffer> buffer, StreamOutputType) override {
        // Frames arrive while the test thread may be waiting in frame(), so the lists are touched
        // only under the lock.
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    void streamDidStopWithError(Stream&, const Error& error) override {
        std::lock_guard lock(mutex_);
        stops_.push_back(error);
        changed_.notify_all();
    }
    // The frame after the `count` already received, if one comes in time.
    std::shared_ptr<SampleBuffer> frame(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so a frame that came earlier is returned
        // at once. The list never shrinks, which keeps an index valid: with 3 frames received,
        // frame(3) waits for the fourth.
        if (!changed_.wait_for(lock, timeout, [&] { return frames_.size() > count; })) return nullptr;
        return frames_[count];
    }
    // Waits until no frame has come for a while: starting a capture may make a few.
    std::size_t settled() {
        // Counts from the first frame on, past those already received, and ends at the first gap
        // of 300 ms. The result is also the index of the next frame, ready to be passed to
        // frame().
        std::size_t count = 0;
        while (frame(count, 300ms)) ++count;
        return count;
    }
    void forgetFrames() {
        std::lock_guard lock(mutex_);
        frames_.assign(frames_.size(), nullptr);
    }
    std::optional<Error> stop(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Gives none on a timeout, so a test can tell a stream that never stopped from one that
        // stopped with an error.
        if (!changed_.wait_for(lock, timeout, [&] { return !stops_.empty(); })) return std::nullopt;
        return stops_.front();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<SampleBuffer>> frames_;
    std::vector<Error> stops_;
};

// Blue, green, red of one pixel of a frame.
std::array<int, 3> colorAt(const SampleBuffer& frame, int x, int y) {
    auto surface = frame.imageBuffer()->surface();
    // Rows are stepped by bytesPerRow, which may be more than the width times the 4 bytes of a
    // pixel. Pixel (20, 20) starts 80 bytes into its row.
    const std::uint8_t* p = surface->baseAddress() + y * surface->bytesPerRow() + x * 4;
    return {p[0], p[1], p[2]};
}

// What a frame says changed since the frame before.
PixelRegion changesIn(const SampleBuffer& frame) {
    PixelRegion changes;
    const auto attachments = frame.sampleAttachments();
    // The rectangles are a reference into the attachments, which stay in a local while they are
    // read. A frame without this entry makes at() throw, which fails the test.
    const auto& rects = std::get<std::vector<PixelRect>>(attachments->front().at(frameInfoDirtyRects));
    for (const PixelRect& rect : rects) changes.add(rect);
    return changes;
}

// Takes rows at their full stride, so it is meant for comparing frames of the same size and
// layout.
std::vector<std::uint8_t> pixelsOf(const SampleBuffer& frame) {
    auto surface = frame.imageBuffer()->surface();
    return {surface->baseAddress(), surface->baseAddress() + surface->bytesPerRow() * std::size_t(surface->height())};
}

// Gives each test a server, a connection to draw with and a capture service. The service is not
// handed the test's connection, so what is drawn reaches it only through the X server.
class X11Capture : public testing::Test {
protected:
    void SetUp() override {
        // Has to come first: open() is given no display name and so takes the server from this
        // variable.
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        auto opened = x11::Connection::open();
        // A fatal failure here keeps GoogleTest from running the test body, which would use a null
        // connection.
        ASSERT_TRUE(opened);
        connection = std::move(*opened);
        c = connection->get();
        service = x11::X11CaptureService::make(std::make_shared<x11::FrameWatchdog>(std::make_shared<sim::SimLog>()));
        monitor = x11::activeMonitors(*connection).front();
    }

    // A window filled with one colour (0xRRGGBB), shown.
    xcb_window_t window(Rect r, std::uint32_t color, bool overrideRedirect = false) {
        const xcb_window_t id = xcb_generate_id(c);
        // The server reads the values in ascending order of the mask's bits, so the background
        // pixel goes before override-redirect whatever order the mask is written in.
        const std::uint32_t values[] = {color, overrideRedirect};
        // The depth of 24 has to go with the root window's visual, or the server refuses the
        // window.
        xcb_create_window(c, 24, id, connection->root(), std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width),
                          std::uint16_t(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen().root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, id);
        // Waits for the server to have handled the requests; otherwise a stream started next could
        // rebuild the screen before the window is there.
        connection->sync();
        return id;
    }

    void repaint(xcb_window_t id, std::uint32_t color) {
        // A new background colour alone leaves the window's pixels as they are. Clearing fills
        // them with it, and a width and height of 0 mean the rest of the window, here all of it.
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &color);
        xcb_clear_area(c, 0, id, 0, 0, 0, 0);
        connection->sync();
    }

    std::shared_ptr<Stream> startStream(std::vector<CaptureWindow> excluded, int queueDepth = 3) {
        return startStream(std::move(excluded), receiver, queueDepth);
    }
    // Returns only once the capture has answered that it started. Taking the receiver as an
    // argument lets a test run a second stream whose frames are kept apart from the first one's.
    std::shared_ptr<Stream> startStream(std::vector<CaptureWindow> excluded, const std::shared_ptr<Receiver>& receiver,
                                        int queueDepth = 3) {
        StreamConfiguration configuration;
        // The frame has the monitor's size in pixels, so a position in a frame is the same
        // position on the monitor.
        configuration.width = int(monitor.pixels.width);
        configuration.height = int(monitor.pixels.height);
        configuration.minimumFrameInterval = {1, 60};
        configuration.queueDepth = queueDepth;
        auto stream = service->makeStream({{monitor.name}, std::move(excluded)}, configuration, receiver);
        EXPECT_TRUE(stream->addStreamOutput(receiver, StreamOutputType::screen, queue));
        // The callback refers to this local, so waiting for its answer also keeps the promise
        // alive until it has been used.
        std::promise<std::optional<Error>> started;
        stream->startCapture([&](std::optional<Error> error) { started.set_value(error); });
        EXPECT_EQ(started.get_future().get(), std::nullopt);
        return stream;
    }

    // Declared first and so destroyed last: the service and the connection go while their server
    // still runs.
    test::XvfbSession xvfb{160, 100};
    std::shared_ptr<x11::Connection> connection;
    xcb_connection_t* c = nullptr;
    std::shared_ptr<x11::X11CaptureService> service;
    x11::Monitor monitor;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("frames");
};

TEST_F(X11Capture, RebuildsTheMonitorWithoutTheExcludedWindows) {
    window({10, 10, 60, 40}, 0xff0000);
    const xcb_window_t shaped = window({50, 30, 40, 40}, 0x00ff00);
    // Only the left half of the shaped window is part of it.
    const xcb_rectangle_t half{0, 0, 20, 40};
    // Of the window's columns 50 to 89 only 50 to 69 remain. The point (80, 50) checked below lies
    // in its box but outside this shape, while (55, 35) lies in both windows and has to show the
    // upper one.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, shaped, 0, 0, 1, &half);
    // Covers the whole monitor on top of the others, so if it were not left out, every point
    // checked would be blue.
    const xcb_window_t overlay = window({0, 0, 160, 100}, 0x0000ff, true);
    auto stream = startStream({{overlay}});
    auto frame = receiver->frame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->imageBuffer()->surface()->width(), 160);
    EXPECT_EQ(colorAt(*frame, 5, 5), (std::array{0, 0, 0}));          // no wallpaper: black
    EXPECT_EQ(colorAt(*frame, 20, 20), (std::array{0, 0, 255}));      // the red window, in blue-green-red order
    EXPECT_EQ(colorAt(*frame, 55, 35), (std::array{0, 255, 0}));      // the shaped window above it
    EXPECT_EQ(colorAt(*frame, 80, 50), (std::array{0, 0, 0}));        // outside its shape
    EXPECT_EQ(colorAt(*frame, 150, 90), (std::array{0, 0, 0}));       // the overlay is left out
}

TEST_F(X11Capture, ListsViewableWindowsAndMonitors) {
    const xcb_window_t shown = window({0, 0, 10, 10}, 0);
    // Created but never mapped, so it exists on the server and still must not be listed.
    const xcb_window_t hidden = xcb_generate_id(c);
    xcb_create_window(c, 24, hidden, connection->root(), 0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      connection->screen().root_visual, 0, nullptr);
    connection->sync();
    std::promise<std::expected<std::shared_ptr<const ShareableContent>, Error>> listed;
    service->getShareableContent(false, true, [&](auto content) { listed.set_value(content); });
    // The answer comes through a callback; get() waits for it before the promise goes out of
    // scope.
    const auto content = listed.get_future().get();
    ASSERT_TRUE(content);
    std::vector<std::uint32_t> ids;
    for (const auto& w : (*content)->windows) ids.push_back(w.windowID);
    EXPECT_EQ(ids, std::vector<std::uint32_t>{shown});
    EXPECT_EQ((*content)->displays, std::vector<CaptureDisplay>{{monitor.name}});
}

TEST_F(X11Capture, DamageMakesFramesAndAnUnchangedScreenMakesNone) {
    const xcb_window_t page = window({10, 10, 60, 40}, 0xff0000);
    const xcb_window_t overlay = window({0, 0, 160, 100}, 0x0000ff, true);
    auto stream = startStream({{overlay}});
    ASSERT_NE(receiver->frame(0), nullptr);
    const std::size_t count = receiver->settled();
    // Drawing into the excluded overlay is no reason for a frame.
    repaint(overlay, 0x00ffff);
    // No frame within 300 ms counts as none. The number received is then unchanged, so the same
    // count serves for the next wait.
    EXPECT_EQ(receiver->frame(count, 300ms), nullptr);
    repaint(page, 0xffffff);
    auto changed = receiver->frame(count);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(colorAt(*changed, 20, 20), (std::array{255, 255, 255}));
}

// A blanked screen shows nothing, so the capture makes no frame until it wakes; then the
// changes made meanwhile come in one frame.
TEST_F(X11Capture, WhileTheScreenSaverBlanksNoFrameIsMade) {
    const xcb_window_t page = window({10, 10, 60, 40}, 0xff0000);
    auto stream = startStream({});
    ASSERT_NE(receiver->frame(0), nullptr);
    const std::size_t count = receiver->settled();
    // Blanks the screen before the repaint, so that the change falls wholly into the blank time.
    xvfb.run("xset", {"s", "activate"});
    repaint(page, 0x00ff00);
    EXPECT_EQ(receiver->frame(count, 300ms), nullptr);
    xvfb.run("xset", {"s", "reset"});
    // Nothing is painted after the reset: the green has to come from the repaint made while the
    // screen was blank.
    auto awake = receiver->frame(count);
    ASSERT_NE(awake, nullptr);
    EXPECT_EQ(colorAt(*awake, 20, 20), (std::array{0, 255, 0}));
}

// A texture over a frame reads its buffer: the buffer is filled again only once none does.
TEST_F(X11Capture, AFrameBufferIsFilledAgainOnlyOnceNothingReadsIt) {
    const xcb_window_t page = window({10, 10, 60, 40}, 0xff0000);
    // A depth of 2 instead of the usual 3 leaves few buffers, so one held in use is enough to hold
    // frames back.
    auto stream = startStream({}, 2);
    auto first = receiver->frame(0);
    ASSERT_NE(first, nullptr);
    std::size_t count = receiver->settled();
    const auto surface = first->imageBuffer()->surface();
    // Stands in for a texture reading the frame. Merely keeping the frame, as the receiver does,
    // is not what holds its buffer.
    surface->incrementUseCount();
    repaint(page, 0x0000ff);
    EXPECT_EQ(receiver->frame(count, 300ms), nullptr);
    // The held frame still shows the old red, although the window has been blue since the repaint.
    EXPECT_EQ(colorAt(*first, 20, 20), (std::array{0, 0, 255}));
    surface->decrementUseCount();
    // No second repaint is needed: the change held back is delivered once the count is given up.
    auto latest = receiver->frame(count);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(colorAt(*latest, 20, 20), (std::array{255, 0, 0}));
}

// Each kind of change: the frames after it say where the screen changed, and show the monitor as
// a capture started afresh rebuilds it whole.
class X11CaptureChange;

// Names the fixture only as a function parameter, so the forward declaration is enough, while the
// fixture itself needs this type as its parameter. The expected region is the union of both
// rectangles; the second stays empty where one box covers the change.
struct Change {
    const char* name;
    std::function<void(X11CaptureChange&, xcb_window_t lower, xcb_window_t upper)> make;
    PixelRect changed, alsoChanged;
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

// Its helpers are public because the changes are lambdas outside the class, which cannot reach the
// protected members of X11Capture.
class X11CaptureChange : public X11Capture, public testing::WithParamInterface<Change> {
public:
    void paint(xcb_window_t window, std::uint32_t color) { repaint(window, color); }
    void configure(xcb_window_t window, std::uint16_t mask, std::vector<std::uint32_t> values) {
        // No count is passed: the server expects one value for each bit set in the mask, in
        // ascending order of the bits.
        xcb_configure_window(c, window, mask, values.data());
        connection->sync();
    }
    void unmap(xcb_window_t window) {
        xcb_unmap_window(c, window);
        connection->sync();
    }
};

TEST_P(X11CaptureChange, FramesSayWhereTheScreenChangedAndShowItWhole) {
    const xcb_window_t lower = window({10, 10, 60, 40}, 0xff0000);
    const xcb_window_t upper = window({50, 30, 40, 40}, 0x00ff00);
    auto stream = startStream({});
    auto first = receiver->frame(0);
    ASSERT_NE(first, nullptr);
    // The first frame has nothing before it to differ from, so it reports the whole monitor as
    // changed.
    EXPECT_EQ(changesIn(*first), PixelRegion({0, 0, 160, 100}));
    const std::size_t count = receiver->settled();
    GetParam().make(*this, lower, upper);
    PixelRegion changes;
    std::shared_ptr<SampleBuffer> latest;
    // The first frame after the change may take up to 10 s, the later ones have to follow within
    // 300 ms. One change may be spread over several frames, so their regions are added up and the
    // last frame is kept as the final picture.
    for (std::size_t i = count; auto frame = receiver->frame(i, i == count ? 10s : 300ms); ++i) {
        changes.add(changesIn(*frame));
        latest = frame;
    }
    ASSERT_NE(latest, nullptr);
    PixelRegion expected(GetParam().changed);
    expected.add(GetParam().alsoChanged);
    EXPECT_EQ(changes.rects(), expected.rects());
    // A receiver of its own makes frame(0) the new stream's first frame, rebuilt whole.
    auto fresh = std::make_shared<Receiver>();
    auto whole = startStream({}, fresh);
    ASSERT_NE(fresh->frame(0), nullptr);
    // Compares every pixel, so a stale one outside the reported region is found too.
    EXPECT_EQ(pixelsOf(*latest), pixelsOf(*fresh->frame(0)));
}

// The lower window is 60x40+10+10 and the upper 40x40+50+30, so they overlap in 20x20+50+30. A
// move changes the old box and the new one; shrinking changes only the old box, which contains the
// new. Raising the lower window reports its whole box, though only the overlap looks different.
INSTANTIATE_TEST_SUITE_P(
    Changes, X11CaptureChange,
    testing::Values(
        Change{"Repainted", [](X11CaptureChange& t, xcb_window_t lower, xcb_window_t) { t.paint(lower, 0x0000ff); },
               {10, 10, 60, 40}, {}},
        Change{"Moved",
               [](X11CaptureChange& t, xcb_window_t, xcb_window_t upper) {
                   t.configure(upper, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {100, 50});
               },
               {50, 30, 40, 40}, {100, 50, 40, 40}},
        Change{"Resized",
               [](X11CaptureChange& t, xcb_window_t, xcb_window_t upper) {
                   t.configure(upper, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {20, 20});
               },
               {50, 30, 40, 40}, {}},
        Change{"Unmapped", [](X11CaptureChange& t, xcb_window_t, xcb_window_t upper) { t.unmap(upper); },
               {50, 30, 40, 40}, {}},
        Change{"Raised",
               [](X11CaptureChange& t, xcb_window_t lower, xcb_window_t) {
                   // With no sibling named, this puts the window on top of the whole stack.
                   t.configure(lower, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_ABOVE});
               },
               {10, 10, 60, 40}, {}}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(X11Capture, AMonitorThatGoesAwayStopsItsStream) {
    xvfb.setMonitor("side", {80, 0, 80, 100}, "none");
    const auto monitors = x11::activeMonitors(*connection);
    // Replaces the fixture's monitor before the stream starts, as startStream takes the name and
    // size from it. The name is an atom, so the text is turned into one to search for it.
    monitor = *std::ranges::find(monitors, connection->atom("side"), &x11::Monitor::name);
    auto stream = startStream({});
    ASSERT_NE(receiver->frame(0), nullptr);
    xvfb.run("xrandr", {"--delmonitor", "side"});
    const auto stop = receiver->stop();
    ASSERT_TRUE(stop);
    // The message names the monitor, and the code 4 sets this apart from a lost server, which
    // gives 3.
    EXPECT_EQ(*stop, (Error{"X11", 4, "The display \"side\" is no longer attached."}));
}

TEST_F(X11Capture, ALostServerStopsEveryStream) {
    auto stream = startStream({});
    ASSERT_NE(receiver->frame(0), nullptr);
    // Ends the test's own connection as well, so nothing can be drawn or asked after this; only
    // the receiver is still read.
    xvfb.kill();
    const auto stop = receiver->stop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(*stop, (Error{"X11", 3, "The connection to the X server was lost."}));
}

}  // namespace
}  // namespace quillane
