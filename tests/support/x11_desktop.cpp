#include "support/x11_desktop.h"

#include <algorithm>
#include <sstream>

#include "filter/renderer.h"
#include "support/screen_comparison.h"
#include "support/textures.h"

namespace quillane::test {

namespace {

// The rows of a picture from `row` on.
Pixels below(const Pixels& picture, int row) {
    Pixels cut{picture.width, picture.height - row, {}};
    cut.bytes.assign(picture.bytes.begin() + std::ptrdiff_t(row) * picture.width * 4, picture.bytes.end());
    return cut;
}

testing::AssertionResult comesToShow(const XvfbSession& xvfb, Rect pixels, const Pixels& expected, int fromRow) {
    return comesToShow([&] { return below(xvfb.screenshot(pixels), fromRow); }, below(expected, fromRow));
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

}  // namespace

Pixels X11DesktopTest::pageCorner(int width, int height) {
    static const Pixels page = loadImage(QUILLANE_SAMPLE_PAGE);
    Pixels cut{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) std::copy_n(page.at(0, y), width * 4, cut.at(0, y));
    return cut;
}

void X11DesktopTest::twoMonitors() const {
    xvfb.setMonitor("left", left, "screen");
    xvfb.setMonitor("right", right, "none");
}

std::unique_ptr<BackgroundProcess> X11DesktopTest::showPage(Rect pixels, std::vector<std::string> modes) const {
    std::vector<std::string> arguments{std::to_string(int(pixels.x)), std::to_string(int(pixels.y)),
                                       std::to_string(int(pixels.width)), std::to_string(int(pixels.height)),
                                       QUILLANE_SAMPLE_PAGE};
    arguments.insert(arguments.end(), modes.begin(), modes.end());
    auto page = xvfb.start(QUILLANE_PAGE_WINDOW, arguments);
    EXPECT_EQ(page->readLine(), "ready");
    return page;
}

std::unique_ptr<BackgroundProcess> X11DesktopTest::startProbe(int displays, const std::vector<std::string>& arguments) const {
    using namespace std::chrono_literals;
    auto probe = xvfb.start(QUILLANE_LIVE_PROBE, arguments, qtEnvironment());
    EXPECT_EQ(probe->readLine(30s), "started " + std::to_string(displays));
    auto line = probe->readLine(30s);
    while (line && !everyDisplayDrew(*line)) line = probe->readLine(30s);
    EXPECT_TRUE(line) << "no frame drawn";
    return probe;
}

testing::AssertionResult X11DesktopTest::showsFilteredPage(Rect pixels, float scale, const FilterSettings& settings, int fromRow) const {
    return showsFilteredPicture(pixels, pageCorner(int(pixels.width), int(pixels.height)), scale, settings, fromRow);
}

testing::AssertionResult X11DesktopTest::showsFilteredPicture(Rect pixels, const Pixels& picture, float scale,
                                                              const FilterSettings& settings, int fromRow) const {
    static const auto renderer = Renderer::make().value();
    return comesToShow(xvfb, pixels, renderOffline(*renderer, picture, settings, scale, BrightnessWeights::sRGB), fromRow);
}

testing::AssertionResult X11DesktopTest::showsPage(Rect pixels, int fromRow) const {
    return comesToShow(xvfb, pixels, pageCorner(int(pixels.width), int(pixels.height)), fromRow);
}

}  // namespace quillane::test
