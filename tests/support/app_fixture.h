#pragma once

#include "app/app_delegate.h"
#include "support/sim_fixture.h"

namespace quillane::test {

// The menu-bar application on the simulated desktop, launched on demand.
class AppTest : public SimDesktopTest {
protected:
    void launch() {
        delegate = std::make_shared<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        item = desktop.statusBar->items.back();
    }

    // Small screens, so that drawing their frames costs little.
    sim::SimScreen& addSmallScreen(std::uint32_t number, double x = 0) {
        return desktop.addScreen(number, {x, 0, 16, 12}, 1);
    }

    void pressHotKey() { desktop.events->press(35, 6400); }

    // Runs the main thread until a switch-on in progress has settled, even one that gives up
    // looking for its overlays.
    void settle() { EXPECT_TRUE(desktop.loop->runFor(std::chrono::seconds(2))); }

    // Runs the main thread until the newest capture is starting.
    void untilStarting() {
        EXPECT_TRUE(desktop.loop->runUntil([&] {
            const auto streams = desktop.capture->streams();
            return !streams.empty() && streams.back()->state() == sim::SimStream::State::starting;
        }));
    }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> messages;
        for (const auto& shown : desktop.application->alerts) messages.push_back(shown.alert.messageText);
        return messages;
    }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<sim::SimStatusItem> item;
};

}  // namespace quillane::test
