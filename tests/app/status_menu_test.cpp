#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/images.h"
#include "support/textures.h"

namespace quillane {
namespace {

using StatusMenu = test::AppTest;

// One line per item: title or "---", state, key, modifiers, represented object, enabled, indent.
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
    std::vector<std::string> lines;
    for (const MenuItem& item : items) {
        if (item.isSeparatorItem) {
            lines.push_back("---");
            continue;
        }
        std::string line = item.view ? "[lens leak]" : item.title;
        if (item.submenu) line += " >";
        if (item.state == ControlState::on) line += " on";
        if (!item.keyEquivalent.empty()) line += " key=" + item.keyEquivalent + "/" + std::to_string(item.keyEquivalentModifierMask);
        if (const auto* text = std::get_if<std::string>(&item.representedObject)) line += " object=" + *text;
        if (const auto* number = std::get_if<float>(&item.representedObject)) line += " object=" + std::to_string(*number);
        if (!item.enabled) line += " disabled";
        if (item.indentationLevel) line += " indent=" + std::to_string(item.indentationLevel);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(StatusMenu, ListsTheLevelAndLeakControlsWhereThePictureIsSolvedForTheGlasses) {
    launch();
    const std::vector<std::string> red = {
        "Turn On key=p/1835008",
        "---",
        "Red Glasses on object=red",
        "Green Glasses (classic dots) object=green",
        "Blue Glasses object=blue",
        "---",
        "Text Through the Glasses disabled",
        "Dark (easiest to read with glasses) on object=0.130000 indent=1",
        "Medium object=0.500000 indent=1",
        "Light (hardest to read without glasses) object=0.700000 indent=1",
        "---",
        "[lens leak]",
        "---",
        "Stronger Privacy (dimmer page)",
        "---",
        "Invert (for Dark Mode)",
        "---",
        "Displays >",
        "Hot Key…",
        "Start at Login",
        "---",
        "Quit Quillane key=q/1048576",
    };
    EXPECT_EQ(describe(item->open()), red);
    item->choose("Green Glasses (classic dots)");
    const std::vector<std::string> green = {
        "Turn On key=p/1835008",
        "---",
        "Red Glasses object=red",
        "Green Glasses (classic dots) on object=green",
        "Blue Glasses object=blue",
        "---",
        "Stronger Privacy (dimmer page)",
        "---",
        "Invert (for Dark Mode)",
        "---",
        "Displays >",
        "Hot Key…",
        "Start at Login",
        "---",
        "Quit Quillane key=q/1048576",
    };
    EXPECT_EQ(describe(item->open()), green);
    // Green glasses under Stronger Privacy are solved like red and blue ones: the same menu.
    item->choose("Stronger Privacy (dimmer page)");
    std::vector<std::string> greenStronger = red;
    greenStronger[2] = "Red Glasses object=red";
    greenStronger[3] = "Green Glasses (classic dots) on object=green";
    greenStronger[13] = "Stronger Privacy (dimmer page) on";
    EXPECT_EQ(describe(item->open()), greenStronger);
    item->choose("Stronger Privacy (dimmer page)");
    item->choose("Invert (for Dark Mode)");
    item->choose("Blue Glasses");
    EXPECT_EQ(describe(item->open())[15], "Invert (for Dark Mode) on");
}

TEST_F(StatusMenu, EachChoiceIsStored) {
    launch();
    item->choose("Blue Glasses");
    item->choose("Light (hardest to read without glasses)");
    item->choose("Invert (for Dark Mode)");
    item->choose("Stronger Privacy (dimmer page)");
    const std::map<std::string, sim::SimUserDefaults::Value> stored = {
        {"glasses", std::string("blue")}, {"textLevel", 0.7f}, {"invert", true}, {"strongerPrivacy", true}};
    EXPECT_EQ(desktop.defaults->values, stored);
    EXPECT_EQ(describe(item->open())[13], "Stronger Privacy (dimmer page) on");
    item->choose("Invert (for Dark Mode)");
    EXPECT_EQ(desktop.defaults->values["invert"], sim::SimUserDefaults::Value(false));
    EXPECT_EQ(delegate->settings(), (FilterSettings{Glasses::blue, false, 0.7f, 0.0f, true}));
    item->choose("Stronger Privacy (dimmer page)");
    EXPECT_EQ(desktop.defaults->values["strongerPrivacy"], sim::SimUserDefaults::Value(false));
    EXPECT_FALSE(delegate->settings().strongerPrivacy);
}

TEST_F(StatusMenu, AStoredLevelOfNoRowLeavesEveryRowOff) {
    desktop.defaults->values["textLevel"] = 0.42f;
    launch();
    for (const MenuItem& row : item->open()) {
        if (std::holds_alternative<float>(row.representedObject)) {
            EXPECT_EQ(row.state, ControlState::off) << row.title;
        }
    }
}

TEST_F(StatusMenu, TheLensLeakMovesInHundredthsAndItsLabelFollows) {
    launch();
    const auto control = [&] {
        const auto& items = item->open();
        return std::ranges::find_if(items, [](const MenuItem& i) { return i.view != nullptr; })->view;
    };
    const auto view = control();
    EXPECT_EQ(view->label->stringValue(), "Lens Leak Correction: 0%");
    EXPECT_EQ(view->hint, "Dots visible through the glasses? Raise until they go.");
    EXPECT_EQ(view->slider.minimumValue, 0.0f);
    EXPECT_EQ(view->slider.maximumValue, 0.25f);
    EXPECT_TRUE(view->slider.continuous);
    const std::tuple<float, float, std::string> moves[] = {
        {0.004f, 0.0f, "0%"}, {0.125f, 0.13f, "13%"}, {0.25f, 0.25f, "25%"}, {0.0951f, 0.1f, "10%"}};
    for (const auto& [slider, stored, percent] : moves) {
        view->slider.action(slider);
        EXPECT_EQ(desktop.defaults->values["lensLeak"], sim::SimUserDefaults::Value(stored));
        EXPECT_EQ(delegate->settings().lensLeak, stored);
        EXPECT_EQ(view->label->stringValue(), "Lens Leak Correction: " + percent);
    }
    // A reopened menu has a new control showing the stored value; the old label is let go.
    const auto reopened = control();
    EXPECT_EQ(reopened->slider.value, 0.1f);
    EXPECT_EQ(reopened->label->stringValue(), "Lens Leak Correction: 10%");
    view->slider.action(0.2f);
    EXPECT_EQ(view->label->stringValue(), "Lens Leak Correction: 10%");
    EXPECT_EQ(reopened->label->stringValue(), "Lens Leak Correction: 20%");
}

// A hand-edited store may hold any finite leak; the label shows it whole.
TEST_F(StatusMenu, TheLabelShowsAnyStoredLeak) {
    const std::pair<float, std::string> cases[] = {
        {0.9f, "90%"}, {-0.3f, "-30%"}, {-0.004f, "0%"}, {1e30f, "100000001504746621987668885504000%"},
        {-3.4e38f, "-33999999521443642490773241379936429670400%"}};
    for (const auto& [stored, percent] : cases) {
        desktop.defaults->values = {{"lensLeak", stored}};
        launch();
        EXPECT_EQ(delegate->lensLeakTitle(), "Lens Leak Correction: " + percent);
    }
}

TEST_F(StatusMenu, ChangesReachEveryLiveFilterAtOnce) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    item->choose("Turn On");
    settle();
    ASSERT_TRUE(delegate->isOn());
    const test::Pixels page = test::randomPixels(16, 12, 4);
    for (std::uint32_t display : {1u, 2u}) desktop.capture->deliver(display, FrameStatus::complete, page.bytes);
    const auto layers = desktop.windows->layers();
    auto shows = [&](const FilterSettings& settings) {
        const auto expected = test::renderOffline(*renderer, page, settings, 1.0f, BrightnessWeights::sRGB).bytes;
        return test::eventually([&] {
            return std::ranges::all_of(layers, [&](const auto& layer) { return layer->lastPresented() == expected; });
        });
    };
    EXPECT_TRUE(shows(delegate->settings()));
    item->choose("Green Glasses (classic dots)");
    EXPECT_TRUE(shows({Glasses::green, false}));
    item->choose("Invert (for Dark Mode)");
    EXPECT_TRUE(shows({Glasses::green, true}));
    item->choose("Blue Glasses");
    item->choose("Medium");
    item->slide(0.2f);
    EXPECT_TRUE(shows({Glasses::blue, true, 0.5f, 0.2f}));
    item->choose("Stronger Privacy (dimmer page)");
    EXPECT_TRUE(shows({Glasses::blue, true, 0.5f, 0.2f, true}));
    for (const auto& filter : delegate->filters()) EXPECT_EQ(filter->framesDrawn(), 7);
}

TEST_F(StatusMenu, StartAtLoginShowsAndSwitchesTheDesktopsRecord) {
    launch();
    auto startAtLogin = [&] { return describe(item->open())[19]; };
    EXPECT_EQ(startAtLogin(), "Start at Login");
    item->choose("Start at Login");
    EXPECT_TRUE(desktop.loginItem->enabled);
    EXPECT_EQ(startAtLogin(), "Start at Login on");
    item->choose("Start at Login");
    EXPECT_FALSE(desktop.loginItem->enabled);
    EXPECT_TRUE(desktop.application->alerts.empty());
    EXPECT_TRUE(desktop.defaults->values.empty()) << "the desktop keeps it, not the settings";
}

TEST_F(StatusMenu, StartAtLoginThatCantBeWrittenSaysWhyAndStaysAsItWas) {
    launch();
    desktop.loginItem->failure = Error{"XDG", 1, "Couldn't write /home/a/.config/autostart/quillane.desktop: Permission denied."};
    item->choose("Start at Login");
    EXPECT_FALSE(desktop.loginItem->enabled);
    ASSERT_EQ(desktop.application->alerts.size(), 1u);
    const Alert& alert = desktop.application->alerts[0].alert;
    EXPECT_EQ(alert.messageText, "Start at Login is unchanged");
    EXPECT_EQ(alert.informativeText, desktop.loginItem->failure->localizedDescription);
    EXPECT_EQ(desktop.application->alerts[0].activationsBefore, 1);
}

TEST_F(StatusMenu, QuitEndsTheApplication) {
    launch();
    item->choose("Quit Quillane");
    EXPECT_TRUE(desktop.application->terminated);
}

}  // namespace
}  // namespace quillane
