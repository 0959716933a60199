#include "selftest/self_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ranges>
#include <sstream>

#include "platform/cpu/cpu_device.h"
#include "support/images.h"
#include "support/sim_fixture.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SelfTestRun : public test::SimDesktopTest {
protected:
    void TearDown() override {
        cpu::setSystemHasDevice(true);
        fs::remove_all(dir);
    }

    // A small screen, so that drawing its frames costs little.
    sim::SimScreen& addScreen(std::uint32_t number) { return desktop.addScreen(number, {0, 0, 16, 12}, 1); }

    // Runs the self-test to its end; the status it ended with.
    int runSelfTest(const std::string& path) {
        auto selfTest = std::make_shared<SelfTest>(path);
        selfTest->applicationDidFinishLaunching();
        EXPECT_TRUE(desktop.loop->runUntil([&] { return desktop.application->exitStatus.has_value(); }));
        return desktop.application->exitStatus.value_or(-1);
    }

    std::string result() const {
        std::ifstream file(resultPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // At `when` in virtual time.
    void at(std::chrono::nanoseconds when, std::function<void()> what) { desktop.loop->schedule(when, std::move(what)); }

    std::string dir = test::temporaryDirectory();
    std::string resultPath = dir + "/result.txt";
};

TEST_F(SelfTestRun, WithoutPermissionMakesNoWindow) {
    addScreen(1);
    desktop.capture->setScreenCaptureAccess(false);
    EXPECT_EQ(runSelfTest(resultPath), 1);
    EXPECT_EQ(result(), "no-permission\n");
    EXPECT_TRUE(desktop.windows->windows().empty());
    EXPECT_EQ(desktop.capture->accessRequests(), 0);
}

TEST_F(SelfTestRun, CoversEveryNumberedScreenInvisiblyAndCountsItsFrames) {
    addScreen(1);
    desktop.screens->add(sim::SimScreen{});  // no display number: left out
    addScreen(2);
    const std::vector<std::uint8_t> page = test::randomPixels(16, 12, 1).bytes;
    at(100ms, [&] {
        for (int i = 0; i < 3; ++i) desktop.capture->deliver(1, FrameStatus::complete, page);
        desktop.capture->deliver(1, FrameStatus::idle, page);
        desktop.capture->deliver(2, FrameStatus::complete, page);
    });
    EXPECT_EQ(runSelfTest(resultPath), 0);
    EXPECT_EQ(result(), "ok displays=2 overlays-found=2 frames-drawn=3,1 stopped=[]\n");
    const auto windows = desktop.windows->windows();
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& window : windows) {
        const std::vector<std::string> shown{"alphaValue=0", "orderFrontRegardless"};
        EXPECT_TRUE(std::ranges::equal(window->settings | std::views::drop(window->settings.size() - 2), shown));
        EXPECT_FALSE(window->onScreen);
    }
    // Drawn into the overlays, since no "count-only" was given.
    EXPECT_EQ(desktop.windows->layers()[0]->drawablesRequested(), 3);
    for (const auto& stream : desktop.capture->streams()) EXPECT_EQ(stream->stopCount(), 1);
    EXPECT_EQ(desktop.capture->queries().front(), (sim::SimCaptureService::Query{0ms, false, true}));
    // Two seconds of capture, then 0.3 s for the stops to report.
    EXPECT_EQ(desktop.loop->now(), 2300ms);
}

TEST_F(SelfTestRun, CountOnlyIsLookedForInEveryArgument) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"count-only", "--self-test", "result.txt"},
        {"quillane", "--self-test", "count-only"},
        {"quillane", "--self-test", "result.txt", "other", "count-only"},
    };
    const auto previous = fs::current_path();
    fs::current_path(dir);
    for (const auto& commandLine : commandLines) {
        sim::SimDesktop desktop;
        desktop.addScreen(1, {0, 0, 16, 12}, 1);
        desktop.application->commandLine = commandLine;
        desktop.loop->schedule(100ms, [&] { desktop.capture->deliver(1, FrameStatus::complete); });
        auto selfTest = std::make_shared<SelfTest>(commandLine[2]);
        selfTest->applicationDidFinishLaunching();
        ASSERT_TRUE(desktop.loop->runUntil([&] { return desktop.application->exitStatus.has_value(); }));
        std::ifstream file(commandLine[2]);
        std::string line;
        std::getline(file, line);
        EXPECT_EQ(line, "ok displays=1 overlays-found=1 frames-drawn=1 stopped=[]");
        EXPECT_EQ(desktop.windows->layers()[0]->drawablesRequested(), 0);
    }
    fs::current_path(previous);
}

