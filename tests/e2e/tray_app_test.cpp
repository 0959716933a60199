#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/app_settings.h"
#include "support/eventually.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// The tray sits in the top-right corner of the left monitor, above the pages; rows below it
// are compared.
constexpr Rect trayArea{280, 0, 40, 40};
constexpr int belowTray = 44;

class TrayApp : public test::X11DesktopTest {
protected:
    void SetUp() override {
        twoMonitors();
        pages.push_back(showPage(left));
        pages.push_back(showPage(right));
        bus = xvfb.start("dbus-daemon", {"--session", "--nofork", "--print-address", "--address=unix:path=" + path("bus")});
        EXPECT_TRUE(bus->readLine().has_value()) << "no session bus";
        tray = xvfb.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "40",
                                     "--heighttype", "pixel", "--height", "40"});
        // The empty tray, once it is up.
        const auto page = xvfb.screenshot(trayArea);
        EXPECT_TRUE(test::eventually([&] { return (emptyTray = xvfb.screenshot(trayArea)).bytes != page.bytes; }));
    }

    // The session of the test: its display, its session bus, its settings folder.
    test::Environment session() const {
        auto environment = qtEnvironment();
        environment.emplace_back("XDG_CONFIG_HOME", path("config"));
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("bus"));
        return environment;
    }

    // `quillane` with these arguments, run in the test's session.
    test::ProcessResult command(const std::vector<std::string>& arguments) const {
        return test::runProcess(QUILLANE_EXECUTABLE, arguments, session());
    }

    // The tray application in the test's session; its log lines are read.
    std::unique_ptr<test::BackgroundProcess> startApp() {
        auto app = xvfb.start(QUILLANE_EXECUTABLE, {}, session(), true);
        // Launched once its icon is in the tray.
        EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(trayArea).bytes != emptyTray.bytes; })) << "no icon";
        return app;
    }

    // The next line of the application's log, leaving out Qt's chatter.
    std::optional<std::string> logLine(test::BackgroundProcess& app, std::chrono::milliseconds timeout = 20s) {
        for (auto line = app.readLine(timeout); line; line = app.readLine(timeout)) {
            if (line->starts_with("quillane: ")) return line->substr(10);
        }
        return std::nullopt;
    }

    // What the application wrote that was not read yet.
    static std::string rest(test::BackgroundProcess& app) {
        std::string text;
        while (auto line = app.readLine(100ms)) text += *line + "\n";
        return text;
    }

    void key(std::vector<std::string> keys) const {
        keys.insert(keys.begin(), {"key", "--delay", "50"});
        xvfb.run("xdotool", keys);
    }
    // Opens the menu with a click on the icon.
    void openMenu() const {
        xvfb.run("xdotool", {"mousemove", "300", "20", "click", "1"});
        std::this_thread::sleep_for(300ms);
    }
    // Picks an item of the open menu with the keyboard, the icon being under the overlay
    // whenever the filter is on, then takes the pointer off the icon, whose tool tip would
    // show on the screen.
    void pick(std::vector<std::string> keys) const {
        keys.push_back("Return");
        key(std::move(keys));
        xvfb.run("xdotool", {"mousemove", "630", "470"});
    }

    testing::AssertionResult showsFiltered(const FilterSettings& settings) const {
        auto shown = showsFilteredPage(left, 1.0f, settings, belowTray);
        return shown ? showsFilteredPage(right, 2.0f, settings) : shown;
    }

    std::string settingsFile() const {
        std::ifstream file(path("config/Quillane/Quillane.conf"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(path("config/Quillane"));
        std::ofstream(path("config/Quillane/Quillane.conf")) << "[General]\n" << text;
    }

    std::unique_ptr<test::BackgroundProcess> bus;
    std::unique_ptr<test::BackgroundProcess> tray;
    std::vector<std::unique_ptr<test::BackgroundProcess>> pages;
    test::Pixels emptyTray;
};

TEST_F(TrayApp, TheMenuAndTheHotKeySwitchTheFilterOverBothMonitors) {
    auto app = startApp();
    const auto before = xvfb.screenshot(left);
    openMenu();
    EXPECT_NE(xvfb.screenshot(left).bytes, before.bytes) << "no menu opened";
    pick({"Down"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));

    key({"ctrl+alt+super+p"});
    EXPECT_TRUE(showsPage(left, belowTray));
    EXPECT_TRUE(showsPage(right));
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
}

TEST_F(TrayApp, GreenGlassesChangeThePictureAtOnceAndStay) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    openMenu();
    pick({"Down", "Down", "Down"});  // Turn Off, Red Glasses, Green Glasses
    const FilterSettings green{Glasses::green, false, 0.13f, 0.0f, true};
    EXPECT_TRUE(showsFiltered(green));
    EXPECT_EQ(logLine(*app, 500ms), std::nullopt) << "the filter started again";
    EXPECT_NE(settingsFile().find("glasses=green"), std::string::npos) << settingsFile();
    openMenu();
    pick({"Up"});  // Quit, the last item
    EXPECT_EQ(app->wait(10s), 0) << rest(*app);
    EXPECT_TRUE(showsPage(left, belowTray)) << "the overlays went with the application";

    auto again = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*again), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(green));
}

