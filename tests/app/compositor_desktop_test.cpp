// The application and the self-test on a desktop whose compositor runs the filter program: the
// same switching, menu and run as over overlays, with the compositor's passes as the filters.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "selftest/self_test.h"
#include "support/app_fixture.h"
#include "support/images.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class CompositorDesktop : public test::AppTest {
protected:
    void SetUp() override { desktop.useCompositor(); }

    static UniformBytes expected(const FilterSettings& settings) {
        const program::Uniforms block = Renderer::uniforms(settings, 1, BrightnessWeights::sRGB);
        UniformBytes bytes(sizeof block);
        std::memcpy(bytes.data(), &block, sizeof block);
        return bytes;
    }

    int drawn() const {
        return int(std::ranges::count_if(desktop.screens->attached, [&](const auto& screen) {
            const auto number = std::get<std::int64_t>(screen->description.at("NSScreenNumber"));
            return desktop.compositor->drawing(std::uint32_t(number)) != nullptr;
        }));
    }
};

TEST_F(CompositorDesktop, TheMenuAndTheHotKeySwitchTheCompositorsPassesAndSettingsApplyLive) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    pressHotKey();
    settle();
    ASSERT_TRUE(delegate->isOn());
    EXPECT_EQ(desktop.log->lines, std::vector<std::string>{"Filter on for 2 display(s)"});
    EXPECT_EQ(drawn(), 2);
    EXPECT_TRUE(desktop.windows->windows().empty()) << "no overlay";
    EXPECT_TRUE(desktop.capture->streams().empty()) << "no capture";
    item->choose("Blue Glasses");
    item->slide(0.1f);
    FilterSettings blue;
    blue.glasses = Glasses::blue;
    blue.lensLeak = 0.1f;
    for (std::uint32_t display : {1u, 2u}) EXPECT_EQ(desktop.compositor->drawing(display)->uniforms, expected(blue));
    item->choose("Turn Off");
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(item->image->accessibilityDescription, "Quillane (off)");
}

// KWin ends the pass of an output that goes; the filter starts again over the others.
TEST_F(CompositorDesktop, ADisplayThatGoesRestartsTheFilterOverTheOthers) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    pressHotKey();
    settle();
    desktop.screens->attached.pop_back();
    desktop.compositor->removeDisplay(2);
    ASSERT_TRUE(desktop.loop->runUntil([&] { return delegate->isStarting(); }));
    settle();
    EXPECT_TRUE(delegate->isOn());
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(desktop.log->lines,
              (std::vector<std::string>{"Filter on for 2 display(s)",
                                        "Capture stopped: Error Domain=Compositor Code=2 \"The display 2 was disconnected.\"",
                                        "Filter on for 1 display(s)"}));
    EXPECT_TRUE(desktop.application->alerts.empty());
}

TEST_F(CompositorDesktop, ARefusedStartIsShownAndLeavesNothingDrawn) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    desktop.compositor->failNextStart({"KWin", 4, "KWin couldn't compile Quillane's filter program."});
    pressHotKey();
    settle();
    EXPECT_FALSE(delegate->isOn());
    EXPECT_EQ(drawn(), 0);
    ASSERT_EQ(desktop.application->alerts.size(), 1u);
    EXPECT_EQ(desktop.application->alerts.front().alert.informativeText, "KWin couldn't compile Quillane's filter program.");
}

// Another program shows its pass over a display: the switch-on says so and the filter stays
// off, then comes on by itself once the display is free, unless the user switched it off since.
TEST_F(CompositorDesktop, ADisplayThatAnotherProgramFiltersIsTakenOnceItIsFree) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    launch();
    for (const bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off meanwhile" : "waited");
        desktop.application->alerts.clear();
        desktop.compositor->holdDisplay(2);
        pressHotKey();
        settle();
        EXPECT_FALSE(delegate->isOn());
        EXPECT_EQ(drawn(), 0);
        ASSERT_EQ(desktop.application->alerts.size(), 1u);
        EXPECT_EQ(desktop.application->alerts.front().alert.informativeText, "Another program filters the display 2.");
        if (switchedOff) delegate->remoteTurnOff();
        desktop.compositor->freeDisplay(2);
        settle();
        EXPECT_EQ(delegate->isOn(), !switchedOff);
        EXPECT_EQ(drawn(), switchedOff ? 0 : 2);
        if (!switchedOff) pressHotKey();
        settle();
    }
}

// Every display's pass runs the program unseen for two seconds; its frames are the compositor's.
TEST_F(CompositorDesktop, TheSelfTestCountsTheCompositorsFramesUnseen) {
    addSmallScreen(1);
    addSmallScreen(2, 16);
    const std::string dir = test::temporaryDirectory();
    for (const bool countOnly : {false, true}) {
        desktop.application->exitStatus.reset();
        desktop.application->commandLine = {"quillane", "--self-test", dir + "/result"};
        if (countOnly) desktop.application->commandLine.push_back("count-only");
        desktop.loop->schedule(1s, [&] { desktop.compositor->repaint(2); });
        auto selfTest = std::make_shared<SelfTest>(dir + "/result");
        selfTest->applicationDidFinishLaunching();
        ASSERT_TRUE(desktop.loop->runUntil([&] { return desktop.application->exitStatus.has_value(); }));
        EXPECT_EQ(desktop.application->exitStatus, 0);
        std::ifstream file(dir + "/result");
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), "ok displays=2 overlays-found=2 frames-drawn=1,2 stopped=[]\n");
        const auto& passes = desktop.compositor->passes();
        ASSERT_GE(passes.size(), 2u);
        for (auto pass = passes.end() - 2; pass != passes.end(); ++pass) {
            EXPECT_EQ((*pass)->opacity, 0);
            EXPECT_EQ((*pass)->countOnly, countOnly);
            EXPECT_TRUE((*pass)->stopped);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillane
