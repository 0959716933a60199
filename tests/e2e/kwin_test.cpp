// The application on KDE Plasma's Wayland session: a KWin of the test's own draws the filter
// through Quillane's effect, and what its outputs show is compared with the software GPU's
// filter of what they showed before.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/compositor_screens.h"
#include "support/eventually.h"
#include "support/hostile_client.h"
#include "support/kwin_session.h"
#include "support/own_menu.h"
#include "support/plugin_client.h"
#include "support/tray_menu.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using test::filtered;
using test::KWinSession;
using test::largestDifference;
using test::Pixels;

// Whether the output comes to show `expected`, within ±2 of 255.
testing::AssertionResult comesToShow(const KWinSession& kwin, const std::string& output, const Pixels& expected) {
    return test::comesToShow([&] { return kwin.screenshot(output); }, expected) << " (" << output << ")";
}

// The first `count` rows of a picture.
Pixels topRows(const Pixels& picture, int count) {
    return {picture.width, count, {picture.bytes.begin(), picture.bytes.begin() + std::ptrdiff_t(picture.width) * count * 4}};
}

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

class KWinDesktop : public testing::Test {
protected:
    // A picture in a window of a Wayland client, once KWin shows it.
    static std::unique_ptr<test::BackgroundProcess> showPicture(const KWinSession& kwin, const std::string& output,
                                                                const std::string& path) {
        const Pixels empty = kwin.screenshot(output);
        auto page = kwin.start("weston-image", {path});
        EXPECT_TRUE(test::eventually([&] { return kwin.screenshot(output).bytes != empty.bytes; })) << "no page shown";
        // Once it is shown whole. KWin 6.7 shows a new window inactive at first and makes it
        // active a moment later, and screenshots can come faster than that.
        steady(kwin, output);
        return page;
    }

    // What the output shows once it has shown the same for a second.
    static Pixels steady(const KWinSession& kwin, const std::string& output) {
        Pixels shown = kwin.screenshot(output);
        auto since = std::chrono::steady_clock::now();
        EXPECT_TRUE(test::eventually([&] {
            const Pixels now = kwin.screenshot(output);
            if (std::exchange(shown, now).bytes != now.bytes) since = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - since >= test::scaled(1s);
        }));
        return shown;
    }

    // The tray application, started, its settings in the session's folders.
    static std::unique_ptr<test::BackgroundProcess> startApp(const KWinSession& kwin) {
        return kwin.start(QUILLANE_EXECUTABLE, {}, {}, true);
    }

    // Whether the application's hot key is in KDE's shortcut service.
    static bool hotKeyRegistered(const KWinSession& kwin) {
        return kwin.call("org.kde.kglobalaccel", "/component/quillane", "org.kde.kglobalaccel.Component.shortcutNames")
                   .standardOutput.find("'toggle'") != std::string::npos;
    }

    // Presses the hot key as KDE's shortcut service does.
    static void pressHotKey(const KWinSession& kwin) {
        const auto pressed = kwin.call("org.kde.kglobalaccel", "/component/quillane",
                                       "org.kde.kglobalaccel.Component.invokeShortcut", {"toggle"});
        EXPECT_EQ(pressed.status, 0) << pressed.standardError;
    }

    // Whether KWin runs Quillane's effect over some output now.
    static bool effectActive(const KWinSession& kwin) {
        return kwin.call("org.kde.KWin", "/Effects", "org.freedesktop.DBus.Properties.Get", {"org.kde.kwin.Effects", "activeEffects"})
                   .standardOutput.find("'quillane'") != std::string::npos;
    }

    // The command line's answer, which must come at once, whatever KWin does.
    static std::string command(const KWinSession& kwin, const std::string& word) {
        const auto answer = kwin.run(QUILLANE_EXECUTABLE, {word});
        EXPECT_EQ(answer.status, 0) << word << ": " << answer.standardError;
        return answer.standardOutput;
    }