TEST_F(TrayApp, ANewMonitorRestartsTheFilterWithTheNewLayout) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    const Rect below{0, 240, 320, 240};
    const auto bare = xvfb.screenshot(below);
    xvfb.setMonitor("below", below, "none");
    EXPECT_EQ(logLine(*app), "Filter on for 3 display(s)");
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(below).bytes != bare.bytes; })) << "not covered";
    EXPECT_TRUE(showsFiltered(test::asItComes));
}

// A monitor unplugged, or resized, is a new layout: the filter starts again over the monitors
// there are, and stays on.
TEST_F(TrayApp, AMonitorRemovedOrResizedRestartsTheFilterOverTheRest) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    xvfb.run("xrandr", {"--delmonitor", "right"});
    // The capture's end and Qt's news of the layout race: when the news comes first, the
    // stopped capture is no longer the filter's and is not logged.
    auto line = logLine(*app);
    if (line && line->starts_with("Capture stopped: ")) {
        EXPECT_EQ(line, "Capture stopped: Error Domain=X11 Code=4 \"The display \"right\" is no longer attached.\"");
        line = logLine(*app);
    }
    EXPECT_EQ(line, "Filter on for 1 display(s)");
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, test::asItComes, belowTray));
    EXPECT_TRUE(showsPage(right));
    const Rect smaller{320, 0, 320, 240};
    xvfb.setMonitor("right", smaller, "none");
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFilteredPage(smaller, 2.0f, test::asItComes));
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, test::asItComes, belowTray));
    EXPECT_EQ(logLine(*app, 1s), std::nullopt);
}

TEST_F(TrayApp, ALostTrayIsNoCrash) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    tray.reset();
    key({"ctrl+alt+super+p"});
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_EQ(app->wait(0ms), std::nullopt) << "the application ended: " << rest(*app);
}

// The server repeats a held key's press many times a second; the filter switches once.
TEST_F(TrayApp, HoldingTheHotKeySwitchesOnce) {
    auto app = startApp();
    xvfb.run("xdotool", {"keydown", "ctrl+alt+super+p"});
    std::this_thread::sleep_for(2s);
    xvfb.run("xdotool", {"keyup", "ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
    EXPECT_EQ(logLine(*app, 1s), std::nullopt);
    key({"ctrl+alt+super+p"});
    EXPECT_TRUE(showsPage(left, belowTray));
}

TEST_F(TrayApp, CtrlQInTheOpenMenuQuits) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
    const auto before = xvfb.screenshot(left);
    openMenu();
    // A busy machine may take a while to show it.
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(left).bytes != before.bytes; })) << "no menu opened";
    key({"ctrl+q"});
    EXPECT_EQ(app->wait(10s), 0) << rest(*app);
    EXPECT_TRUE(showsPage(left, belowTray)) << "the overlays went with the application";
}

TEST_F(TrayApp, ASecondLaunchSaysSoAndEnds) {
    auto app = startApp();
    const auto second = test::runProcess(QUILLANE_EXECUTABLE, {}, qtEnvironment());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.standardError.find("quillane: Quillane is already running on this display.\n"), std::string::npos)
        << second.standardError;
}

// Scripts switch the running filter and read its state; listeners on the bus hear each change.
TEST_F(TrayApp, CommandsSwitchTheRunningFilterAndTellItsState) {
    for (const char* word : {"--on", "--off", "--toggle", "--status"}) {
        const auto alone = command({word});
        EXPECT_EQ(alone.status, 1) << word;
        EXPECT_EQ(alone.standardError, "quillane: Quillane is not running.\n") << word;
        EXPECT_EQ(alone.standardOutput, "") << word;
    }
    auto app = startApp();
    auto listener = xvfb.start("dbus-monitor", {"--address", "unix:path=" + path("bus"),
                                                "type='signal',interface='org.quillane.Quillane',member='StateChanged'"});
    auto heard = [&] {
        std::string state;
        for (auto line = listener->readLine(); line; line = listener->readLine()) {
            if (line->find("member=StateChanged") != std::string::npos) break;
        }
        for (int value = 0; value < 3; ++value) state += listener->readLine().value_or("") + ";";
        return state;
    };
    const auto off = command({"--status"});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.standardOutput, "off red stronger\n");
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
    EXPECT_EQ(heard(), "   boolean true;   string \"red\";   boolean true;");
    EXPECT_EQ(command({"--status"}).standardOutput, "on red stronger\n");
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(command({"--toggle"}).status, 0);
    EXPECT_TRUE(showsPage(left, belowTray));
    EXPECT_TRUE(showsPage(right));
    EXPECT_EQ(heard(), "   boolean false;   string \"red\";   boolean true;");
    EXPECT_EQ(command({"--off"}).status, 0);
    EXPECT_EQ(command({"--status"}).standardOutput, "off red stronger\n");
    EXPECT_EQ(command({"--toggle"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
    EXPECT_EQ(logLine(*app, 500ms), std::nullopt) << "the second --on changed nothing";
}

TEST_F(TrayApp, TheHotKeyComesFromTheSettings) {
    // A file that says false keeps Stronger Privacy off.
    writeSettings("hotKey=Shift+Alt+F5\nglasses=blue\nstrongerPrivacy=false\n");
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app, 1s), std::nullopt) << "the usual key switched the filter";
    key({"shift+alt+F5"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    const FilterSettings blue{Glasses::blue, false};
    EXPECT_TRUE(showsFiltered(blue));
    EXPECT_EQ(command({"--status"}).standardOutput, "on blue\n");
    key({"shift+alt+F5"});
    EXPECT_TRUE(showsPage(left, belowTray));
}

TEST_F(TrayApp, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    auto app = startApp();
    const std::string entry = path("config/autostart/quillane.desktop");
    openMenu();
    pick({"Up", "Up"});  // Quit, Start at Login
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(entry); })) << "no autostart entry";
    std::ifstream written(entry);
    const std::string text(std::istreambuf_iterator<char>(written), {});
    EXPECT_NE(text.find("\nExec=" + std::filesystem::canonical(QUILLANE_EXECUTABLE).string() + "\n"), std::string::npos) << text;
    openMenu();
    pick({"Up", "Up"});
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(entry); })) << "the entry stayed";
}

