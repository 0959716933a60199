#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

using LiveOverlay = test::X11DesktopTest;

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

}  // namespace
}  // namespace quillane
