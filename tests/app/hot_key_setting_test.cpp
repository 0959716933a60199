#include <gtest/gtest.h>

#include "app/key_combination.h"
#include "support/app_fixture.h"

namespace quillane {
namespace {

constexpr std::uint32_t ctrl = EventManager::controlKey, alt = EventManager::optionKey, shift = EventManager::shiftKey,
                        super = EventManager::cmdKey;

TEST(KeyCombination, ReadsTheWaysPeopleWriteThem) {
    const std::pair<const char*, std::optional<KeyCombination>> cases[] = {
        {"Ctrl+Alt+Super+P", KeyCombination{35, ctrl | alt | super}},
        {"super+alt+ctrl+p", KeyCombination{35, ctrl | alt | super}},
        {" Control + Option + Meta + p ", KeyCombination{35, ctrl | alt | super}},
        {"Ctrl+Shift+A", KeyCombination{0, ctrl | shift}},
        {"Alt+0", KeyCombination{29, alt}},
        {"Ctrl+9", KeyCombination{25, ctrl}},
        {"Ctrl+Shift+F1", KeyCombination{122, ctrl | shift}},
        {"alt+f12", KeyCombination{111, alt}},
        {"Ctrl+Alt+F1", std::nullopt},
        {"Ctrl+Alt+Super+F5", std::nullopt},
        // Without Ctrl or Alt a grab would take the key from typing or from the window manager.
        {"Super+P", std::nullopt},
        {"Shift+F5", std::nullopt},
        {"P", std::nullopt},
        {"F5", std::nullopt},
        // No such key, modifier or form.
        {"Ctrl+F13", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+Alt+PP", std::nullopt},
        {"Ctrl+Alt+Space", std::nullopt},
        {"Ctrl+Hyper+P", std::nullopt},
        {"Ctrl+Ctrl+P", std::nullopt},
        {"Ctrl+Control+P", std::nullopt},
        {"Ctrl+Alt+", std::nullopt},
        {"Ctrl++P", std::nullopt},
        {"+P", std::nullopt},
        {"Ctrl+Alt+P+Q", std::nullopt},
        {"", std::nullopt},
        {"Ctrl+Alt+\xc3\xa9", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parseKeyCombination(text);
        EXPECT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed && expected) {
            EXPECT_EQ(*parsed, *expected) << text;
        }
    }
    EXPECT_EQ(parseKeyCombination(std::string_view("Ctrl+Alt+P\0", 11)), std::nullopt) << "a zero byte is no blank";
}

using HotKeySetting = test::AppTest;

using Shown = std::pair<std::string, std::string>;

// The item's key, or "none"; the disabled line under it, if any.
Shown shownKey(const std::vector<MenuItem>& items) {
    const MenuItem& first = items[0];
    std::string key = first.keyEquivalent.empty() ? "none"
                                                  : first.keyEquivalent + "/" + std::to_string(first.keyEquivalentModifierMask);
    return {key, items[1].isSeparatorItem ? "" : items[1].title + (items[1].enabled ? "" : " (disabled)")};
}

TEST_F(HotKeySetting, TheStoredKeyTurnsTheFilterOnAndOffAndShowsInTheMenu) {
    addSmallScreen(1);
    desktop.defaults->values["hotKey"] = std::string("Ctrl+Shift+F5");
    launch();
    EXPECT_EQ(delegate->hotKeyInEffect(), (KeyCombination{96, ctrl | shift}));
    const Shown f5{"F5/" + std::to_string(KeyModifier::control | KeyModifier::shift), ""};
    EXPECT_EQ(shownKey(item->open()), f5);
    EXPECT_EQ(item->toolTip, "Quillane: ⌃⇧F5 turns the filter on and off");
    pressHotKey();
    EXPECT_FALSE(delegate->isStarting()) << "the default key is not held any more";
    desktop.events->press(96, ctrl | shift);
    settle();
    EXPECT_TRUE(delegate->isOn());
    desktop.events->press(96, ctrl | shift);
    EXPECT_FALSE(delegate->isOn());
    EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Filter on for 1 display(s)"});
}

TEST_F(HotKeySetting, WithoutAStoredKeyItIsCtrlAltSuperP) {
    launch();
    const Shown p{"p/1835008", ""};
    EXPECT_EQ(shownKey(item->open()), p);
    EXPECT_EQ(item->toolTip, "Quillane: ⌃⌥⌘P turns the filter on and off");
    EXPECT_TRUE(desktop.log->lines.empty());
}

// A desktop that binds a key of its own in place of the one asked for (GNOME's extension, a
// binding the user changed in KDE's settings): the menu and the tool tip name the key that works.
TEST_F(HotKeySetting, TheMenuNamesTheKeyTheDesktopBound) {
    addSmallScreen(1);
    desktop.defaults->values["hotKey"] = std::string("Ctrl+Shift+F5");
    desktop.events->bindsInstead = std::pair{std::uint32_t(12), alt | super};
    launch();
    EXPECT_EQ(delegate->hotKeyInEffect(), (KeyCombination{12, alt | super}));
    const Shown q{"q/" + std::to_string(KeyModifier::option | KeyModifier::command), ""};
    EXPECT_EQ(shownKey(item->open()), q);
    EXPECT_EQ(item->toolTip, "Quillane: ⌥⌘Q turns the filter on and off");
    desktop.events->press(12, alt | super);
    settle();
    EXPECT_TRUE(delegate->isOn());
}

// Where the desktop shows the status item nowhere, the log says how to switch the filter without
// it: the key in effect or why there is none, where the desktop keeps the key, where the settings
// file is. A desktop that keeps the key in its own settings has no Hot Key item.
TEST_F(HotKeySetting, WithoutTheStatusItemTheLogNamesTheKeyInEffectAndTheSettingsFile) {
    desktop.statusBar->hidden = "This desktop shows no status items.";
    desktop.defaults->file = "/home/someone/settings/Quillane/Quillane.conf";
    const std::string file = " The filter's settings are kept in /home/someone/settings/Quillane/Quillane.conf.";
    const struct {
        std::string stored;
        bool taken;
        std::optional<std::string> noRebinding;
        std::string said;
    } cases[] = {
        {"Ctrl+Shift+F9", false, std::nullopt, "This desktop shows no status items. ⌃⇧F9 turns the filter on and off." + file},
        {"", false, std::nullopt, "This desktop shows no status items. No hot key: none is chosen." + file},
        {"Alt+Q", true, "Its settings keep the key.", "This desktop shows no status items. No hot key: ⌥Q is taken. Its settings keep the key." + file},
    };
    for (const auto& c : cases) {
        desktop.log->lines.clear();
        desktop.defaults->values = {{"hotKey", c.stored}};
        desktop.events->taken = {{12, alt}};
        desktop.events->noRebinding = c.noRebinding;
        launch();
        ASSERT_FALSE(desktop.log->lines.empty()) << c.stored;
        EXPECT_EQ(desktop.log->lines.back(), c.said);
        const auto items = item->open();
        EXPECT_EQ(std::ranges::count(items, std::string("Hot Key…"), &MenuItem::title), c.noRebinding ? 0 : 1) << c.stored;
    }
}

// Unreadable or taken: no hot key, a line in the log, and the menu says so; the menu still
// switches the filter.
TEST_F(HotKeySetting, AnUnreadableOrTakenKeyLeavesNoHotKeyAndSaysSo) {
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"Hyper+P", false, "No hot key: the stored hotKey is no key combination"},
        {"", false, "No hot key: none is chosen"},
        {"Alt+Q", true, "No hot key: ⌥Q is taken"},
    };
    addSmallScreen(1);
    for (const auto& [stored, taken, why] : cases) {
        desktop.log->lines.clear();
        desktop.defaults->values = {{"hotKey", stored}};
        desktop.events->taken = {{12, alt}};
        launch();
        EXPECT_EQ(delegate->hotKeyInEffect(), std::nullopt) << stored;
        const Shown none{"none", why + " (disabled)"};
        EXPECT_EQ(shownKey(item->open()), none) << stored;
        EXPECT_EQ(desktop.log->lines, std::vector<std::string>{why});
        EXPECT_EQ(item->toolTip, "Quillane: no hot key");
        EXPECT_EQ(desktop.events->hotKeys.size(), 0u);
        item->choose("Turn On");
        EXPECT_TRUE(delegate->isStarting());
        item->choose("Turn On");
        settle();
        EXPECT_EQ(desktop.defaults->values.at("hotKey"), sim::SimUserDefaults::Value(stored)) << "left as it was";
    }
}

}  // namespace
}  // namespace quillane
