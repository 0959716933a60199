#include <gtest/gtest.h>

#include "platform/cpu/cpu_device.h"
#include "support/app_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class Switching : public test::AppTest {
protected:
    void TearDown() override { cpu::setSystemHasDevice(true); }

    bool allShownWindowsGone() const {
        return std::ranges::none_of(desktop.windows->windows(), [](const auto& w) { return w->onScreen; });
    }
    int streamsRunning() const {
        return int(std::ranges::count_if(desktop.capture->streams(), [](const auto& s) {
            return s->state() == sim::SimStream::State::running;
        }));
    }

    const Error userStopped{"com.apple.ScreenCaptureKit.SCStreamErrorDomain", streamErrorUserStopped,
                            "The user stopped the stream."};
};

TEST_F(Switching, TurnsOnOverEveryDisplayAndOffAgain) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    item->choose("Turn On");
    EXPECT_TRUE(delegate->isStarting());
    EXPECT_EQ(item->open().front().title, "Turn On");
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_FALSE(delegate->isStarting());
    EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Filter on for 2 display(s)"});
    EXPECT_EQ(streamsRunning(), 2);
    EXPECT_EQ(item->open().front().title, "Turn Off");
    item->choose("Turn Off");
    EXPECT_FALSE(delegate->isOn());
    EXPECT_TRUE(delegate->filters().empty());
    EXPECT_TRUE(allShownWindowsGone());
    EXPECT_EQ(item->image->accessibilityDescription, "Quillane (off)");
    settle();
    EXPECT_EQ(streamsRunning(), 0);
}

TEST_F(Switching, ASecondPressDuringTheStartSwitchesOff) {
    addSmallScreen(1);
    desktop.capture->setStartLatency(20ms);
    launch();
    pressHotKey();
    untilStarting();
    pressHotKey();
    EXPECT_FALSE(delegate->isStarting());
    settle();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_TRUE(desktop.log->lines.empty());
    EXPECT_EQ(item->image->accessibilityDescription, "Quillane (off)");
    EXPECT_EQ(streamsRunning(), 0);
    EXPECT_EQ(desktop.capture->streams().front()->stopCount(), 1);
}

TEST_F(Switching, OnlyTheNewestAttemptCountsAndAnOlderOneFailsSilently) {
    addSmallScreen(1);
    desktop.capture->setStartLatency(20ms);
    launch();
    desktop.capture->failNextStart({"SCStreamErrorDomain", -3805, "Failed to start."});
    pressHotKey();
    untilStarting();
    pressHotKey();
    pressHotKey();
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_TRUE(desktop.application->alerts.empty());
    EXPECT_EQ(desktop.log->lines, (std::vector<std::string>{
                                      "Filter failed to start: Error Domain=SCStreamErrorDomain Code=-3805 \"Failed to start.\"",
                                      "Filter on for 1 display(s)"}));
    EXPECT_EQ(streamsRunning(), 1);
}

TEST_F(Switching, TheFailureOfOneStartStopsTheWholeAttempt) {
    for (std::uint32_t n = 1; n <= 3; ++n) addSmallScreen(n, 16.0 * n);
    launch();
    const Error refused{"SCStreamErrorDomain", -3805, "Failed to start."};
    desktop.capture->failNextStart(refused, 1);
    pressHotKey();
    settle();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_FALSE(delegate->isStarting());
    EXPECT_EQ(desktop.capture->streams().size(), 2u) << "the third display is never started";
    EXPECT_EQ(streamsRunning(), 0);
    EXPECT_TRUE(allShownWindowsGone());
    ASSERT_EQ(desktop.application->alerts.size(), 1u);
    const auto& shown = desktop.application->alerts.front();
    EXPECT_EQ(shown.alert.messageText, "The privacy filter is off");
    EXPECT_EQ(shown.alert.informativeText, "Failed to start.");
    EXPECT_TRUE(shown.alert.buttons.empty());
    EXPECT_EQ(shown.activationsBefore, 1);
    EXPECT_EQ(desktop.log->lines,
              std::vector<std::string>{"Filter failed to start: Error Domain=SCStreamErrorDomain Code=-3805 \"Failed to start.\""});
}

TEST_F(Switching, AStoppedCaptureSwitchesEveryDisplayOff) {
    const Error gone{"X11", 4, "The display \"right\" is no longer attached."};
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    for (const Error& error : {userStopped, gone}) {
        pressHotKey();
        settle();
        ASSERT_TRUE(delegate->isOn());
        desktop.log->lines.clear();
        desktop.capture->stopWithError(2, error);
        ASSERT_TRUE(desktop.loop->runUntil([&] { return !delegate->isOn(); }));
        EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Capture stopped: " + error.description()});
        EXPECT_TRUE(allShownWindowsGone());
        settle();
        EXPECT_EQ(streamsRunning(), 0);
    }
    // Only the error that the user did not cause is shown.
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"The privacy filter is off"});
    EXPECT_EQ(desktop.application->alerts.front().alert.informativeText, gone.localizedDescription);
}

