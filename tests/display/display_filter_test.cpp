/*
 * Checks what making a filter sets up: a hidden borderless window over the whole screen, holding a
 * layer sized in device pixels. The simulated window and layer record their settings in the order
 * they are made, so the tests compare the sequence as well as the values.
 */
#include "display/display_filter.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace quillane {
namespace {

using DisplayFilterSetUp = test::SimDesktopTest;

TEST_F(DisplayFilterSetUp, BuildsAHiddenClickThroughOverlayInOrder) {
    const auto screen = desktop.addScreen(7, {100, 50, 1512, 982}, 2);
    auto filter = DisplayFilter::make(screen, renderer, {});
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->displayID(), 7u);

    auto window = windowOf(*filter);
    EXPECT_EQ(window->styleMask, WindowStyle::borderless);
    EXPECT_EQ(window->backing, BackingStore::buffered);
    EXPECT_FALSE(window->defer);
    const std::vector<std::string> windowSettings = {
        "releasedWhenClosed=0", "opaque=0",       "backgroundColor=clear",     "hasShadow=0",
        "ignoresMouseEvents=1", "animationBehavior=2", "level=2147483628",    "collectionBehavior=337",
        "contentView",          "frame=100,50,1512x982",
    };
    // Compared as an ordered list, so moving a setter in the setup code fails this test even if
    // the final state is the same. The frame, for example, is set after the content view.
    EXPECT_EQ(window->settings, windowSettings);
    EXPECT_EQ(window->frame, (Rect{100, 50, 1512, 982}));
    EXPECT_EQ(window->alphaValue(), 1.0);
    EXPECT_FALSE(window->onScreen);

    ASSERT_NE(window->contentView, nullptr);
    EXPECT_EQ(window->contentView->frame, (Rect{0, 0, 1512, 982}));
    EXPECT_TRUE(window->contentView->hostsGivenLayer);
    auto layer = layerOf(*filter);
    const std::vector<std::string> expected = {"device=set",  "pixelFormat=80",  "framebufferOnly=1",
                                               "opaque=0",    "colorspace=none", "contentsScale=2",
                                               "drawableSize=0,0,3024x1964"};
    // The drawable size is points times scale: 1512 × 2 = 3024 and 982 × 2 = 1964.
    EXPECT_EQ(layer->settings(), expected);

    filter->show();
    EXPECT_TRUE(window->onScreen);
}

TEST_F(DisplayFilterSetUp, DrawableSizeIsTheScreenInDevicePixels) {
    struct Case { Rect frame; double scale; Size pixels; };
    // Half pixels round up, as 1001 × 1.5 = 1501.5 gives 1502. The screen's origin has no part in
    // the size, so x = -1920 changes nothing.
    const Case cases[] = {
        {{0, 0, 1512, 982}, 2, {3024, 1964}},
        {{0, 0, 1001, 700}, 1.5, {1502, 1050}},
        {{-1920, 0, 1920, 1080}, 1, {1920, 1080}},
    };
    for (const Case& c : cases) {
        auto filter = DisplayFilter::make(sim::SimScreen::numbered(1, c.frame, c.scale), renderer, {});
        EXPECT_EQ(layerOf(*filter)->drawableSize(), c.pixels) << c.frame.width << "@" << c.scale;
    }
}

TEST_F(DisplayFilterSetUp, ScreensWithoutADisplayNumberGetNoFilter) {
    sim::SimScreen unnumbered;
    sim::SimScreen named;
    // The number must be present and must be an integer: text under the right key is refused, and
    // so is an integer under another key.
    named.description["NSScreenNumber"] = std::string("1");
    sim::SimScreen other;
    other.description["NSDeviceSize"] = std::int64_t(5);
    for (const auto* screen : {&unnumbered, &named, &other}) EXPECT_EQ(DisplayFilter::make(*screen, renderer, {}), nullptr);
    // The display number is checked before any window is made, so a refused screen leaves nothing
    // behind to clean up.
    EXPECT_TRUE(desktop.windows->windows().empty());
}

}  // namespace
}  // namespace quillane
