/*
 * Checks how display filters find their overlay windows in the system's list of windows, start one
 * capture stream per display and stop it again, all against a simulated desktop. The order is
 * fixed: a filter is made and shown, one search looks for the overlays of all the filters, and the
 * content and windows it returns go into each filter's start. A window that isn't on screen can't
 * be found, so showing has to come before the search can succeed. The loop's clock is simulated,
 * which is why delays are compared as exact times and not as ranges.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/display_filter.h"
#include "support/sim_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using DisplayCapture = test::SimDesktopTest;

std::vector<std::uint32_t> ids(const std::vector<CaptureWindow>& windows) {
    std::vector<std::uint32_t> result;
    for (const auto& w : windows) result.push_back(w.windowID);
    return result;
}

TEST_F(DisplayCapture, FindsShownOverlaysAtTheFirstQuery) {
    auto a = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    auto b = DisplayFilter::make(desktop.addScreen(2), renderer, {});
    a->show();
    b->show();
    // Duplicates count once.
    const auto found = run(DisplayFilter::findOverlays({b, a, b})).value();
    // The search was given b, a, b and returns a before b, so callers can't rely on the result
    // following the order of their arguments.
    EXPECT_EQ(ids(found.windows), (std::vector<std::uint32_t>{std::uint32_t(a->window()->windowNumber()),
                                                               std::uint32_t(b->window()->windowNumber())}));
    EXPECT_EQ(found.content->displays.size(), 2u);
    // Desktop windows included, only windows on screen.
    EXPECT_EQ(desktop.capture->queries(), (std::vector<sim::SimCaptureService::Query>{{0ms, false, true}}));
    // With no filters there is no window to wait for: the search succeeds with an empty list. A
    // failure would show here as well, since value() throws when the result holds an error.
    EXPECT_TRUE(run(DisplayFilter::findOverlays({})).value().windows.empty());
}

TEST_F(DisplayCapture, RetriesEvery50MillisecondsUntilTheSystemListsTheOverlays) {
    auto filter = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    filter->show();
    // The window is left out of the first two answers, so the search sees it only in the third,
    // after two waits of 50 ms.
    desktop.capture->withholdWindow(filter->window()->windowNumber(), 2);
    const auto found = run(DisplayFilter::findOverlays({filter}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->windows.size(), 1u);
    EXPECT_EQ(desktop.capture->queryTimes(), (std::vector<std::chrono::nanoseconds>{0ms, 50ms, 100ms}));
}

TEST_F(DisplayCapture, GivesUpAfterTwentyQueriesAndOneSecond) {
    auto shown = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    // This filter is never shown, so its window stays unlisted. One missing window fails the whole
    // search, even though the other was found.
    auto hidden = DisplayFilter::make(desktop.addScreen(2), renderer, {});
    shown->show();
    const auto found = run(DisplayFilter::findOverlays({shown, hidden}));
    EXPECT_EQ(found.error(), (Error{"Quillane", 3, "Couldn't set up the screen capture: macOS didn't list the filter windows."}));
    const auto times = desktop.capture->queryTimes();
    ASSERT_EQ(times.size(), 20u);
    // Twenty queries have nineteen gaps: 19 × 50 ms = 950 ms. The search still waits once more
    // after the last query, so it fails at 1000 ms.
    EXPECT_EQ(times.back(), 950ms);
    EXPECT_EQ(desktop.loop->now(), 1000ms);
}

TEST_F(DisplayCapture, AFailedQueryFailsAtOnce) {
    auto filter = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    filter->show();
    const Error denied{"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3801, "The user declined TCCs."};
    // Only a missing window is worth another try. An error from the system ends the search after
    // one query and reaches the caller unchanged.
    desktop.capture->failNextQuery(denied);
    EXPECT_EQ(run(DisplayFilter::findOverlays({filter})).error(), denied);
    EXPECT_EQ(desktop.capture->queryTimes().size(), 1u);
}

TEST_F(DisplayCapture, ACancelledSearchFailsWithTheCancellationError) {
    auto filter = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    // Withheld for more queries than the search makes, so the window can't turn up and end the
    // search before the cancellation does.
    desktop.capture->withholdWindow(filter->window()->windowNumber(), 100);
    filter->show();
    std::optional<std::expected<DisplayFilter::Overlays, Error>> result;
    const TaskHandle handle = launch<DisplayFilter::Overlays>(desktop.loop, DisplayFilter::findOverlays({filter}),
                                                              [&](auto r) { result = std::move(r); });
    // Cancels in the middle of the search, once the second query has been made. The unchanged
    // count at the end shows that no third query follows.
    ASSERT_TRUE(desktop.loop->runUntil([&] { return desktop.capture->queryTimes().size() == 2; }));
    handle.cancel();
    ASSERT_TRUE(desktop.loop->runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error(), cancellationError());
    EXPECT_EQ(desktop.capture->queryTimes().size(), 2u);
}

TEST_F(DisplayCapture, StartsEachDisplayWithoutAnyOverlay) {
    auto screenA = desktop.addScreen(1, {0, 0, 1001, 700}, 1.5);
    auto screenB = desktop.addScreen(2, {1001, 0, 800, 600}, 1);
    // 120 is used as it is, giving a frame interval of 1/120 s. A screen that reports 0 falls back
    // to 1/30 s. The width of 1001 points at scale 1.5 is 1501.5 pixels and rounds up to 1502.
    screenA.framesPerSecond = 120;
    screenB.framesPerSecond = 0;
    const auto filters = startFilters({screenA, screenB});
    const auto streams = desktop.capture->streams();
    ASSERT_EQ(streams.size(), 2u);
    // Both streams leave out both overlays, not just the one on their own display. A captured
    // overlay would put filtered pixels back into the filter's input.
    const std::vector<CaptureWindow> overlays = {{std::uint32_t(filters[0]->window()->windowNumber())},
                                                 {std::uint32_t(filters[1]->window()->windowNumber())}};
    const StreamConfiguration expected[] = {
        {1502, 1050, 0x42475241, {1, 120}, 5, false, false},
        {800, 600, 0x42475241, {1, 30}, 5, false, false},
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(streams[i]->filter.display.displayID, std::uint32_t(i + 1));
        EXPECT_EQ(streams[i]->filter.excludedWindows, overlays);
        EXPECT_EQ(streams[i]->configuration, expected[i]);
        EXPECT_EQ(streams[i]->state(), sim::SimStream::State::running);
        EXPECT_EQ(streams[i]->outputTypes(), std::vector{StreamOutputType::screen});
        const auto queue = streams[i]->outputQueue();
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->label(), "local.quillane.frames");
        EXPECT_EQ(queue->priority(), SerialQueue::Priority::userInteractive);
    }
    // Each stream has a serial queue of its own, so the frames of one display don't line up behind
    // those of the other.
    EXPECT_NE(streams[0]->outputQueue(), streams[1]->outputQueue());
}

TEST_F(DisplayCapture, FrameRateIsAtLeastThirty) {
    const std::pair<int, int> cases[] = {{0, 30}, {24, 30}, {30, 30}, {31, 31}, {60, 60}, {120, 120}};
    for (auto [maximum, rate] : cases) {
        // Adding 1 keeps the display number above zero in the first case and different in each
        // case, as the screens pile up on the desktop during the loop. The newest stream is then
        // the last in the list.
        auto screen = desktop.addScreen(std::uint32_t(maximum + 1));
        screen.framesPerSecond = maximum;
        startFilters({screen});
        EXPECT_EQ(desktop.capture->streams().back()->configuration.minimumFrameInterval, (FrameTime{1, rate}));
    }
}

TEST_F(DisplayCapture, StartStepsRunOffTheMainThread) {
    auto filter = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    filter->show();
    auto overlays = run(DisplayFilter::findOverlays({filter})).value();
    std::thread::id resumedOn;
    // The coroutine uses the closure's captures after it has been suspended, so the closure must
    // outlive it. That is why it has a name here and isn't called as a temporary.
    auto task = [&]() -> Task<void> {
        auto started = co_await filter->start(overlays.content, overlays.windows);
        resumedOn = std::this_thread::get_id();
        co_return started;
    };
    EXPECT_TRUE(run(task()));
    // The stream is made on another thread, yet the code after co_await runs on the test's thread
    // again. Callers of start can go on using main-thread objects without switching back
    // themselves.
    EXPECT_NE(desktop.capture->streams().front()->madeOnThread, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(DisplayCapture, StartFailuresKeepNoStream) {
    struct Case {
        std::function<void()> fault;
        Error error;
    };
    const Error refused{"SCStreamErrorDomain", -3802, "Failed to add output."};
    const Error failed{"SCStreamErrorDomain", -3805, "Failed to start."};
    const Case cases[] = {
        {[&] { desktop.capture->removeDisplay(1); }, {"Quillane", 2, "macOS doesn't offer this display for capture."}},
        {[&] { desktop.capture->failNextAddOutput(refused); }, refused},
        {[&] { desktop.capture->failNextStart(failed); }, failed},
    };
    for (const Case& c : cases) {
        auto screen = desktop.addScreen(1);
        auto filter = DisplayFilter::make(screen, renderer, {});
        filter->show();
        // The fault is set before the search. A removed display is therefore already absent from
        // the content that start receives, while the other two faults wait for the next call of
        // their kind.
        c.fault();
        auto overlays = run(DisplayFilter::findOverlays({filter})).value();
        EXPECT_EQ(run(filter->start(overlays.content, overlays.windows)).error(), c.error);
        // A failed start leaves the overlay on screen. Hiding it is up to the owner, by calling
        // stop().
        EXPECT_TRUE(windowOf(*filter)->onScreen);
        // No stream was kept, so stop() has none to stop.
        filter->stop();
        // Gives a stop that had been queued by mistake the time to run before the counts are read.
        EXPECT_TRUE(desktop.loop->runFor(10ms));
        for (const auto& stream : desktop.capture->streams()) EXPECT_EQ(stream->stopCount(), 0);
        // The next round adds display 1 again, so it has to be gone by then.
        desktop.capture->removeDisplay(1);
    }
}

TEST_F(DisplayCapture, StopHidesTheOverlayAndStopsTheCaptureWithoutWaiting) {
    const auto filters = startFilters({desktop.addScreen(1)});
    const auto stream = desktop.capture->streams().front();
    // The latency holds the stream in the stopping state, which shows that stop() returns at 0 ms
    // with the capture still ending.
    desktop.capture->setStopLatency(40ms);
    filters[0]->stop();
    EXPECT_FALSE(windowOf(*filters[0])->onScreen);
    EXPECT_EQ(stream->state(), sim::SimStream::State::stopping);
    EXPECT_EQ(desktop.loop->now(), 0ms);
    EXPECT_TRUE(desktop.loop->runFor(40ms));
    EXPECT_EQ(stream->state(), sim::SimStream::State::stopped);
    filters[0]->stop();
    // The second stop() orders the window out again but doesn't reach the stream, because the
    // filter let go of it at the first. Repeated calls are therefore allowed.
    EXPECT_EQ(windowOf(*filters[0])->orderOutCount, 2);
    EXPECT_EQ(stream->stopCount(), 1);

    auto unstarted = DisplayFilter::make(desktop.addScreen(2), renderer, {});
    unstarted->show();
    unstarted->stop();
    EXPECT_FALSE(windowOf(*unstarted)->onScreen);
}

TEST_F(DisplayCapture, AStreamStartedDuringStopIsStoppedByTheNextStop) {
    auto filter = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    filter->show();
    auto overlays = run(DisplayFilter::findOverlays({filter})).value();
    desktop.capture->setStartLatency(20ms);
    std::optional<std::expected<void, Error>> started;
    // Launched and not run to its end, so the test can call stop() while the start is still
    // pending.
    launch<void>(desktop.loop, filter->start(overlays.content, overlays.windows), [&](auto r) { started = r; });
    ASSERT_TRUE(desktop.loop->runUntil([&] {
        const auto streams = desktop.capture->streams();
        return !streams.empty() && streams.back()->state() == sim::SimStream::State::starting;
    }));
    // The filter doesn't hold the stream yet, so this call only hides the window. The start then
    // succeeds and leaves a running stream behind a hidden overlay, which lasts until stop() is
    // called again after start has finished.
    filter->stop();
    ASSERT_TRUE(desktop.loop->runUntil([&] { return started.has_value(); }));
    EXPECT_TRUE(*started);
    const auto stream = desktop.capture->streams().back();
    EXPECT_EQ(stream->state(), sim::SimStream::State::running);
    EXPECT_FALSE(windowOf(*filter)->onScreen);
    filter->stop();
    EXPECT_EQ(stream->state(), sim::SimStream::State::stopping);
    EXPECT_EQ(stream->stopCount(), 1);
}

TEST_F(DisplayCapture, ASystemStopIsReportedOnceOffTheMainThread) {
    auto reporting = DisplayFilter::make(desktop.addScreen(1), renderer, {});
    auto silent = DisplayFilter::make(desktop.addScreen(2), renderer, {});
    std::atomic<int> calls = 0;
    std::optional<Error> reported;
    std::thread::id reportedOn;
    // The handler runs on another thread. The plain variables it writes are read only after
    // waitForReports() has returned.
    reporting->onStopped = [&](const Error& error) {
        reported = error;
        reportedOn = std::this_thread::get_id();
        ++calls;
    };
    reporting->show();
    silent->show();
    auto overlays = run(DisplayFilter::findOverlays({reporting, silent})).value();
    ASSERT_TRUE(run(reporting->start(overlays.content, overlays.windows)));
    ASSERT_TRUE(run(silent->start(overlays.content, overlays.windows)));

    const Error userStopped{"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3817, "The user stopped the stream."};
    desktop.capture->stopWithError(1, userStopped);
    // The second filter has no handler set. Its stop must pass without a call, and the count of 1
    // belongs to the first filter alone.
    desktop.capture->stopWithError(2, userStopped);
    desktop.capture->waitForReports();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*reported, userStopped);
    EXPECT_NE(reportedOn, std::this_thread::get_id());
    // The filter keeps its window and its stream until its owner stops it.
    EXPECT_TRUE(windowOf(*reporting)->onScreen);
    reporting->stop();
    EXPECT_EQ(desktop.capture->streams()[0]->stopCount(), 1);
}

}  // namespace
}  // namespace quillane