// The capture of a display that is gone stops before the screens are said to have changed;
// the filter starts again over the others, without an alert, and the later notice of the
// change finds the layout it already has.
TEST_F(Switching, ADisplayThatGoesAwayRestartsTheFilterOverTheOthers) {
    const Error gone{"X11", 4, "The display \"right\" is no longer attached."};
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    pressHotKey();
    settle();
    ASSERT_TRUE(delegate->isOn());
    desktop.screens->attached.pop_back();
    desktop.capture->removeDisplay(2);
    desktop.capture->stopWithError(2, gone);
    ASSERT_TRUE(desktop.loop->runUntil([&] { return delegate->isStarting(); }));
    settle();
    desktop.screens->notifyChanged();
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_EQ(delegate->filters().size(), 1u);
    EXPECT_EQ(streamsRunning(), 1);
    EXPECT_EQ(desktop.log->lines, (std::vector<std::string>{"Filter on for 2 display(s)", "Capture stopped: " + gone.description(),
                                                             "Filter on for 1 display(s)"}));
    EXPECT_TRUE(desktop.application->alerts.empty());
}

TEST_F(Switching, TheStopOfAnAbandonedFilterChangesNothing) {
    addSmallScreen(1);
    launch();
    pressHotKey();
    settle();
    const auto abandoned = delegate->filters().front();
    desktop.capture->setStopLatency(50ms);
    pressHotKey();
    pressHotKey();
    settle();
    ASSERT_TRUE(delegate->isOn());
    ASSERT_NE(delegate->filters().front(), abandoned);
    abandoned->onStopped(userStopped);
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_EQ(desktop.log->lines.size(), 2u);
}

TEST_F(Switching, AChangedScreenLayoutRestartsTheFilterOnlyWhileItIsOn) {
    auto& first = addSmallScreen(1);
    launch();
    desktop.screens->notifyChanged();
    EXPECT_TRUE(desktop.windows->windows().empty());
    pressHotKey();
    settle();
    const auto before = delegate->filters();
    desktop.screens->notifyChanged();
    EXPECT_EQ(delegate->filters(), before) << "nothing changed";
    first.scale = 2;
    desktop.screens->notifyChanged();
    EXPECT_TRUE(delegate->isStarting());
    settle();
    ASSERT_TRUE(delegate->isOn());
    EXPECT_NE(delegate->filters(), before);
    addSmallScreen(2, 16);
    desktop.screens->notifyChanged();
    settle();
    EXPECT_EQ(delegate->filters().size(), 2u);
    EXPECT_EQ(desktop.log->lines, (std::vector<std::string>{"Filter on for 1 display(s)", "Filter on for 1 display(s)",
                                                             "Filter on for 2 display(s)"}));
    pressHotKey();
    desktop.screens->attached.pop_back();
    desktop.screens->notifyChanged();
    EXPECT_FALSE(delegate->isStarting());
}

TEST_F(Switching, TheLayoutNamesNumberFrameAndScaleOfEachScreen) {
    desktop.addScreen(7, {0, 0, 1512, 982}, 2);
    desktop.screens->add(sim::SimScreen{});
    desktop.addScreen(8, {1512, -20.5, 1001, 700}, 1.5);
    launch();
    EXPECT_EQ(delegate->currentScreenLayout(),
              "7 (0.0, 0.0, 1512.0, 982.0) 2.0; 0 (0.0, 0.0, 1512.0, 982.0) 2.0; 8 (1512.0, -20.5, 1001.0, 700.0) 1.5");
}

// "On" over no display would be a filter that covers nothing.
TEST_F(Switching, WithoutScreensTheFilterStaysOffAndSaysWhy) {
    launch();
    pressHotKey();
    settle();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_FALSE(delegate->isStarting());
    const std::string why = "Error Domain=Quillane Code=4 \"Quillane found no display to filter.\"";
    EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Filter failed to start: " + why});
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"The privacy filter is off"});
}

TEST_F(Switching, WithoutPermissionTheUserIsToldWhereToGrantIt) {
    addSmallScreen(1);
    desktop.capture->setScreenCaptureAccess(false);
    launch();
    desktop.application->answers = {alertFirstButtonReturn + 1, alertFirstButtonReturn};
    pressHotKey();
    pressHotKey();
    EXPECT_FALSE(delegate->isStarting());
    EXPECT_EQ(desktop.capture->accessRequests(), 2);
    EXPECT_TRUE(desktop.windows->windows().empty());
    ASSERT_EQ(desktop.application->alerts.size(), 2u);
    const Alert& alert = desktop.application->alerts.front().alert;
    EXPECT_EQ(alert.messageText, "Quillane needs Screen Recording access");
    EXPECT_EQ(alert.informativeText,
              "It reads the screen to redraw it for your glasses. Nothing is saved or sent anywhere.\n\nSwitch on "
              "Quillane under Privacy & Security → Screen & System Audio Recording, let macOS reopen the app, then "
              "turn the filter on again.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open System Settings", "Not Now"}));
    EXPECT_EQ(desktop.application->alerts.front().activationsBefore, 1);
    // "Not Now" opened nothing; "Open System Settings" opened the privacy pane.
    EXPECT_EQ(desktop.application->openedURLs,
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"});
}

TEST_F(Switching, ARendererThatFailsIsTriedAgainAtTheNextSwitchOn) {
    addSmallScreen(1);
    launch();
    cpu::setSystemHasDevice(false);
    pressHotKey();
    EXPECT_FALSE(delegate->isStarting());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"The privacy filter is off"});
    EXPECT_EQ(desktop.application->alerts.front().alert.informativeText, "This Mac has no Metal graphics device.");
    cpu::setSystemHasDevice(true);
    pressHotKey();
    settle();
    EXPECT_TRUE(delegate->isOn());
}

TEST_F(Switching, QuittingTurnsTheFilterOff) {
    addSmallScreen(1);
    launch();
    pressHotKey();
    settle();
    delegate->applicationWillTerminate();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_TRUE(allShownWindowsGone());
}

}  // namespace
}  // namespace quillane
