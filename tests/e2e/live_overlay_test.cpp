#include <gtest/gtest.h>

#include <sstream>

#include "support/eventually.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// Whether a line of the probe says that every display has drawn a frame.
bool everyDisplayDrew(const std::string& line) {
    if (!line.starts_with("drawn ")) return false;
    std::stringstream counts(line.substr(6));
    for (std::string count; std::getline(counts, count, ',');) {
        if (std::stoi(count) == 0) return false;
    }
    return true;
}

class LiveOverlay : public test::X11DesktopTest {
protected:
    // The live filter over every monitor, visible, once each has drawn a frame.
    std::unique_ptr<test::BackgroundProcess> startFilter(int displays) {
        auto probe = xvfb.start(QUILLANE_LIVE_PROBE, {}, qtEnvironment());
        EXPECT_EQ(probe->readLine(30s), "started " + std::to_string(displays));
        auto line = probe->readLine(30s);
        while (line && !everyDisplayDrew(*line)) line = probe->readLine(30s);
        EXPECT_TRUE(line) << "no frame drawn";
        return probe;
    }
};

TEST_F(LiveOverlay, EachMonitorShowsItsPageFilteredAtItsScale) {
    twoMonitors();
    auto leftPage = showPage(left);
    auto rightPage = showPage(right);
    auto probe = startFilter(2);
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, {}));
    EXPECT_TRUE(showsFilteredPage(right, 2.0f, {}));
}

TEST_F(LiveOverlay, AWindowThatMapsLaterIsCapturedAndStaysUnderTheOverlay) {
    auto page = showPage({0, 0, 640, 480});
    auto probe = startFilter(1);
    const Rect later{100, 100, 200, 150};
    const auto before = xvfb.screenshot(later);
    auto front = showPage(later);
    // The new window's pixels reach the filter, and the overlay still covers them.
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(later).bytes != before.bytes; }));
    EXPECT_FALSE(showsPage(later));
}

TEST_F(LiveOverlay, ClicksGoThroughToTheWindowBelow) {
    auto page = showPage({0, 0, 640, 480});
    auto probe = startFilter(1);
    xvfb.run("xdotool", {"mousemove", "200", "150", "click", "1"});
    EXPECT_EQ(page->readLine(), "click 200 150");
}

}  // namespace
}  // namespace quillane
