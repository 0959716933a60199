#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/eventually.h"
#include "support/own_menu.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// The tray sits in the top-right corner of the left monitor, above the pages; rows below it
// are compared.
constexpr Rect trayArea{280, 0, 40, 40};
constexpr int belowTray = 44;

// The session of a test: an X server, a session bus, a settings folder of its own.
class TraySession : public test::X11DesktopTest {
protected:
    void SetUp() override {
        // The bus starts what it activates in the session's environment, and finds it in the
        // session's data folder.
        std::filesystem::create_directories(path("data/dbus-1/services"));
        auto busEnvironment = session();
        busEnvironment.emplace_back("XDG_DATA_HOME", path("data"));
        bus = xvfb.start("dbus-daemon", {"--session", "--nofork", "--print-address", "--address=unix:path=" + path("bus")},
                         busEnvironment);
        EXPECT_TRUE(bus->readLine().has_value()) << "no session bus";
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

    std::string settingsFile() const {
        std::ifstream file(path("config/Quillane/Quillane.conf"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Whole at once, as an editor saves a file: written beside it, then put in its place.
    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(path("config/Quillane"));
        std::ofstream(path("config/Quillane/Quillane.conf.new")) << "[General]\n" << text;
        std::filesystem::rename(path("config/Quillane/Quillane.conf.new"), path("config/Quillane/Quillane.conf"));
    }

    // A call of gdbus on the application's object in the test's session.
    test::ProcessResult gdbus(const std::string& method, std::vector<std::string> arguments) const {
        std::vector<std::string> command{"call", "--session", "--dest", "org.quillane.Quillane", "--object-path",
                                         "/org/quillane/Quillane", "--method", method};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::runProcess("gdbus", command, session());
    }
    test::ProcessResult property(const std::string& name) const {
        return gdbus("org.freedesktop.DBus.Properties.Get", {"org.quillane.Quillane", name});
    }
    test::ProcessResult setProperty(const std::string& name, const std::string& value) const {
        return gdbus("org.freedesktop.DBus.Properties.Set", {"org.quillane.Quillane", name, value});
    }
    // The changes the application's object announces, one line each, as gdbus shows them.
    std::unique_ptr<test::BackgroundProcess> monitor() {
        auto watching = xvfb.start("gdbus", {"monitor", "--session", "--dest", "org.quillane.Quillane", "--object-path",
                                            "/org/quillane/Quillane"},
                                   session());
        // Its first line says it follows the name's owner.
        EXPECT_TRUE(watching->readLine().has_value());
        return watching;
    }
    // The next PropertiesChanged line.
    static std::string nextChange(test::BackgroundProcess& watching) {
        for (auto line = watching.readLine(); line; line = watching.readLine()) {
            if (line->find("PropertiesChanged") != std::string::npos) return *line;
        }
        return "";
    }

    std::unique_ptr<test::BackgroundProcess> bus;
};

// Two monitors with a page each, and an XEmbed tray (trayer) over the left one.
class TrayApp : public TraySession {
protected:
    void SetUp() override {
        twoMonitors();
        pages.push_back(showPage(left));
        pages.push_back(showPage(right));
        TraySession::SetUp();
        tray = xvfb.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "40",
                                     "--heighttype", "pixel", "--height", "40"});
        // The empty tray, once it is up.
        const auto page = xvfb.screenshot(trayArea);
        EXPECT_TRUE(test::eventually([&] { return (emptyTray = xvfb.screenshot(trayArea)).bytes != page.bytes; }));
    }

    // The tray application in the test's session; its log lines are read.
    std::unique_ptr<test::BackgroundProcess> startApp() {
        auto app = xvfb.start(QUILLANE_EXECUTABLE, {}, session(), true);
        // Launched once its icon is in the tray.
        EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(trayArea).bytes != emptyTray.bytes; })) << "no icon";
        return app;
    }

    // The application's windows on the screen but the tray icon: its menus, while they are open.
    int shownWindows() const {
        const auto found = test::runProcess("xdotool", {"search", "--onlyvisible", "--classname", "^quillane$"}, qtEnvironment());
        return int(std::ranges::count(found.standardOutput, '\n')) - 1;
    }
    // Opens the menu with a click on the icon, and returns once it shows.
    void openMenu() const {
        xvfb.run("xdotool", {"mousemove", "300", "20", "click", "1"});
        EXPECT_TRUE(test::eventually([&] { return shownWindows() > 0; })) << "no menu opened";
    }
    // Picks an item of the open menu with the keyboard, the icon being under the overlay
    // whenever the filter is on, then takes the pointer off the icon, whose tool tip would
    // show on the screen; returns once the menu is closed.
    void pick(std::vector<std::string> keys) const {
        keys.push_back("Return");
        key(std::move(keys));
        xvfb.run("xdotool", {"mousemove", "630", "470"});
        EXPECT_TRUE(test::eventually([&] { return shownWindows() <= 0; })) << "the menu stayed open";
    }

    testing::AssertionResult showsFiltered(const FilterSettings& settings) const {
        auto shown = showsFilteredPage(left, 1.0f, settings, belowTray);
        return shown ? showsFilteredPage(right, 2.0f, settings) : shown;
    }

    std::unique_ptr<test::BackgroundProcess> tray;
    std::vector<std::unique_ptr<test::BackgroundProcess>> pages;
    test::Pixels emptyTray;
};