    // Ends the application at once, as a crash would. The shortcut service keeps the keys of a
    // program that is gone; they are taken out, so that the next one's show when it is ready.
    static void kill(test::BackgroundProcess& app, const KWinSession& kwin) {
        app.signal(SIGKILL);
        EXPECT_TRUE(app.wait(10s));
        kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.unregister", {"quillane", "toggle"});
    }
};

// For each scale (a session each: the virtual backend gives all outputs of a session one scale)
// and each case of settings, over the sample page and a picture of noise: the application,
// started with the settings and switched on with the hot key, has KWin show on every output
// what the software GPU makes of what the output showed before. The hot key switches it off
// and on again; killed, the application takes the filter with it.
TEST_F(KWinDesktop, EveryOutputShowsWhatTheSoftwareGpuMakesOfItForEverySetting) {
    struct Session {
        int outputs;
        double scale;
        std::vector<FilterSettings> cases;
    };
    const std::vector<FilterSettings> all{
        {},
        {Glasses::red, true, 0.13f, 0.0f, false},
        {Glasses::red, false, 0.5f, 0.0f, false},
        {Glasses::red, false, 0.7f, 0.25f, false},
        {Glasses::red, false, 0.13f, 0.05f, true},
        {Glasses::blue, false, 0.13f, 0.1f, false},
        {Glasses::green, false, 0.13f, 0.0f, false},
        {Glasses::green, true, 0.13f, 0.0f, false},
        {Glasses::green, false, 0.13f, 0.1f, true},
    };
    const std::string noise = test::temporaryDirectory() + "/noise.png";
    test::savePNG(test::randomPixels(160, 120, 7), noise);
    for (const Session& session : {Session{2, 1, all}, Session{1, 2, {all[0], all[4], all[6]}}}) {
        SCOPED_TRACE("scale " + std::to_string(session.scale));
        KWinSession kwin(320, 240, session.outputs, session.scale);
        std::vector<std::string> outputs;
        for (int i = 0; i < session.outputs; ++i) outputs.push_back("Virtual-" + std::to_string(i));
        const auto page = showPicture(kwin, outputs.front(), QUILLANE_SAMPLE_PAGE);
        const auto noisy = showPicture(kwin, outputs.front(), noise);
        std::vector<Pixels> before;
        for (const auto& output : outputs) before.push_back(kwin.screenshot(output));
        const auto showsFiltered = [&](const FilterSettings& settings) {
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                EXPECT_TRUE(comesToShow(kwin, outputs[i], filtered(before[i], settings, float(session.scale))));
            }
        };
        const auto showsBefore = [&] {
            for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(comesToShow(kwin, outputs[i], before[i]));
        };
        for (std::size_t n = 0; n < session.cases.size(); ++n) {
            SCOPED_TRACE("case " + std::to_string(n));
            test::writeSettings(kwin.directory() + "/config", session.cases[n]);
            const auto app = startApp(kwin);
            ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "no hot key registered";
            pressHotKey(kwin);
            ASSERT_TRUE(test::says(*app, "quillane: Filter on for " + std::to_string(session.outputs) + " display(s)"));
            showsFiltered(session.cases[n]);
            if (n == 0) {
                pressHotKey(kwin);
                showsBefore();
                pressHotKey(kwin);
                showsFiltered(session.cases[n]);
            }
            kill(*app, kwin);
            showsBefore();
        }
    }
    std::filesystem::remove_all(std::filesystem::path(noise).parent_path());
}

// Plasma's tray takes the application's icon (a StatusNotifierItem): its menu changes the live
// filter at once.
TEST_F(KWinDesktop, TheTrayMenuChangesTheFilterLive) {
    KWinSession kwin(320, 240);
    auto tray = kwin.start(QUILLANE_TRAY_HOST, {});
    ASSERT_EQ(tray->readLine(), "ready");
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const auto app = startApp(kwin);
    const auto item = tray->readLine(30s);
    ASSERT_TRUE(item && item->starts_with("item ")) << "no icon in the tray";
    const test::TrayMenu menu(kwin, *item);
    menu.click("Turn On");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, {}, 1)));
    menu.click("Blue Glasses");
    FilterSettings settings;
    settings.glasses = Glasses::blue;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Invert (for Dark Mode)");
    settings.invert = true;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Turn Off");
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", before));
}