// A monitor left unchecked, stored by its name, shows what is there; checking it again in the
// Displays submenu restarts the filter over both.
TEST_F(TrayApp, AnUncheckedMonitorStaysUnfiltered) {
    writeSettings("excludedDisplays=right\n");
    auto app = startApp();
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 1 display(s)");
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, test::asItComes, belowTray));
    EXPECT_TRUE(showsPage(right));
    openMenu();
    pick({"Up", "Up", "Up", "Right", "Down"});  // Quit, Start at Login, Displays: left, right
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered(test::asItComes));
    EXPECT_EQ(settingsFile().find("excludedDisplays=right"), std::string::npos) << settingsFile();
}

TEST(TrayAppWithoutTray, SaysSoAndTheHotKeyStillWorks) {
    test::XvfbSession xvfb(320, 240);
    const std::string config = test::temporaryDirectory();
    auto app = xvfb.start(QUILLANE_EXECUTABLE, {}, {{"XDG_CONFIG_HOME", config}}, true);
    // Without a session bus the application also says, at a time of its own, that scripts can't
    // reach it.
    EXPECT_TRUE(test::says(*app, "quillane: this desktop has no system tray to show the Quillane icon in; "
                                 "Ctrl+Alt+Super+P still turns the filter on and off."));
    xvfb.run("xdotool", {"key", "ctrl+alt+super+p"});
    EXPECT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    std::filesystem::remove_all(config);
}

TEST(AppCommand, HelpAndVersionPrintAndSucceed) {
    for (const char* flag : {"--help", "-h"}) {
        const auto help = test::runProcess(QUILLANE_EXECUTABLE, {flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.standardOutput.starts_with("usage: quillane")) << help.standardOutput;
        EXPECT_EQ(help.standardError, "");
    }
    const auto version = test::runProcess(QUILLANE_EXECUTABLE, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standardOutput, "quillane " QUILLANE_VERSION "\n");
}

// Under a Wayland session's X server the capture would see only X11 windows: a Wayland session
// without KWin or GNOME Shell on its bus is refused.
TEST(AppCommand, AWaylandSessionOtherThanPlasmasOrGnomesIsRefused) {
    const std::string why =
        "Quillane runs on X11 desktops and on the Wayland sessions of KDE Plasma and GNOME, and this is another "
        "Wayland session. Log in to \"Plasma (Wayland)\", to \"GNOME\" or to an X11 session (such as \"Plasma (X11)\" "
        "or \"GNOME on Xorg\") to use it.";
    test::XvfbSession xvfb(320, 240);
    const std::string dir = test::temporaryDirectory();
    const std::string noBus = "unix:path=" + dir + "/no-bus";
    const test::Environment sessions[] = {
        {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", ""}, {"DBUS_SESSION_BUS_ADDRESS", noBus}},
        {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}, {"DBUS_SESSION_BUS_ADDRESS", noBus}}};
    for (const auto& session : sessions) {
        const auto tray = test::runProcess(QUILLANE_EXECUTABLE, {}, xvfb.environment(session));
        EXPECT_EQ(tray.status, 1);
        EXPECT_EQ(tray.standardError, "quillane: " + why + "\n");
        const auto selfTest = test::runProcess(QUILLANE_EXECUTABLE, {"--self-test", dir + "/result"}, xvfb.environment(session));
        EXPECT_EQ(selfTest.status, 1);
        std::ifstream result(dir + "/result");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result), {}), "error Error Domain=X11 Code=5 \"" + why + "\"\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(AppCommand, WithoutADisplayTheTraySaysWhy) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--render", "page.png"}}) {
        const auto result = test::runProcess(QUILLANE_EXECUTABLE, arguments, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standardError, "quillane: Quillane needs an X11 display, and DISPLAY is not set.\n");
    }
}

}  // namespace
}  // namespace quillane