TEST_F(TrayApp, TheMenuAndTheHotKeySwitchTheFilterOverBothMonitors) {
    auto app = startApp();
    openMenu();
    pick({"Down"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));

    key({"ctrl+alt+super+p"});
    EXPECT_TRUE(showsPage(left, belowTray));
    EXPECT_TRUE(showsPage(right));
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));
}

TEST_F(TrayApp, GreenGlassesChangeThePictureAtOnceAndStay) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    openMenu();
    pick({"Down", "Down", "Down"});  // Turn Off, Red Glasses, Green Glasses
    const FilterSettings green{Glasses::green, false};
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
    EXPECT_TRUE(showsFiltered({}));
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
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, {}, belowTray));
    EXPECT_TRUE(showsPage(right));
    const Rect smaller{320, 0, 320, 240};
    xvfb.setMonitor("right", smaller, "none");
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFilteredPage(smaller, 2.0f, {}));
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, {}, belowTray));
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
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(logLine(*app, 1s), std::nullopt);
    key({"ctrl+alt+super+p"});
    EXPECT_TRUE(showsPage(left, belowTray));
}

TEST_F(TrayApp, CtrlQInTheOpenMenuQuits) {
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));
    openMenu();
    key({"ctrl+q"});
    EXPECT_EQ(app->wait(10s), 0) << rest(*app);
    EXPECT_TRUE(showsPage(left, belowTray)) << "the overlays went with the application";
}