#ifdef QUILLANE_KWIN_INPUT
// A click on the icon opens the program's own menu, slider and all, as a window of the Wayland
// session, which closes as a menu does.
TEST_F(KWinDesktop, TheIconOpensTheProgramsOwnMenuWhichClosesAsAMenuDoes) {
    KWinSession kwin(640, 480);
    auto tray = kwin.start(QUILLANE_TRAY_HOST, {});
    ASSERT_EQ(tray->readLine(), "ready");
    // Somewhere else to click, in the top-left corner, away from the menu: KWin gives the focus
    // to a window clicked, not to the desktop.
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    kwin.script("(workspace.windowList ? workspace.windowList() : workspace.clientList())"
                ".forEach(w => { const g = w.frameGeometry; w.frameGeometry = {x: 0, y: 0, width: g.width, height: g.height}; });");
    const auto app = startApp(kwin);
    const auto item = tray->readLine(30s);
    ASSERT_TRUE(item && item->starts_with("item ")) << "no icon in the tray";
    const test::TrayMenu menu(kwin, *item);
    const auto press = [&](const std::vector<test::MenuKey>& keys) {
        std::vector<std::string> actions;
        for (const test::MenuKey key : keys) {
            actions.push_back("key");
            // Linux's input codes: Down, Enter, Esc.
            actions.push_back(key == test::MenuKey::down ? "108" : key == test::MenuKey::enter ? "28" : "1");
        }
        kwin.input(actions);
    };
    test::expectOwnMenuClosesAsAMenuDoes({
        .activate = [&] { kwin.call(menu.service(), menu.itemPath(), "org.kde.StatusNotifierItem.Activate", {"--", "600", "10"}); },
        .screen = [&] { return kwin.screenshot("Virtual-0"); },
        .press = press,
        .clickElsewhere = [&] { kwin.input({"click", "50", "40"}); },
        .glasses = [&] {
            return kwin.call("org.quillane.Quillane", "/org/quillane/Quillane", "org.freedesktop.DBus.Properties.Get",
                             {"org.quillane.Quillane", "Glasses"})
                .standardOutput;
        },
    });
}
#endif

