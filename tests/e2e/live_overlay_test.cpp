#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "filter/renderer.h"
#include "support/eventually.h"
#include "support/images.h"
#include "support/textures.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const test::Pixels& a, const test::Pixels& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) largest = std::max(largest, std::abs(a.bytes[i] - b.bytes[i]));
    return largest;
}

// The top-left corner of a picture.
test::Pixels corner(const test::Pixels& page, int width, int height) {
    test::Pixels cut{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) std::copy_n(page.at(0, y), width * 4, cut.at(0, y));
    return cut;
}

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
    auto left = showPage({0, 0, 320, 240});
    auto right = showPage({320, 0, 320, 480});
    auto probe = startFilter(2);
    const test::Pixels page = test::loadImage(QUILLANE_SAMPLE_PAGE);
    auto renderer = Renderer::make().value();
    struct Monitor {
        Rect pixels;
        float scale;
    };
    for (const Monitor& monitor : {Monitor{{0, 0, 320, 240}, 1.0f}, Monitor{{320, 0, 320, 480}, 2.0f}}) {
        const auto expected = test::renderOffline(*renderer, corner(page, int(monitor.pixels.width), int(monitor.pixels.height)),
                                                  FilterSettings{}, monitor.scale, BrightnessWeights::sRGB);
        test::Pixels shown;
        EXPECT_TRUE(test::eventually([&] {
            shown = xvfb.screenshot(monitor.pixels);
            return largestDifference(shown, expected) <= 2;
        })) << "largest difference " << largestDifference(shown, expected) << " at scale " << monitor.scale;
    }
}

TEST_F(LiveOverlay, ClicksGoThroughToTheWindowBelow) {
    auto page = showPage({0, 0, 640, 480});
    auto probe = startFilter(1);
    xvfb.run("xdotool", {"mousemove", "200", "150", "click", "1"});
    EXPECT_EQ(page->readLine(), "click 200 150");
}

}  // namespace
}  // namespace quillane
