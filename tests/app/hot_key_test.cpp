#include "app/hot_key.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace quillane {
namespace {

TEST(HotKey, EachPressRunsTheActionOnceUntilTheKeyGoes) {
    sim::SimDesktop desktop;
    int presses = 0;
    auto hotKey = std::make_unique<HotKey>(35, 6400, [&] { ++presses; });
    desktop.events->press(35, 6400);
    desktop.events->press(35, 6400);
    desktop.events->press(35, 256);
    EXPECT_EQ(presses, 2);
    hotKey.reset();
    desktop.events->press(35, 6400);
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(desktop.events->handlers.empty());
    EXPECT_TRUE(desktop.events->hotKeys.empty());
}

TEST(HotKey, AKeyTakenByAnotherApplicationIsNoError) {
    sim::SimDesktop desktop;
    desktop.events->taken.push_back({35, 6400});
    int presses = 0;
    HotKey hotKey(35, 6400, [&] { ++presses; });
    desktop.events->press(35, 6400);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(desktop.events->handlers.size(), 1u);
}

}  // namespace
}  // namespace quillane
