/*
 * Walks the tray menu through its ways of closing and judges it from pictures of the screen and
 * the Glasses property. One picture of the closed menu is the baseline for every opening and
 * closing, and one of the menu with red marked is compared with later openings. The steps depend
 * on each other: each starts from the menu state and the glasses the previous one left.
 */
#include "support/own_menu.h"

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace quillane::test {

void expectOwnMenuClosesAsAMenuDoes(const OwnMenuDesktop& desktop) {
    // What the screen shows once it shows the same twice in a row.
    const auto settled = [&] {
        Pixels shown = desktop.screen();
        EXPECT_TRUE(eventually([&] {
            Pixels now = desktop.screen();
            const bool same = now.bytes == shown.bytes;
            // Each poll is compared with the one before it, not with the first, so an animation
            // may run for a while before two pictures agree.
            shown = std::move(now);
            return same;
        })) << "the screen does not settle";
        return shown;
    };
    // The pointer away from where the menu opens, where it would pick an item.
    desktop.clickElsewhere();
    const Pixels closed = settled();
    const auto open = [&] {
        desktop.activate();
        // A change has to be seen before settling: two equal pictures taken before the menu
        // appears would otherwise pass for the open menu.
        EXPECT_TRUE(eventually([&] { return desktop.screen().bytes != closed.bytes; })) << "no menu opened";
        return settled();
    };
    const auto closes = [&](const std::string& by) {
        return eventually([&] { return desktop.screen().bytes == closed.bytes; }) ? testing::AssertionSuccess()
                                                                                  : testing::AssertionFailure()
                                                                                        << by << " left the menu open";
    };
    const auto chosen = [&](const std::string& glasses) {
        // Kept outside the polling so that a failure can report the last answer.
        std::string said;
        return eventually([&] { return (said = desktop.glasses()).find("'" + glasses + "'") != std::string::npos; })
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "the glasses are " << said << ", not " << glasses;
    };
    using enum MenuKey;
    const Pixels red = open();
    desktop.press({down, down, down, down, enter});  // Turn On, Red, Green, Blue Glasses
    EXPECT_TRUE(closes("a choice"));
    EXPECT_TRUE(chosen("blue"));
    // The menu opened for this comparison stays open and receives the next keys.
    EXPECT_TRUE(open().bytes != red.bytes) << "the marks stayed as they were";
    desktop.press({down, down, enter});  // Turn On, Red Glasses
    EXPECT_TRUE(closes("a choice"));
    EXPECT_TRUE(chosen("red"));
    EXPECT_TRUE(open().bytes == red.bytes) << "the marks are not those of the choice";
    desktop.press({escape});
    EXPECT_TRUE(closes("Escape"));
    open();
    desktop.clickElsewhere();
    EXPECT_TRUE(closes("a click elsewhere"));
}

}  // namespace quillane::test
