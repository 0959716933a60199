#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/images.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The frame counts of an "ok" line with no stopped streams; none when the line is not one.
std::optional<std::vector<int>> framesOf(const std::string& line) {
    std::smatch match;
    if (!std::regex_match(line, match, std::regex(R"(ok displays=(\d+) overlays-found=\1 frames-drawn=([\d,]*) stopped=\[\])"))) {
        return std::nullopt;
    }
    std::vector<int> frames;
    std::stringstream list(match[2]);
    for (std::string count; std::getline(list, count, ',');) frames.push_back(std::stoi(count));
    return frames;
}

class SelfTestCommand : public test::X11DesktopTest {};

TEST_F(SelfTestCommand, CoversBothMonitorsAndCountsTheirChanges) {
    twoMonitors();
    auto left = showPage({0, 0, 320, 240}, {"animate"});
    auto right = showPage({320, 0, 320, 480}, {"animate"});
    for (const auto& extra : {std::vector<std::string>{}, {"count-only"}}) {
        std::vector<std::string> arguments{"--self-test", path("result.txt")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = test::runProcess(QUILLANE_EXECUTABLE, arguments, qtEnvironment());
        const std::string line = firstLine(path("result.txt"));
        EXPECT_EQ(result.status, 0) << line << "\n" << result.standardError;
        const auto frames = framesOf(line);
        ASSERT_TRUE(frames) << line;
        ASSERT_EQ(frames->size(), 2u) << line;
        EXPECT_GT((*frames)[0], 0) << line;
        EXPECT_GT((*frames)[1], 0) << line;
    }
}

TEST_F(SelfTestCommand, RealProgramsUnderAWindowManagerAreCaptured) {
    auto manager = xvfb.start("openbox", {"--sm-disable"});
    std::this_thread::sleep_for(500ms);
    auto terminal = xvfb.start("xterm", {"-geometry", "60x20+10+10"});
    auto eyes = xvfb.start("xeyes", {"-geometry", "150x100+400+50"});
    auto clock = xvfb.start("xclock", {"-update", "1", "-geometry", "120x120+400+250"});
    std::this_thread::sleep_for(500ms);
    auto run = xvfb.start(QUILLANE_EXECUTABLE, {"--self-test", path("result.txt")}, qtEnvironment());
    // The eyes follow the pointer, so moving it changes the screen too.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(200ms);
        test::runProcess("xdotool", {"mousemove", std::to_string(100 + 40 * i), "200"}, xvfb.environment());
    }
    EXPECT_EQ(run->wait(30s), 0);
    const auto frames = framesOf(firstLine(path("result.txt")));
    ASSERT_TRUE(frames) << firstLine(path("result.txt"));
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_GT(frames->front(), 0);
}

TEST_F(SelfTestCommand, AMonitorRemovedDuringTheRunIsReportedAsStopped) {
    twoMonitors();
    auto page = showPage({0, 0, 640, 480}, {"animate"});
    auto run = xvfb.start(QUILLANE_EXECUTABLE, {"--self-test", path("result.txt")}, qtEnvironment());
    std::this_thread::sleep_for(1200ms);
    xvfb.run("xrandr", {"--delmonitor", "right"});
    EXPECT_EQ(run->wait(30s), 0);
    const std::string line = firstLine(path("result.txt"));
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(ok displays=2 overlays-found=2 frames-drawn=\d+,\d+ stopped=\["Error Domain=X11 Code=4 \\"The display \\"right\\" is no longer attached.\\""\])")))
        << line;
}

TEST_F(SelfTestCommand, AServerThatDiesEndsTheRunWithoutACrash) {
    auto run = xvfb.start(QUILLANE_EXECUTABLE, {"--self-test", path("result.txt")}, qtEnvironment());
    std::this_thread::sleep_for(1s);
    xvfb.kill();
    const auto status = run->wait(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_LT(*status, 128) << "ended by a signal";
}

TEST(SelfTestWithoutCapture, NamesTheMissingExtension) {
    test::XvfbSession xvfb(320, 240, {"-extension", "Composite"});
    const std::string dir = test::temporaryDirectory();
    const auto result = test::runProcess(QUILLANE_EXECUTABLE, {"--self-test", dir + "/result.txt"}, xvfb.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(firstLine(dir + "/result.txt"),
              "error Error Domain=X11 Code=2 \"The X server lacks the Composite extension (version 0.2 or later), which "
              "Quillane needs to capture the screen.\"");
    fs::remove_all(dir);
}

TEST(SelfTestWithoutX11, WritesWhyAndFails) {
    const std::string dir = test::temporaryDirectory();
    const std::pair<std::string, std::string> cases[] = {
        {"", "Quillane needs an X11 display, and DISPLAY is not set."},
        {":987", "Can't open the X11 display \":987\"."},
    };
    for (const auto& [display, description] : cases) {
        const auto result = test::runProcess(QUILLANE_EXECUTABLE, {"--self-test", dir + "/result.txt"},
                                             {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(firstLine(dir + "/result.txt"), "error Error Domain=X11 Code=1 \"" + description + "\"");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillane
