#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QRegularExpression>

#include "platform/linux/session/dbus_control_bus.h"
#include "support/app_fixture.h"

namespace quillane {
namespace {

class RemoteControl : public test::AppTest {
protected:
    // A call from a script: answered at once, then acted on by the main thread.
    void ask(const std::function<void()>& handler) {
        handler();
        EXPECT_TRUE(desktop.loop->runUntil([] { return true; }));
    }
};

TEST_F(RemoteControl, OnOffAndToggleDoWhatTheMenuDoesAndStatusTellsTheState) {
    addSmallScreen(1);
    launch();
    const ControlHandlers& bus = desktop.controlBus->handlers;
    EXPECT_EQ(statusOf(bus.state()), (ControlStatus{false, "red", false}));
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isStarting());
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isStarting()) << "asking again while starting keeps it starting";
    settle();
    EXPECT_EQ(statusOf(bus.state()), (ControlStatus{true, "red", false}));
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isOn());
    ask(bus.turnOff);
    EXPECT_EQ(statusOf(bus.state()), (ControlStatus{false, "red", false}));
    ask(bus.turnOff);
    EXPECT_FALSE(delegate->isOn());
    ask(bus.toggle);
    settle();
    EXPECT_TRUE(delegate->isOn());
    ask(bus.toggle);
    EXPECT_FALSE(delegate->isOn());
    ask(bus.toggle);
    ask(bus.toggle);
    settle();
    EXPECT_FALSE(delegate->isOn()) << "a toggle while starting switches off";
    EXPECT_EQ(std::ranges::count(desktop.log->lines, "Filter on for 1 display(s)"), 2);
    EXPECT_FALSE(desktop.application->terminated);
    ask(bus.quit);
    EXPECT_TRUE(desktop.application->terminated) << "Quit ends the application, as the menu's Quit does";
}

// A switch-on that ends in an alert, which waits for the user: the caller has had its answer before.
TEST_F(RemoteControl, TheCallerIsAnsweredBeforeAnAlertShows) {
    launch();
    desktop.controlBus->handlers.turnOn();
    EXPECT_TRUE(desktop.application->alerts.empty());
    settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"The privacy filter is off"});
}

// Stronger Privacy stays on with other glasses; every glasses have it.
TEST_F(RemoteControl, ListenersHearEachChangeOfTheStateOnce) {
    addSmallScreen(1);
    launch();
    const ControlHandlers& bus = desktop.controlBus->handlers;
    item->choose("Stronger Privacy (dimmer page)");
    item->choose("Green Glasses (classic dots)");
    item->choose("Stronger Privacy (dimmer page)");
    item->choose("Invert (for Dark Mode)");
    ask(bus.turnOn);
    settle();
    item->choose("Turn Off");
    item->choose("Turn On");
    item->choose("Turn On");
    settle();
    EXPECT_EQ(desktop.controlBus->statuses(),
              (std::vector<ControlStatus>{{false, "red", true}, {false, "green", true}, {false, "green", false},
                                          {false, "green", false}, {true, "green", false}, {false, "green", false}}))
        << "invert is announced too";
    EXPECT_TRUE(std::get<bool>(desktop.controlBus->announced[3].at("invert")));
}

TEST_F(RemoteControl, ABusThatCantBeReachedIsLoggedAndTheMenuStillWorks) {
    addSmallScreen(1);
    desktop.controlBus->failure = Error{"DBus", 3, "Another program holds the name org.quillane.Quillane on the session bus."};
    launch();
    EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Scripts can't reach Quillane: " + desktop.controlBus->failure->description()});
    item->choose("Turn On");
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_TRUE(desktop.controlBus->announced.empty());
}

// Every value a panel may set, as the menu sets it: taken values are stored and announced;
// refused ones change nothing, in the store or the state, and say why.
TEST_F(RemoteControl, ValuesAreSetAsTheMenuSetsThemAndValuesOutOfRangeAreRefused) {
    addSmallScreen(1);
    launch();
    using Strings = std::vector<std::string>;
    const struct {
        std::string name;
        ControlValue value;
        std::optional<sim::SimUserDefaults::Value> stored;  // none: refused
        std::string why = "";
    } cases[] = {
        {"glasses", std::string("blue"), std::string("blue")},
        {"glasses", std::string("Blue"), std::nullopt, "glasses takes red, green or blue"},
        {"glasses", true, std::nullopt, "glasses takes red, green or blue"},
        {"textLevel", 0.5, 0.5f},
        {"textLevel", 0.0, 0.0f},
        {"textLevel", 1.0, 1.0f},
        {"textLevel", 1.01, std::nullopt, "textLevel takes a finite number from 0 to 1, not 1.01"},
        {"textLevel", -0.1, std::nullopt, "textLevel takes a finite number from 0 to 1, not -0.1"},
        {"textLevel", std::nan(""), std::nullopt, "textLevel takes a finite number from 0 to 1, not nan"},
        {"textLevel", std::string("0.5"), std::nullopt, "textLevel takes a number from 0 to 1"},
        {"lensLeak", 0.125, 0.13f},
        {"lensLeak", 0.25, 0.25f},
        {"lensLeak", 0.26, std::nullopt, "lensLeak takes a finite number from 0 to 0.25, not 0.26"},
        {"lensLeak", -1e-9, std::nullopt, "lensLeak takes a finite number from 0 to 0.25, not -1e-09"},
        {"lensLeak", std::numeric_limits<double>::infinity(), std::nullopt,
         "lensLeak takes a finite number from 0 to 0.25, not inf"},
        {"invert", true, true},
        {"invert", 1.0, std::nullopt, "invert takes true or false"},
        {"strongerPrivacy", true, true},
        {"excludedDisplays", Strings{"left", "right"}, Strings{"left", "right"}},
        {"excludedDisplays", Strings{"left", ""}, std::nullopt, "excludedDisplays takes names, none empty and none twice"},
        {"excludedDisplays", Strings{"left", "left"}, std::nullopt, "excludedDisplays takes names, none empty and none twice"},
        {"hotKey", std::string("Ctrl+Shift+F5"), std::string("Ctrl+Shift+F5")},
        {"hotKey", std::string("Super+P"), std::nullopt,
         "hotKey takes modifiers with Ctrl or Alt among them, then a letter, a digit or F1 to F12 (not Ctrl+Alt with a "
         "function key), such as Ctrl+Shift+F9; not \"Super+P\""},
        {"on", true, std::nullopt, "on can't be set"},
        {"displays", Strings{}, std::nullopt, "displays can't be set"},
        {"nothing", true, std::nullopt, "there is no nothing"},
    };
    for (const auto& c : cases) {
        const auto storedBefore = desktop.defaults->values;
        const auto stateBefore = delegate->controlState();
        const auto announcedBefore = desktop.controlBus->announced.size();
        const auto set = desktop.controlBus->handlers.set(c.name, c.value);
        EXPECT_EQ(set.has_value(), c.stored.has_value()) << c.name;
        if (c.stored) {
            EXPECT_EQ(desktop.defaults->values.at(c.name), *c.stored) << c.name;
            const auto now = delegate->controlState();
            EXPECT_EQ(now, desktop.controlBus->announced.back()) << c.name;
        } else {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error().localizedDescription, c.why) << c.name;
            EXPECT_EQ(desktop.defaults->values, storedBefore) << c.name;
            EXPECT_EQ(delegate->controlState(), stateBefore) << c.name;
            EXPECT_EQ(desktop.controlBus->announced.size(), announcedBefore) << c.name;
        }
    }
    EXPECT_EQ(delegate->settings(), (FilterSettings{Glasses::blue, true, 1.0f, 0.25f, true}));
    EXPECT_EQ(item->toolTip, "Quillane: ⌃⇧F5 turns the filter on and off");
    EXPECT_TRUE(desktop.controlBus->handlers.set("startAtLogin", true));
    EXPECT_TRUE(desktop.loginItem->isEnabled());
}

// A switch-on's caller hears how it ended: on, failed (before the alert shows), or switched off
// while it started; a restart on the way is no end.
TEST_F(RemoteControl, TurnOnAndWaitAnswersOnceTheSwitchOnHasEnded) {
    using Outcome = std::optional<std::optional<Error>>;
    auto waitFor = [&] {
        auto outcome = std::make_shared<Outcome>();
        desktop.controlBus->handlers.turnOnAndWait([outcome, this](std::optional<Error> error) {
            EXPECT_TRUE(desktop.application->alerts.empty()) << "answered after the alert";
            *outcome = error;
        });
        return outcome;
    };
    launch();
    auto none = waitFor();
    settle();
    ASSERT_TRUE(none->has_value());
    ASSERT_TRUE(none->value());
    EXPECT_EQ(none->value()->localizedDescription, "Quillane found no display to filter.");
    desktop.application->alerts.clear();

    addSmallScreen(1);
    auto first = waitFor(), second = waitFor();
    untilStarting();
    EXPECT_FALSE(first->has_value()) << "answered while starting";
    addSmallScreen(2, 16);
    desktop.screens->notifyChanged();
    settle();
    EXPECT_TRUE(delegate->isOn());
    const Outcome on{std::optional<Error>()};
    EXPECT_EQ(*first, on);
    EXPECT_EQ(*second, on);
    const auto already = waitFor();
    settle();
    EXPECT_EQ(*already, on) << "already on";

    item->choose("Turn Off");
    auto cancelled = waitFor();
    untilStarting();
    item->choose("Turn On");
    settle();
    ASSERT_TRUE(cancelled->has_value() && cancelled->value());
    EXPECT_EQ(cancelled->value()->localizedDescription, "The filter was switched off before it was on.");
}

// The bus's description has a property for each value of the state, by the same name with a
// capital first letter, and the version beside them.
TEST_F(RemoteControl, TheBusDescriptionNamesEveryValueOfTheState) {
    launch();
    QStringList described;
    const QRegularExpression property(R"re(<property name="(\w+)")re");
    for (auto match = property.globalMatch(session::DBusControlBus::introspection()); match.hasNext();) {
        described.push_back(match.next().captured(1));
    }
    QStringList state{"Version"};
    for (const auto& [name, value] : delegate->controlState()) state.push_back(QString::fromStdString(name).replace(0, 1, QChar(name[0]).toUpper()));
    described.sort();
    state.sort();
    EXPECT_EQ(described, state);
}

// A settings file changed by another program applies at once and is announced.
TEST_F(RemoteControl, AChangedSettingsFileAppliesAtOnceAndIsAnnounced) {
    addSmallScreen(1);
    launch();
    item->choose("Turn On");
    settle();
    desktop.defaults->values["glasses"] = std::string("green");
    desktop.defaults->values["hotKey"] = std::string("Alt+Q");
    desktop.defaults->observer();
    EXPECT_EQ(delegate->settings().glasses, Glasses::green);
    EXPECT_EQ(statusOf(desktop.controlBus->announced.back()), (ControlStatus{true, "green", false}));
    EXPECT_EQ(std::get<std::string>(desktop.controlBus->announced.back().at("hotKey")), "⌥Q");
    desktop.events->press(12, EventManager::optionKey);
    EXPECT_FALSE(delegate->isOn()) << "the new key switches";
}

}  // namespace
}  // namespace quillane
