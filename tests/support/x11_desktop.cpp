#include "support/x11_desktop.h"

#include <algorithm>
#include <cstdlib>

#include "filter/renderer.h"
#include "support/eventually.h"
#include "support/textures.h"

namespace quillane::test {

namespace {

// The rows of a picture from `row` on.
Pixels below(const Pixels& picture, int row) {
    Pixels cut{picture.width, picture.height - row, {}};
    cut.bytes.assign(picture.bytes.begin() + std::ptrdiff_t(row) * picture.width * 4, picture.bytes.end());
    return cut;
}

int largestDifference(const Pixels& a, const Pixels& b) {
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.bytes.size(), b.bytes.size()); ++i) {
        largest = std::max(largest, std::abs(a.bytes[i] - b.bytes[i]));
    }
    return largest;
}

// The top-left corner of the sample page, as the page window shows it.
Pixels pageCorner(int width, int height) {
    static const Pixels page = loadImage(QUILLANE_SAMPLE_PAGE);
    Pixels cut{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) std::copy_n(page.at(0, y), width * 4, cut.at(0, y));
    return cut;
}

testing::AssertionResult comesToShow(const XvfbSession& xvfb, Rect pixels, const Pixels& expected, int fromRow) {
    int difference = 0;
    const bool shown = eventually([&] {
        difference = largestDifference(below(xvfb.screenshot(pixels), fromRow), below(expected, fromRow));
        return difference <= 2;
    });
    if (shown) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the screen differs by up to " << difference << " of 255";
}

}  // namespace

void X11DesktopTest::twoMonitors() const {
    xvfb.setMonitor("left", left, "screen");
    xvfb.setMonitor("right", right, "none");
}

std::unique_ptr<BackgroundProcess> X11DesktopTest::showPage(Rect pixels, bool animate) const {
    std::vector<std::string> arguments{std::to_string(int(pixels.x)), std::to_string(int(pixels.y)),
                                       std::to_string(int(pixels.width)), std::to_string(int(pixels.height)),
                                       QUILLANE_SAMPLE_PAGE};
    if (animate) arguments.push_back("animate");
    auto page = xvfb.start(QUILLANE_PAGE_WINDOW, arguments);
    EXPECT_EQ(page->readLine(), "ready");
    return page;
}

testing::AssertionResult X11DesktopTest::showsFilteredPage(Rect pixels, float scale, const FilterSettings& settings, int fromRow) const {
    static const auto renderer = Renderer::make().value();
    const Pixels page = pageCorner(int(pixels.width), int(pixels.height));
    return comesToShow(xvfb, pixels, renderOffline(*renderer, page, settings, scale, BrightnessWeights::sRGB), fromRow);
}

testing::AssertionResult X11DesktopTest::showsPage(Rect pixels, int fromRow) const {
    return comesToShow(xvfb, pixels, pageCorner(int(pixels.width), int(pixels.height)), fromRow);
}

}  // namespace quillane::test
