#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "filter/filter_settings.h"
#include "support/xvfb.h"

namespace quillane::test {

// An X server of the test's own, 640 × 480, with the programs the X11 tests run on it.
class X11DesktopTest : public testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Two monitors side by side: "left", 320 × 240 on the server's output, shown at scale 1,
    // and "right", 320 × 480, shown at scale 2 (see qtEnvironment()).
    void twoMonitors() const;
    static constexpr Rect left{0, 0, 320, 240};
    static constexpr Rect right{320, 0, 320, 480};
    // The session's display, with Qt's scale for each monitor of twoMonitors().
    Environment qtEnvironment() const { return xvfb.environment({{"QT_SCREEN_SCALE_FACTORS", "left=1;right=2"}}); }

    // A window of ours at `pixels` showing the top-left corner of the sample page; returns once
    // it shows. Modes: "animate", its own top-left corner changes all the time; "fullscreen",
    // it asks the window manager to show it full screen.
    std::unique_ptr<BackgroundProcess> showPage(Rect pixels, std::vector<std::string> modes = {}) const;
    // Whether the screen comes to show, within ±2 of 255, the page of showPage() at `pixels`
    // filtered at the scale with the settings, in sRGB. Rows above `fromRow` are not compared.
    testing::AssertionResult showsFilteredPage(Rect pixels, float scale, const FilterSettings& settings,
                                               int fromRow = 0) const;
    // Whether the screen comes to show, within ±2 of 255, `picture` filtered at the scale with
    // the settings.
    testing::AssertionResult showsFilteredPicture(Rect pixels, const Pixels& picture, float scale,
                                                  const FilterSettings& settings, int fromRow = 0) const;
    // The top-left corner of the sample page at the size, as the page window shows it.
    static Pixels pageCorner(int width, int height);
    // Whether the screen comes to show that page unfiltered.
    testing::AssertionResult showsPage(Rect pixels, int fromRow = 0) const;

    // The live filter run visibly by the test probe over every monitor, once each has drawn a
    // frame; the arguments go to the probe.
    std::unique_ptr<BackgroundProcess> startProbe(int displays, const std::vector<std::string>& arguments = {}) const;

    std::string path(const std::string& name) const { return dir + "/" + name; }

    XvfbSession xvfb{640, 480};
    std::string dir = temporaryDirectory();
};

}  // namespace quillane::test