// Where the panel takes StatusNotifierItems (KDE's, GNOME's AppIndicator; the tray host here),
// a click on the icon opens the program's own menu at the place the panel gives, and it closes
// as a menu does.
TEST_F(TraySession, ThePanelsClickOpensTheOwnMenuByTheIconAndItClosesAsAMenuDoes) {
    auto host = xvfb.start(QUILLANE_TRAY_HOST, {}, session());
    ASSERT_EQ(host->readLine(), "ready");
    auto app = xvfb.start(QUILLANE_EXECUTABLE, {}, session(), true);
    const auto item = host->readLine(30s);
    std::smatch named;
    ASSERT_TRUE(item && std::regex_match(*item, named, std::regex("item (\\S+) (\\S+)"))) << "no icon in the tray";
    const Rect screen{0, 0, 640, 480};
    const auto activate = [&] {
        const auto activated = test::runProcess("gdbus", {"call", "--session", "--dest", named[1], "--object-path", named[2],
                                                          "--method", "org.kde.StatusNotifierItem.Activate", "600", "10"},
                                                session());
        EXPECT_EQ(activated.status, 0) << activated.standardError;
    };
    // By the icon: beside the place given.
    const Rect byTheIcon{560, 10, 40, 40};
    const auto bare = xvfb.screenshot(byTheIcon);
    activate();
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(byTheIcon).bytes != bare.bytes; })) << "not by the icon";
    key({"Escape"});
    test::expectOwnMenuClosesAsAMenuDoes({
        .activate = activate,
        .screen = [&] { return xvfb.screenshot(screen); },
        .press = [&](const std::vector<test::MenuKey>& keys) {
            std::vector<std::string> names;
            for (const test::MenuKey pressed : keys) {
                names.push_back(pressed == test::MenuKey::down ? "Down" : pressed == test::MenuKey::enter ? "Return" : "Escape");
            }
            key(names);
        },
        .clickElsewhere = [&] { xvfb.run("xdotool", {"mousemove", "5", "475", "click", "1"}); },
        .glasses = [&] { return property("Glasses").standardOutput; },
    });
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
    EXPECT_EQ(off.standardOutput, "off red\n");
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(heard(), "   boolean true;   string \"red\";   boolean false;");
    EXPECT_EQ(command({"--status"}).standardOutput, "on red\n");
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(command({"--toggle"}).status, 0);
    EXPECT_TRUE(showsPage(left, belowTray));
    EXPECT_TRUE(showsPage(right));
    EXPECT_EQ(heard(), "   boolean false;   string \"red\";   boolean false;");
    EXPECT_EQ(command({"--off"}).status, 0);
    EXPECT_EQ(command({"--status"}).standardOutput, "off red\n");
    EXPECT_EQ(command({"--toggle"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(logLine(*app, 500ms), std::nullopt) << "the second --on changed nothing";
}

// Every property is read and set over the bus, as a panel would with gdbus; each change is
// announced, and stored. Values the settings file can't hold are refused, the file untouched.
TEST_F(TrayApp, EveryPropertyIsReadAndSetOverTheBusAndBadValuesAreRefused) {
    auto app = startApp();
    auto changes = monitor();
    const struct {
        std::string name, value, read, stored;
    } set[] = {
        {"Glasses", "<'blue'>", "(<'blue'>,)\n", "glasses=blue"},
        {"TextLevel", "<0.5>", "(<0.5>,)\n", "textLevel=0.5"},
        {"LensLeak", "<0.125>", "(<0.13>,)\n", "lensLeak=0.13"},
        {"Invert", "<true>", "(<true>,)\n", "invert=true"},
        {"StrongerPrivacy", "<true>", "(<true>,)\n", "strongerPrivacy=true"},
        {"ExcludedDisplays", "<['right']>", "(<['right']>,)\n", "excludedDisplays=right"},
        {"HotKey", "<'Ctrl+Shift+F5'>", "(<'Ctrl+Shift+F5'>,)\n", "hotKey=Ctrl+Shift+F5"},
        {"StartAtLogin", "<true>", "(<true>,)\n", ""},
    };
    for (const auto& c : set) {
        const auto done = setProperty(c.name, c.value);
        EXPECT_EQ(done.status, 0) << c.name << ": " << done.standardError;
        EXPECT_EQ(property(c.name).standardOutput, c.read) << c.name;
        EXPECT_NE(nextChange(*changes).find("'" + c.name + "': " + c.read.substr(1, c.read.size() - 4)), std::string::npos)
            << c.name;
        EXPECT_TRUE(test::eventually([&] { return settingsFile().find(c.stored) != std::string::npos; })) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(path("config/autostart/quillane.desktop")));
    EXPECT_EQ(property("On").standardOutput, "(<false>,)\n");
    EXPECT_EQ(property("Displays").standardOutput, "(<[('left', 'left (320×240)', true), ('right', 'right (320×480)', false)]>,)\n");
    EXPECT_EQ(property("HotKeyProblem").standardOutput, "(<''>,)\n");
    EXPECT_EQ(property("Version").standardOutput, "(<uint32 3>,)\n");
    const std::string invalid = "GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: ";
    const struct {
        std::string name, value, error;
    } refused[] = {
        {"Glasses", "<'purple'>", invalid + "glasses takes red, green or blue"},
        {"Glasses", "<1.0>", invalid + "glasses takes red, green or blue"},
        {"TextLevel", "<1.5>", invalid + "textLevel takes a finite number from 0 to 1, not 1.5"},
        {"TextLevel", "<-0.01>", invalid + "textLevel takes a finite number from 0 to 1, not -0.01"},
        {"TextLevel", "<'0.5'>", invalid + "textLevel takes a number from 0 to 1"},
        {"LensLeak", "<0.3>", invalid + "lensLeak takes a finite number from 0 to 0.25, not 0.3"},
        {"LensLeak", "<-1>", invalid + "lensLeak takes a finite number from 0 to 0.25, not -1"},
        {"Invert", "<'yes'>", invalid + "invert takes true or false"},
        {"StrongerPrivacy", "<1>", invalid + "strongerPrivacy takes true or false"},
        {"ExcludedDisplays", "<['left', '']>", invalid + "excludedDisplays takes names, none empty and none twice"},
        {"HotKey", "<'Super+P'>", invalid + "hotKey takes modifiers with Ctrl or Alt among them, then a letter, a digit or F1 to "
                                           "F12 (not Ctrl+Alt with a function key), such as Ctrl+Shift+F9; not \"Super+P\""},
        {"On", "<true>", "GDBus.Error:org.freedesktop.DBus.Error.PropertyReadOnly: on can't be set"},
        {"Version", "<uint32 9>", "GDBus.Error:org.freedesktop.DBus.Error.PropertyReadOnly: Version can't be set"},
        {"Nothing", "<true>", "GDBus.Error:org.freedesktop.DBus.Error.UnknownProperty: No property Nothing here."},
    };
    // Written out once the last change has reached it.
    const std::string file = settingsFile();
    for (const auto& c : refused) {
        const auto answer = setProperty(c.name, c.value);
        EXPECT_NE(answer.status, 0) << c.name << c.value;
        EXPECT_NE(answer.standardError.find(c.error), std::string::npos) << c.name << c.value << ": " << answer.standardError;
    }
    EXPECT_EQ(gdbus("org.freedesktop.DBus.Properties.Get", {"org.quillane.Quillane", "TextLevel"}).standardOutput, "(<0.5>,)\n");
    EXPECT_EQ(settingsFile(), file) << "a refused value changed the file";
    EXPECT_EQ(nextChange(*changes).find("Glasses"), std::string::npos) << "a refused value was announced";
}

// Changes the bus did not make are announced too: from the menu, and from the settings file
// edited while the application runs, which applies at once.
TEST_F(TrayApp, ChangesFromTheMenuAndTheSettingsFileAreAnnounced) {
    auto app = startApp();
    auto changes = monitor();
    openMenu();
    pick({"Down", "Down", "Down"});  // Turn On, Red Glasses, Green Glasses
    EXPECT_NE(nextChange(*changes).find("'Glasses': <'green'>"), std::string::npos);
    EXPECT_TRUE(test::eventually([&] { return settingsFile().find("glasses=green") != std::string::npos; }));
    writeSettings("glasses=blue\nhotKey=Shift+Alt+F5\n");
    const std::string change = nextChange(*changes);
    EXPECT_NE(change.find("'Glasses': <'blue'>"), std::string::npos) << change;
    EXPECT_NE(change.find("'HotKey': <'Alt+Shift+F5'>"), std::string::npos) << change;
    key({"shift+alt+F5"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({Glasses::blue}));
    EXPECT_NE(nextChange(*changes).find("'On': <true>"), std::string::npos);
}

// With the service file in place, a call to the bus name starts Quillane (D-Bus activation),
// and its TurnOn switches the filter on; so does --on.
TEST_F(TrayApp, ACallToTheBusNameStartsQuillane) {
    std::ofstream(path("data/dbus-1/services/org.quillane.Quillane.service"))
        << "[D-BUS Service]\nName=org.quillane.Quillane\nExec=" << std::filesystem::canonical(QUILLANE_EXECUTABLE).string() << "\n";
    EXPECT_EQ(command({"--status"}).standardError, "quillane: Quillane is not running.\n") << "--status started it";
    const auto status = gdbus("org.quillane.Quillane.Status", {});
    EXPECT_EQ(status.standardOutput, "(false, 'red', false)\n") << status.standardError;
    EXPECT_TRUE(test::eventually([&] { return xvfb.screenshot(trayArea).bytes != emptyTray.bytes; })) << "no icon";
    EXPECT_EQ(gdbus("org.quillane.Quillane.TurnOn", {}).status, 0);
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(command({"--status"}).standardOutput, "on red\n");
    EXPECT_EQ(gdbus("org.quillane.Quillane.TurnOff", {}).status, 0);
    EXPECT_TRUE(showsPage(right));
    // Ended, it is started again by --on, which answers once the filter is on.
    const auto pid = test::runProcess("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                                "/org/freedesktop/DBus", "--method",
                                                "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.quillane.Quillane"},
                                      session());
    ASSERT_EQ(pid.status, 0) << pid.standardError;
    ::kill(std::stoi(pid.standardOutput.substr(pid.standardOutput.find(' ') + 1)), SIGTERM);
    EXPECT_TRUE(test::eventually([&] { return command({"--status"}).status == 1; }));
    const auto on = command({"--on"});
    EXPECT_EQ(on.status, 0) << on.standardError;
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(command({"--status"}).standardOutput, "on red\n");
    EXPECT_EQ(command({"--off"}).status, 0);
    EXPECT_TRUE(showsPage(right));
}

TEST_F(TrayApp, TheHotKeyComesFromTheSettings) {
    writeSettings("hotKey=Shift+Alt+F5\nglasses=blue\nstrongerPrivacy=true\n");
    auto app = startApp();
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app, 1s), std::nullopt) << "the usual key switched the filter";
    key({"shift+alt+F5"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    const FilterSettings blue{Glasses::blue, false, 0.13f, 0.0f, true};
    EXPECT_TRUE(showsFiltered(blue));
    EXPECT_EQ(command({"--status"}).standardOutput, "on blue stronger\n");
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

// The menu's "Hot Key…" window takes the next combination pressed, and the filter switches with
// it at once; the key Quillane has reaches it too, and one another program holds is refused.
// Escape leaves the key as it is, Backspace leaves none.
TEST_F(TrayApp, TheHotKeyWindowRecordsTheNextKeyAndItSwitchesTheFilter) {
    // Another program holds Ctrl+Shift+F8, as a desktop's shortcut.
    const auto held = xvfb.holdKey(0xffc5, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    auto app = startApp();
    const Rect screen{0, 0, 640, 480};
    const auto recorderShown = [&] {
        return test::runProcess("xdotool", {"search", "--onlyvisible", "--name", "^Quillane Hot Key$"}, qtEnvironment()).status == 0;
    };
    // Opens the window from the menu, and returns once it holds the keyboard: once the other
    // program's key reaches it, which it refuses, saying so.
    const auto openRecorder = [&] {
        openMenu();
        key({"Up", "Up", "Up", "Return"});  // Quit, Start at Login, Hot Key…
        ASSERT_TRUE(test::eventually(recorderShown)) << "no Hot Key window";
        test::Pixels shown = xvfb.screenshot(screen);
        ASSERT_TRUE(test::eventually([&] {
            const auto before = std::exchange(shown, xvfb.screenshot(screen));
            return before.bytes == shown.bytes;
        })) << "the window does not settle";
        EXPECT_TRUE(test::eventually([&] {
            key({"ctrl+shift+F8"});
            return xvfb.screenshot(screen).bytes != shown.bytes;
        })) << "the other program's key was not refused";
    };
    const auto records = [&](const std::string& keys, const std::string& stored) {
        key({keys});
        EXPECT_TRUE(test::eventually([&] { return !recorderShown(); })) << keys << " left the window open";
        EXPECT_TRUE(test::eventually([&] { return settingsFile().find("\nhotKey=" + stored + "\n") != std::string::npos; }))
            << keys << ": " << settingsFile();
    };

    openRecorder();
    records("ctrl+alt+super+p", "Ctrl+Alt+Super+P");
    EXPECT_EQ(command({"--status"}).standardOutput, "off red\n") << "the key in the window switched the filter";
    openRecorder();
    records("ctrl+shift+F7", "Ctrl+Shift+F7");
    EXPECT_EQ(property("HotKey").standardOutput, "(<'Ctrl+Shift+F7'>,)\n");
    key({"ctrl+shift+F7"});
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    key({"ctrl+shift+F7"});
    EXPECT_TRUE(test::eventually([&] { return command({"--status"}).standardOutput == "off red\n"; }));
    key({"ctrl+alt+super+p"});
    EXPECT_EQ(logLine(*app, 1s), std::nullopt) << "the old key switched the filter";

    openRecorder();
    records("Escape", "Ctrl+Shift+F7");
    openRecorder();
    records("BackSpace", "");
    EXPECT_EQ(property("HotKeyProblem").standardOutput, "(<'No hot key: none is chosen'>,)\n");
}

// A monitor left unchecked, stored by its name, shows what is there; checking it again in the
// Displays submenu restarts the filter over both.
TEST_F(TrayApp, AnUncheckedMonitorStaysUnfiltered) {
    writeSettings("excludedDisplays=right\n");
    auto app = startApp();
    EXPECT_EQ(command({"--on"}).status, 0);
    EXPECT_EQ(logLine(*app), "Filter on for 1 display(s)");
    EXPECT_TRUE(showsFilteredPage(left, 1.0f, {}, belowTray));
    EXPECT_TRUE(showsPage(right));
    openMenu();
    pick({"Up", "Up", "Up", "Up", "Right", "Down"});  // Quit, Start at Login, Hot Key…, Displays: left, right
    EXPECT_EQ(logLine(*app), "Filter on for 2 display(s)");
    EXPECT_TRUE(showsFiltered({}));
    EXPECT_EQ(settingsFile().find("excludedDisplays=right"), std::string::npos) << settingsFile();
}

// Without a tray the application says so, naming the hot key it has and the settings file where
// it is; the hot key works.
TEST(TrayAppWithoutTray, SaysSoNamingTheHotKeyAndTheSettingsFile) {
    test::XvfbSession xvfb(320, 240);
    const std::string config = test::temporaryDirectory();
    std::filesystem::create_directories(config + "/Quillane");
    std::ofstream(config + "/Quillane/Quillane.conf") << "[General]\nhotKey=Shift+Alt+F5\n";
    auto app = xvfb.start(QUILLANE_EXECUTABLE, {}, {{"XDG_CONFIG_HOME", config}}, true);
    // Without a session bus the application also says, at a time of its own, that scripts can't
    // reach it.
    EXPECT_TRUE(test::says(*app, "quillane: This desktop has no system tray to show the Quillane icon in. Alt+Shift+F5 turns "
                                 "the filter on and off. The filter's settings are kept in " + config + "/Quillane/Quillane.conf."));
    xvfb.run("xdotool", {"key", "shift+alt+F5"});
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
