#include <gtest/gtest.h>

#include <limits>

#include "support/app_fixture.h"

namespace quillane {
namespace {

using AppLaunch = test::AppTest;

TEST_F(AppLaunch, AnEmptyStoreGivesTheDefaultsAndFollowsTheDesktopStyle) {
    for (const bool dark : {false, true}) {
        desktop.application->dark = dark;
        launch();
        EXPECT_EQ(delegate->settings(), (FilterSettings{Glasses::red, dark, 0.13f, 0.0f}));
        EXPECT_TRUE(desktop.defaults->values.empty());
    }
}

TEST_F(AppLaunch, StoredValuesAreUsedAsTheyAre) {
    struct Case {
        std::map<std::string, sim::SimUserDefaults::Value> stored;
        FilterSettings expected;
    };
    const Case cases[] = {
        {{{"glasses", std::string("green")}}, {Glasses::green, false}},
        {{{"glasses", std::string("Green")}}, {Glasses::red, false}},
        {{{"glasses", std::string("BLUE")}}, {Glasses::red, false}},
        {{{"glasses", std::string("purple")}}, {Glasses::red, false}},
        {{{"glasses", std::string("blue")}, {"textLevel", 0.42f}, {"lensLeak", 0.9f}}, {Glasses::blue, false, 0.42f, 0.9f}},
        // A stored choice outweighs the desktop's dark style.
        {{{"invert", false}}, {Glasses::red, false}},
        {{{"invert", true}}, {Glasses::red, true}},
        {{{"glasses", std::string("blue")}, {"strongerPrivacy", true}}, {Glasses::blue, false, 0.13f, 0.0f, true}},
        {{{"strongerPrivacy", false}}, {Glasses::red, false}},
    };
    desktop.application->dark = true;
    for (const Case& c : cases) {
        desktop.defaults->values = c.stored;
        launch();
        FilterSettings expected = c.expected;
        if (!c.stored.contains("invert")) expected.invert = true;
        EXPECT_EQ(delegate->settings(), expected);
        EXPECT_EQ(desktop.defaults->values, c.stored) << "launching writes nothing";
    }
}

// A value its key's type can't take is left out as if absent: the default stays, and the log
// says which key was ignored.
TEST_F(AppLaunch, StoredValuesThatAreNoUsableValueKeepTheDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, sim::SimUserDefaults::Value> cases[] = {
        {"textLevel", nan}, {"textLevel", inf}, {"textLevel", -inf}, {"textLevel", std::string("1e400")},
        {"textLevel", std::string("nan")}, {"textLevel", std::string("abc")}, {"textLevel", std::string("")},
        {"textLevel", std::string("\x01\xff\x7f")}, {"lensLeak", nan}, {"lensLeak", -inf},
        {"lensLeak", std::string("0.1junk")}, {"invert", std::string("abc")}, {"invert", std::string("")},
    };
    desktop.application->dark = true;
    for (const auto& [key, value] : cases) {
        desktop.defaults->values = {{key, value}};
        desktop.log->lines.clear();
        launch();
        EXPECT_EQ(delegate->settings(), (FilterSettings{Glasses::red, true, 0.13f, 0.0f})) << key << " " << testing::PrintToString(value);
        const std::string kind = std::string(key) == "invert" ? "true or false" : "a finite number";
        EXPECT_EQ(desktop.log->lines, std::vector<std::string>{std::string("Ignored the stored ") + key + ": not " + kind});
    }
}

TEST_F(AppLaunch, StartsOffWithTheHotKeyAndTheMonochromeIcon) {
    launch();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_FALSE(delegate->isStarting());
    EXPECT_EQ(item->image, (StatusImage{"eyeglasses", "Quillane (off)", true, std::nullopt}));
    EXPECT_EQ(item->toolTip, "Quillane: ⌃⌥⌘P turns the filter on and off");
    ASSERT_EQ(desktop.events->hotKeys.size(), 1u);
    EXPECT_EQ(desktop.events->hotKeys.begin()->second, (std::pair<std::uint32_t, std::uint32_t>{35, 6400}));
    EXPECT_TRUE(desktop.windows->windows().empty());
}

TEST_F(AppLaunch, TheIconTurnsRedWhenTheFilterIsOn) {
    addSmallScreen(1);
    launch();
    pressHotKey();
    settle();
    ASSERT_TRUE(delegate->isOn());
    EXPECT_EQ(item->image, (StatusImage{"eyeglasses", "Quillane (on)", false, SystemColor::red}));
    EXPECT_EQ(item->toolTip, "Quillane: ⌃⌥⌘P turns the filter on and off");
}

TEST_F(AppLaunch, AStatusItemWithoutAButtonGetsNoPicture) {
    desktop.statusBar->items.clear();
    auto bare = std::make_shared<AppDelegate>();
    desktop.statusBar->items.back()->withButton = false;
    bare->applicationDidFinishLaunching();
    EXPECT_EQ(desktop.statusBar->items.back()->image, std::nullopt);
    EXPECT_NE(desktop.statusBar->items.back()->menu, nullptr);
}

}  // namespace
}  // namespace quillane