#ifdef QUILLANE_PLASMASHELL
// Plasma's own panel (plasmashell, with its tray; the tray host stands in for the shortcut
// daemon's StatusNotifierWatcher): the icon shows in the panel's colours, the panel's menu of the
// item opens by the icon, and its first item switches the filter on. With
// QUILLANE_TEST_SCREENSHOTS the open menu is kept for the documentation.
TEST_F(KWinDesktop, PlasmasPanelShowsTheIconAndItsMenuSwitchesTheFilter) {
    KWinSession kwin(800, 600);
    auto tray = kwin.start(QUILLANE_TRAY_HOST, {});
    ASSERT_EQ(tray->readLine(), "ready");
    // A mouse for the panel, from the start.
    auto mouse = kwin.start(QUILLANE_KWIN_INPUT, {"hold"});
    const test::Environment qtOnWayland{{"QT_QPA_PLATFORM", "wayland"}};
    // Plasma's shell refuses to start without its activities.
    auto activities = kwin.start(QUILLANE_KACTIVITYMANAGERD, {}, qtOnWayland);
    auto shell = kwin.start(QUILLANE_PLASMASHELL, {"--no-respawn"}, qtOnWayland);
    // Its panel without the task bar's launchers and the clock, which change by themselves.
    const auto trimmed = [&] {
        return kwin.call("org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript",
                         {"panels().forEach(p => p.widgets().filter(w => ['org.kde.plasma.icontasks', "
                          "'org.kde.plasma.digitalclock'].includes(w.type)).forEach(w => w.remove())); print(panels().length)"})
                   .standardOutput == "('1',)\n";
    };
    ASSERT_TRUE(test::eventually(trimmed)) << "no panel";
    // The panel lays itself out again when an icon comes: what it shows once it stays so.
    const auto settled = [&] { return steady(kwin, "Virtual-0"); };
    // Once the panel shows: KWin's background is black until then.
    constexpr int panelTop = 550;
    ASSERT_TRUE(test::eventually([&] {
        const Pixels shown = kwin.screenshot("Virtual-0");
        const std::uint8_t* corner = shown.at(shown.width - 1, shown.height - 1);
        return corner[0] || corner[1] || corner[2];
    })) << "no panel shown";
    const Pixels empty = settled();
    const auto app = startApp(kwin);
    ASSERT_TRUE(tray->readLine(30s)) << "no icon in the tray";
    ASSERT_TRUE(test::eventually([&] { return kwin.screenshot("Virtual-0").bytes != empty.bytes; })) << "no icon on the panel";
    const Pixels withIcon = settled();
    // The icon: the leftmost of what changed on the panel, along the bottom; its pixels are not
    // the panel's.
    int iconLeft = empty.width, iconTop = empty.height, iconBottom = 0;
    for (int y = panelTop; y < empty.height; ++y) {
        for (int x = 0; x < empty.width; ++x) {
            if (std::memcmp(empty.at(x, y), withIcon.at(x, y), 4) == 0) continue;
            iconLeft = std::min(iconLeft, x);
            iconTop = std::min(iconTop, y);
            iconBottom = std::max(iconBottom, y);
        }
    }
    ASSERT_LT(iconLeft, empty.width) << "the panel did not change";
    EXPECT_GT(test::standingOut(withIcon, iconLeft - 4, iconTop, 24, iconBottom - iconTop + 1), 20) << "the icon is the panel's colour";
    const int x = iconLeft + 8, y = (iconTop + iconBottom) / 2;

    kwin.input({"rightclick", std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(test::eventually([&] { return kwin.screenshot("Virtual-0").bytes != withIcon.bytes; })) << "no menu opened";
    test::keepForTheReadme(settled(), "tray-plasma.png");
    kwin.input({"key", "108", "key", "28"});  // Down, Enter: Turn On
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    const auto above = [&](const Pixels& picture) { return topRows(picture, panelTop); };
    EXPECT_TRUE(test::comesToShow([&] { return above(kwin.screenshot("Virtual-0")); }, above(filtered(withIcon, {}, 1))));
}
#endif

TEST_F(KWinDesktop, TheSelfTestCountsFramesOnEveryOutputUnseen) {
    KWinSession kwin(320, 240, 2);
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const std::string result = kwin.directory() + "/result";
    const auto selfTest = kwin.start(QUILLANE_EXECUTABLE, {"--self-test", result});
    // While the program runs on the output, the screen shows what it showed.
    ASSERT_TRUE(test::eventually([&] { return effectActive(kwin); }));
    EXPECT_EQ(largestDifference(kwin.screenshot("Virtual-0"), before), 0);
    EXPECT_EQ(selfTest->wait(30s), 0);
    EXPECT_TRUE(std::regex_match(slurp(result), std::regex("ok displays=2 overlays-found=2 frames-drawn=[1-9][0-9]*,[1-9][0-9]* stopped=\\[\\]\n")))
        << slurp(result);
}

// The filter is the application's alone: another client on the session bus can't take the
// outputs, change or stop the passes, or have values the application would never send drawn;
// the self-test runs beside the filter and leaves it as it was.
TEST_F(KWinDesktop, TheFilterIsTheApplicationsAloneAndTheSelfTestRunsBesideIt) {
    KWinSession kwin(320, 240, 2);
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const auto app = startApp(kwin);
    ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "the application did not start";
    command(kwin, "--on");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 2 display(s)"));
    const Pixels shown = filtered(before, {}, 1);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    test::PluginClient other(kwin, "org.kde.KWin", "/org/kde/KWin/Effect/Quillane");
    test::tryToDisturb(other, "Virtual-0", {320, 240});
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    const std::string result = kwin.directory() + "/result";
    EXPECT_EQ(kwin.run(QUILLANE_EXECUTABLE, {"--self-test", result}).status, 0);
    EXPECT_TRUE(std::regex_match(slurp(result), std::regex("ok displays=2 overlays-found=2 frames-drawn=[1-9][0-9]*,[1-9][0-9]* stopped=\\[\\]\n")))
        << slurp(result);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    EXPECT_EQ(command(kwin, "--status"), "on red\n");
}

// Whatever another program of the session sends the effect, KWin lives on and the application's
// filter, while it is on, is the application's own.
TEST_F(KWinDesktop, NoProgramOfTheSessionCanEndKWinOrFakeTheFilter) {
    KWinSession kwin(320, 240);
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const auto app = startApp(kwin);
    ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "the application did not start";
    const test::FilteredOutput output{
        "Virtual-0", {320, 240}, test::uniformsOf({}),
        [&](const std::string& word) { return kwin.run(QUILLANE_EXECUTABLE, {word}).status; },
        [&] { return command(kwin, "--status").substr(0, command(kwin, "--status").find(' ')); },
        [&] { return kwin.screenshot("Virtual-0"); }, before, filtered(before, {}, 1),
        [&] {
            kwin.script("(workspace.windowList ? workspace.windowList() : workspace.clientList())"
                        ".filter(w => w.caption === 'Quillane').forEach(w => w.closeWindow());");
        }};
    command(kwin, "--on");
    ASSERT_TRUE(output.shows(true));
    test::tryToBreak(kwin, "org.kde.KWin", "/org/kde/KWin/Effect/Quillane", output);
    EXPECT_EQ(command(kwin, "--status"), "on red\n");
}

// KWin unloads the effect (as when the user applies its effect settings): the application loads
// it again and the screen is filtered again. Unloaded a second time, the filter goes off, with
// the application saying so in an alert over the middle of the page. Switched on again, the
// effect is loaded first, and followed again when it goes.
TEST_F(KWinDesktop, AnUnloadedEffectIsLoadedAgainOnceAndThenTheFilterIsOff) {
    KWinSession kwin(320, 240);
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const auto app = startApp(kwin);
    ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "the application did not start";
    pressHotKey(kwin);
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    const Pixels shown = filtered(before, {}, 1);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    const auto unload = [&] {
        const auto unloaded = kwin.call("org.kde.KWin", "/Effects", "org.kde.kwin.Effects.unloadEffect", {"quillane"});
        EXPECT_EQ(unloaded.status, 0) << unloaded.standardError;
    };
    unload();
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    EXPECT_EQ(command(kwin, "--status"), "on red\n");
    unload();
    EXPECT_TRUE(test::says(*app, "quillane: Capture stopped: Error Domain=KWin Code=7 \"KWin unloaded Quillane's effect.\""));
    const auto heading = [](const Pixels& picture) { return topRows(picture, 40); };
    EXPECT_TRUE(test::comesToShow([&] { return heading(kwin.screenshot("Virtual-0")); }, heading(before)));
    EXPECT_EQ(command(kwin, "--status"), "off red\n");
    command(kwin, "--on");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_TRUE(effectActive(kwin));
    unload();
    EXPECT_TRUE(test::eventually([&] { return effectActive(kwin); })) << "the effect was not loaded again";
    EXPECT_EQ(command(kwin, "--status"), "on red\n");
}

// A hot key chosen in Quillane (over the bus, as its Hot Key window does) goes through KDE's
// shortcut service to the action System Settings shows; one another program holds is refused,
// naming it as System Settings does.
TEST_F(KWinDesktop, AChosenHotKeyIsTheShortcutServicesAndATakenOneNamesItsHolder) {
    KWinSession kwin(320, 240);
    // Ctrl+Shift+F8 in Qt's numbers, held by another program.
    const std::string other = "['other', 'grab', 'Other', 'Grab']";
    kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.doRegister", {other});
    kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.setShortcut", {other, "[117440567]", "3"});
    const auto app = startApp(kwin);
    ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "no hot key registered";
    const auto choose = [&](const std::string& keys) {
        return kwin.call("org.quillane.Quillane", "/org/quillane/Quillane", "org.freedesktop.DBus.Properties.Set",
                         {"org.quillane.Quillane", "HotKey", "<'" + keys + "'>"});
    };
    const auto taken = choose("Ctrl+Shift+F8");
    EXPECT_NE(taken.status, 0);
    EXPECT_NE(taken.standardError.find("Ctrl+Shift+F8 is taken by Other"), std::string::npos) << taken.standardError;
    const auto chosen = choose("Ctrl+Shift+F7");
    EXPECT_EQ(chosen.status, 0) << chosen.standardError;
    // Ctrl+Shift+F7, on the one action.
    EXPECT_EQ(kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.shortcut",
                        {"['quillane', 'toggle', 'Quillane', 'Turn the privacy filter on or off']"})
                  .standardOutput,
              "([117440566],)\n");
    EXPECT_EQ(kwin.call("org.kde.kglobalaccel", "/component/quillane", "org.kde.kglobalaccel.Component.shortcutNames")
                  .standardOutput,
              "(['toggle'],)\n");
    pressHotKey(kwin);
    EXPECT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
}

// A KWin that stops answering (stopped here; a stuck bus does the same) holds up neither the
// application nor its commands: switching on fails in its time, --on says so and fails, and the
// passes it asked for end when KWin goes on. A hot key that another program holds is said to be taken.
TEST_F(KWinDesktop, AKWinThatDoesNotAnswerHoldsNothingUp) {
    KWinSession kwin(320, 240);
    // Ctrl+Alt+Meta+P in Qt's numbers, held by another program.
    const std::string other = "['other', 'grab', 'Other', 'Grab']";
    kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.doRegister", {other});
    kwin.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.setShortcut", {other, "[469762128]", "3"});
    const auto page = showPicture(kwin, "Virtual-0", QUILLANE_SAMPLE_PAGE);
    const Pixels before = kwin.screenshot("Virtual-0");
    const auto app = startApp(kwin);
    ASSERT_TRUE(test::says(*app, "quillane: No hot key: Ctrl+Alt+Super+P is taken"));
    command(kwin, "--on");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, {}, 1)));
    ::kill(kwin.kwinPid(), SIGSTOP);
    command(kwin, "--off");
    EXPECT_EQ(command(kwin, "--status"), "off red\n");
    // On only once KWin draws it: --on waits for the outcome, and says why the filter is not on.
    const auto stuck = kwin.run(QUILLANE_EXECUTABLE, {"--on"});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_EQ(stuck.standardError, "quillane: The filter is off: KWin did not draw the filter on the display Virtual-0 in time.\n");
    EXPECT_TRUE(test::says(*app, "quillane: Filter failed to start: Error Domain=KWin Code=8 \"KWin did not draw the filter "
                                 "on the display Virtual-0 in time.\""));
    // The alert that says so waits for KWin to show it.
    ::kill(kwin.kwinPid(), SIGCONT);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", before));
    EXPECT_EQ(command(kwin, "--status"), "off red\n");
}

TEST_F(KWinDesktop, WithoutTheEffectTheApplicationSaysHowToInstallIt) {
    KWinSession kwin(320, 240, 1, 1, false);
    const std::string why =
        "KWin couldn't load Quillane's effect, which draws the filter on Plasma's Wayland session. Build Quillane where "
        "KWin's development files are installed (kwin-dev) and install it with cmake --install, which puts quillane.so "
        "in KWin's folder of effects (qt5/plugins/kwin/effects/plugins on Plasma 5, qt6/plugins/kwin/effects/plugins "
        "on Plasma 6); KWin must composite with OpenGL. Then start Quillane again.";
    const auto tray = kwin.run(QUILLANE_EXECUTABLE, {});
    EXPECT_EQ(tray.status, 1);
    EXPECT_EQ(tray.standardError, "quillane: " + why + "\n");
    const std::string result = kwin.directory() + "/result";
    EXPECT_EQ(kwin.run(QUILLANE_EXECUTABLE, {"--self-test", result}).status, 1);
    EXPECT_EQ(slurp(result), "error Error Domain=KWin Code=1 \"" + why + "\"\n");
}

}  // namespace
}  // namespace quillane

