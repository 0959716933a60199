#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "support/eventually.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

using LiveOverlay = test::X11DesktopTest;

constexpr Rect screen{0, 0, 640, 480};

TEST_F(LiveOverlay, EachMonitorShowsItsPageFilteredAtItsScale) {
    twoMonitors();
    auto leftPage = showPage(left);
    auto rightPage = showPage(right);
    auto probe = startProbe(2);
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, {}));
    EXPECT_TRUE(showsFilteredPage(right, 2.0f, {}));
}

TEST_F(LiveOverlay, AWindowThatMapsLaterIsCapturedAndStaysUnderTheOverlay) {
    auto page = showPage({0, 0, 640, 480});
    auto probe = startProbe(1);
    const Rect later{100, 100, 200, 150};
    const auto before = xvfb.screenshot(later);
    auto front = showPage(later);
    // The new window's pixels reach the filter, and the overlay still covers them.
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(later).bytes != before.bytes; }));
    EXPECT_FALSE(showsPage(later));
}

TEST_F(LiveOverlay, ClicksGoThroughToTheWindowBelow) {
    auto page = showPage({0, 0, 640, 480});
    auto probe = startProbe(1);
    xvfb.run("xdotool", {"mousemove", "200", "150", "click", "1"});
    EXPECT_EQ(page->readLine(), "click 200 150");
}

// A frame path that stops presenting leaves a frozen picture over a screen that goes on
// changing: the watchdog takes the overlays down and stops the captures. A screen at rest is
// no reason.
TEST_F(LiveOverlay, AFrozenPictureIsTakenDownOnceTheScreenChangesUnderIt) {
    auto page = showPage(screen);
    auto probe = startProbe(1, {"stall"});
    std::optional<std::string> line;
    while ((line = probe->readLine()) && line != "stalled") {
    }
    ASSERT_EQ(line, "stalled");
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(showsFilteredPage(screen, 1.0f, {}));
    auto changing = showPage({100, 100, 200, 150}, {"animate"});
    EXPECT_TRUE(showsPage(screen, 300));
    while ((line = probe->readLine()) && !line->starts_with("stopped ")) {
    }
    EXPECT_EQ(line, "stopped Error Domain=X11 Code=6 \"The filtered picture stopped following the screen (the screen "
                    "changed and no frame was shown for two seconds), so the filter was taken off the screen.\"");
}

// The X server takes a killed program's windows away: the screen is never left covered.
TEST_F(LiveOverlay, AKilledFilterLeavesNoOverlay) {
    auto page = showPage(screen);
    auto probe = startProbe(1);
    EXPECT_TRUE(showsFilteredPage(screen, 1.0f, {}));
    probe->signal(SIGKILL);
    EXPECT_TRUE(showsPage(screen));
}

}  // namespace
}  // namespace quillane
