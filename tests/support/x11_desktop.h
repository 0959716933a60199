#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/xvfb.h"

namespace quillane::test {

// An X server of the test's own, 640 × 480, with the programs the X11 tests run on it.
class X11DesktopTest : public testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Two monitors side by side: "left", 320 × 240 on the server's output, shown at scale 1,
    // and "right", 320 × 480, shown at scale 2 (see qtEnvironment()).
    void twoMonitors() const {
        xvfb.setMonitor("left", {0, 0, 320, 240}, "screen");
        xvfb.setMonitor("right", {320, 0, 320, 480}, "none");
    }
    // The session's display, with Qt's scale for each monitor of twoMonitors().
    Environment qtEnvironment() const { return xvfb.environment({{"QT_SCREEN_SCALE_FACTORS", "left=1;right=2"}}); }

    // A window of ours at `pixels` showing the top-left corner of the sample page, whose own
    // top-left corner changes all the time when `animate`; returns once it shows.
    std::unique_ptr<BackgroundProcess> showPage(Rect pixels, bool animate = false) const {
        std::vector<std::string> arguments{std::to_string(int(pixels.x)), std::to_string(int(pixels.y)),
                                           std::to_string(int(pixels.width)), std::to_string(int(pixels.height)),
                                           QUILLANE_SAMPLE_PAGE};
        if (animate) arguments.push_back("animate");
        auto page = xvfb.start(QUILLANE_PAGE_WINDOW, arguments);
        EXPECT_EQ(page->readLine(), "ready");
        return page;
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    XvfbSession xvfb{640, 480};
    std::string dir = temporaryDirectory();
};

}  // namespace quillane::test
