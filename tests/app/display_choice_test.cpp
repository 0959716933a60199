#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace quillane {
namespace {

class DisplayChoice : public test::AppTest {
protected:
    // The displays the live filters cover, by number.
    std::vector<std::uint32_t> covered() const {
        std::vector<std::uint32_t> numbers;
        for (const auto& filter : delegate->filters()) numbers.push_back(filter->displayID());
        return numbers;
    }

    // Title and check of each item of the Displays submenu.
    std::vector<std::string> displaysMenu() const {
        std::vector<std::string> lines;
        for (const MenuItem& display : item->openSubmenu("Displays")) {
            lines.push_back(display.title + (display.state == ControlState::on ? " on" : ""));
        }
        return lines;
    }

    void unplug(std::uint32_t number) {
        std::erase_if(desktop.screens->attached, [&](const auto& screen) {
            return std::get<std::int64_t>(screen->description.at("NSScreenNumber")) == number;
        });
        desktop.capture->removeDisplay(number);
        desktop.screens->notifyChanged();
    }
};

TEST_F(DisplayChoice, TheSubmenuListsEachDisplayByNameAndSizeAllCheckedAtFirst) {
    addSmallScreen(1).name = "eDP-1";
    desktop.addScreen(2, {16, 0, 1280, 720}, 2).name = "HDMI-1";
    launch();
    EXPECT_EQ(displaysMenu(), (std::vector<std::string>{"eDP-1 (16×12) on", "HDMI-1 (2560×1440) on"}));
    item->choose("Displays", "HDMI-1 (2560×1440)");
    EXPECT_EQ(displaysMenu(), (std::vector<std::string>{"eDP-1 (16×12) on", "HDMI-1 (2560×1440)"}));
    EXPECT_EQ(desktop.defaults->values["excludedDisplays"], sim::SimUserDefaults::Value(std::vector<std::string>{"HDMI-1"}));
    EXPECT_FALSE(delegate->isStarting()) << "choosing while off only stores";
    item->choose("Displays", "HDMI-1 (2560×1440)");
    EXPECT_EQ(desktop.defaults->values["excludedDisplays"], sim::SimUserDefaults::Value(std::vector<std::string>{}));
}

// Unchecking a display while on starts the filter again without it; checking it brings it back.
TEST_F(DisplayChoice, AChangeWhileOnRestartsOverTheCheckedDisplays) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    addSmallScreen(3, 32);
    launch();
    pressHotKey();
    settle();
    EXPECT_EQ(covered(), (std::vector<std::uint32_t>{1, 2, 3}));
    const auto before = delegate->filters();
    item->choose("Displays", "Display 2 (16×12)");
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_EQ(covered(), (std::vector<std::uint32_t>{1, 3}));
    for (const auto& filter : before) EXPECT_FALSE(windowOf(static_cast<const DisplayFilter&>(*filter))->onScreen) << "the old overlays are gone";
    // With none checked there is nothing to be on over: off, and the user is told why.
    item->choose("Displays", "Display 1 (16×12)");
    item->choose("Displays", "Display 3 (16×12)");
    settle();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_EQ(covered(), std::vector<std::uint32_t>{});
    EXPECT_EQ(std::ranges::find(desktop.log->lines, "Filter on for 0 display(s)"), desktop.log->lines.end());
    ASSERT_EQ(desktop.application->alerts.size(), 1u);
    EXPECT_EQ(desktop.application->alerts.front().alert.informativeText,
              "Every display is unchecked under Displays: check one to filter it.");
    item->choose("Displays", "Display 2 (16×12)");
    pressHotKey();
    settle();
    EXPECT_EQ(covered(), std::vector<std::uint32_t>{2});
}

// By name: a display unplugged and plugged in again keeps its choice, and one never seen is
// covered.
TEST_F(DisplayChoice, TheChoiceIsKeptByNameAcrossLayoutChangesAndLaunches) {
    desktop.defaults->values["excludedDisplays"] = std::vector<std::string>{"Display 2", "Display 9"};
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    pressHotKey();
    settle();
    EXPECT_EQ(covered(), std::vector<std::uint32_t>{1});
    unplug(2);
    settle();
    addSmallScreen(2, 16);
    addSmallScreen(3, 32);
    desktop.screens->notifyChanged();
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_EQ(covered(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(displaysMenu(), (std::vector<std::string>{"Display 1 (16×12) on", "Display 2 (16×12)", "Display 3 (16×12) on"}));
    item->choose("Displays", "Display 2 (16×12)");
    EXPECT_EQ(desktop.defaults->values["excludedDisplays"], sim::SimUserDefaults::Value(std::vector<std::string>{"Display 9"}))
        << "a display that is away keeps its choice";
    settle();
    EXPECT_EQ(covered(), (std::vector<std::uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace quillane