TEST_F(SelfTestRun, OnlyFramesOfTheTwoSecondsAndStopsOfTheNextThirdCount) {
    addScreen(1);
    addScreen(2);
    desktop.application->commandLine = {"quillane", "--self-test", resultPath, "count-only"};
    at(1900ms, [&] { desktop.capture->deliver(1, FrameStatus::complete); });
    at(2100ms, [&] { desktop.capture->deliver(1, FrameStatus::complete); });
    // Each report says what the user reads, with every character that needs it escaped.
    const Error first{"SCStreamErrorDomain", streamErrorUserStopped, "Stopped \"by\" the user's\tcontrol\\"};
    const Error second{"X11", 4, std::string("line\nbreak\r and \0 nul\x01", 22)};
    at(500ms, [&] { desktop.capture->stopWithError(2, first); });
    // Stopped by the run at 2 s, the capture takes a while to end, and may still fail.
    desktop.capture->setStopLatency(1s);
    at(2200ms, [&] { desktop.capture->stopWithError(1, second); });
    EXPECT_EQ(runSelfTest(resultPath), 0);
    EXPECT_EQ(result(),
              "ok displays=2 overlays-found=2 frames-drawn=1,0 stopped=["
              "\"Error Domain=SCStreamErrorDomain Code=-3817 \\\"Stopped \\\"by\\\" the user\\'s\\tcontrol\\\\\\\"\", "
              "\"Error Domain=X11 Code=4 \\\"line\\nbreak\\r and \\0 nul\\u{1}\\\"\"]\n");
}

TEST_F(SelfTestRun, WithoutScreensStillWaitsAndSucceeds) {
    EXPECT_EQ(runSelfTest(resultPath), 0);
    EXPECT_EQ(result(), "ok displays=0 overlays-found=0 frames-drawn= stopped=[]\n");
    EXPECT_EQ(desktop.loop->now(), 2300ms);
}

struct Failure {
    std::string name;
    std::function<void(sim::SimDesktop&)> fault;
    std::string line;
    std::size_t streamsMade;
    friend void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }
};

class SelfTestFailure : public SelfTestRun, public testing::WithParamInterface<Failure> {};

TEST_P(SelfTestFailure, EndsWithTheErrorAndStopsEveryFilter) {
    for (std::uint32_t n = 1; n <= 3; ++n) addScreen(n);
    GetParam().fault(desktop);
    EXPECT_EQ(runSelfTest(resultPath), 1);
    EXPECT_EQ(result(), GetParam().line + "\n");
    EXPECT_EQ(desktop.capture->streams().size(), GetParam().streamsMade);
    for (const auto& window : desktop.windows->windows()) EXPECT_EQ(window->orderOutCount, 1);
    for (const auto& stream : desktop.capture->streams()) EXPECT_NE(stream->state(), sim::SimStream::State::running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfTestFailure,
    testing::Values(
        Failure{"NoDevice", [](auto&) { cpu::setSystemHasDevice(false); },
                "error Error Domain=Quillane Code=1 \"This Mac has no Metal graphics device.\"", 0},
        Failure{"OverlaysNeverListed", [](auto& desktop) { desktop.capture->withholdWindow(102, 100); },
                "error Error Domain=Quillane Code=3 \"Couldn't set up the screen capture: macOS didn't list the "
                "filter windows.\"",
                0},
        Failure{"SecondStartFails",
                [](auto& desktop) { desktop.capture->failNextStart({"SCStreamErrorDomain", -3805, "Failed to start."}, 1); },
                "error Error Domain=SCStreamErrorDomain Code=-3805 \"Failed to start.\"", 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(SelfTestRun, AResultThatCannotBeWrittenLeavesNoFileAndKeepsTheStatus) {
    const std::string missing = dir + "/no/such/folder/result.txt";
    EXPECT_EQ(runSelfTest(missing), 0);
    desktop.capture->setScreenCaptureAccess(false);
    desktop.application->exitStatus.reset();
    EXPECT_EQ(runSelfTest(missing), 1);
    EXPECT_FALSE(fs::exists(dir + "/no"));
}

}  // namespace
}  // namespace quillane
