#include <gtest/gtest.h>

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
    EXPECT_EQ(bus.status(), (ControlStatus{false, "red", true}));
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isStarting());
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isStarting()) << "asking again while starting keeps it starting";
    settle();
    EXPECT_EQ(bus.status(), (ControlStatus{true, "red", true}));
    ask(bus.turnOn);
    EXPECT_TRUE(delegate->isOn());
    ask(bus.turnOff);
    EXPECT_EQ(bus.status(), (ControlStatus{false, "red", true}));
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
    item->choose("Medium");
    ask(bus.turnOn);
    settle();
    item->choose("Turn Off");
    item->choose("Turn On");
    item->choose("Turn On");
    settle();
    EXPECT_EQ(desktop.controlBus->announced,
              (std::vector<ControlStatus>{{false, "red", false}, {false, "green", false}, {false, "green", true},
                                          {true, "green", true}, {false, "green", true}}));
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

}  // namespace
}  // namespace quillane
