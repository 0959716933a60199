// The application on GNOME's Wayland session: a GNOME Shell of the test's own draws the filter
// through Quillane's extension, and what its monitors show is compared with the software GPU's
// filter of what they showed before.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <regex>

#include "support/compositor_screens.h"
#include "support/eventually.h"
#include "support/gnome_session.h"
#include "support/hostile_client.h"
#include "support/own_menu.h"
#include "support/plugin_client.h"
#include "support/tray_menu.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using test::GnomeSession;
using test::Pixels;

constexpr int width = 320, height = 240, monitors = 2;
const std::string filterPath = "/org/gnome/Shell/Extensions/Quillane";

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

class GnomeDesktop : public testing::Test {
protected:
    static std::vector<Pixels> shots(const GnomeSession& gnome, int count) {
        std::vector<Pixels> pictures;
        for (int monitor = 0; monitor < count; ++monitor) pictures.push_back(gnome.screenshot(monitor));
        return pictures;
    }

    // Waits until the first `count` monitors show the same twice in a row.
    static std::vector<Pixels> settled(const GnomeSession& gnome, int count = monitors) {
        std::vector<Pixels> shown = shots(gnome, count);
        EXPECT_TRUE(test::eventually([&] {
            auto now = shots(gnome, count);
            const bool same = std::ranges::equal(now, shown, {}, &Pixels::bytes, &Pixels::bytes);
            shown = std::move(now);
            return same;
        }));
        return shown;
    }

    static void showsFiltered(const GnomeSession& gnome, const std::vector<Pixels>& before, const FilterSettings& settings) {
        for (int monitor = 0; monitor < monitors; ++monitor) {
            EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(monitor); },
                                          test::filtered(before[monitor], settings, 1)))
                << "monitor " << monitor;
        }
    }

    static void shows(const GnomeSession& gnome, const std::vector<Pixels>& before) {
        for (int monitor = 0; monitor < monitors; ++monitor) {
            EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(monitor); }, before[monitor]))
                << "monitor " << monitor;
        }
    }

    // Ctrl+Alt+Super+P, pressed on the shell's keyboard.
    static void pressHotKey(const GnomeSession& gnome) { gnome.pressKeys({"0xffe3", "0xffe9", "0xffeb", "0x70"}); }

    // A key binding the shell let go of stays in its table, allowed in no mode.
    static bool hotKeyGrabbed(const GnomeSession& gnome) {
        return gnome.eval("Boolean(Main.wm._allowedKeybindings['toggle-filter'])") == "true";
    }
};

// Over the sample page: the application, started with the settings and switched on with the hot
// key on the shell's keyboard, has GNOME Shell show on both monitors what the software GPU makes
// of what they showed before. The keys switch it off and on again; a new constant block applies
// at once; a fullscreen window stays filtered; killed, the application takes the filter with it.
TEST_F(GnomeDesktop, EveryMonitorShowsWhatTheSoftwareGpuMakesOfItForEverySetting) {
    GnomeSession gnome(width, height, {});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const std::vector<Pixels> before = settled(gnome);
    const std::vector<FilterSettings> cases{
        {},
        {Glasses::red, true, 0.5f, 0.1f, false},
        {Glasses::blue, false, 0.13f, 0.05f, true},
        {Glasses::green, false, 0.13f, 0.0f, false},
        {Glasses::green, false, 0.13f, 0.1f, true},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        test::writeSettings(gnome.directory() + "/config", cases[n]);
        const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
        ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "no hot key grabbed";
        pressHotKey(gnome);
        ASSERT_TRUE(test::says(*app, "quillane: Filter on for 2 display(s)"));
        showsFiltered(gnome, before, cases[n]);
        if (n == 0) {
            pressHotKey(gnome);
            shows(gnome, before);
            pressHotKey(gnome);
            showsFiltered(gnome, before, cases[n]);
            // Another client on the bus can't take, change or stop it.
            test::PluginClient other(gnome, "org.gnome.Shell", filterPath.c_str());
            test::tryToDisturb(other, "Meta-0", {width, height});
            EXPECT_EQ(other.call("local.quillane.HotKey", "ReleaseHotKey", {}), "local.quillane.Filter.Error.NotHeld");
            EXPECT_EQ(other.call("local.quillane.HotKey", "GrabHotKey", {}), "local.quillane.Filter.Error.Taken");
            showsFiltered(gnome, before, cases[n]);
            // A fullscreen window: what it shows unfiltered, then filtered.
            pressHotKey(gnome);
            shows(gnome, before);
            gnome.eval("global.display.list_all_windows().forEach(w => w.make_fullscreen())");
            const std::vector<Pixels> fullscreen = settled(gnome);
            EXPECT_NE(fullscreen[0].bytes, before[0].bytes) << "the window is not fullscreen";
            pressHotKey(gnome);
            showsFiltered(gnome, fullscreen, cases[n]);
            pressHotKey(gnome);
            gnome.eval("global.display.list_all_windows().forEach(w => w.unmake_fullscreen())");
            EXPECT_EQ(settled(gnome).front().bytes, before.front().bytes);
            pressHotKey(gnome);
            showsFiltered(gnome, before, cases[n]);
        }
        app->signal(SIGKILL);
        EXPECT_TRUE(app->wait(10s));
        shows(gnome, before);
        EXPECT_TRUE(test::eventually([&] { return !hotKeyGrabbed(gnome); })) << "the hot key outlived the application";
    }
}

// Whatever another program of the session sends the extension, GNOME Shell lives on and the
// application's filter, while it is on, is the application's own.
TEST_F(GnomeDesktop, NoProgramOfTheSessionCanEndTheShellOrFakeTheFilter) {
    GnomeSession gnome(width, height, {.monitors = 1});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const Pixels before = settled(gnome, 1).front();
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "the application did not start";
    const auto status = [&] { return gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput; };
    const test::FilteredOutput output{
        "Meta-0", {width, height}, test::uniformsOf({}),
        [&](const std::string& word) { return gnome.run(QUILLANE_EXECUTABLE, {word}).status; },
        [&] { return status().substr(0, status().find(' ')); },
        [&] { return gnome.screenshot(0); }, before, test::filtered(before, {}, 1),
        [&] {
            gnome.eval("global.display.list_all_windows().filter(w => w.title === 'Quillane')"
                       ".forEach(w => w.delete(global.get_current_time()))");
        }};
    EXPECT_EQ(output.command("--on"), 0);
    ASSERT_TRUE(output.shows(true));
    test::tryToBreak(gnome, "org.gnome.Shell", filterPath.c_str(), output);
    EXPECT_EQ(status(), "on red\n");
}

// With a tray on the session bus (GNOME's AppIndicator extension is a StatusNotifierWatcher) the
// application shows its icon: its menu switches the filter on and changes it on both monitors at
// once, and the command line switches it off and on again over the application's bus interface.
TEST_F(GnomeDesktop, TheTrayMenuChangesTheFilterLiveAndTheCommandLineSwitchesIt) {
    GnomeSession gnome(width, height, {});
    auto tray = gnome.start(QUILLANE_TRAY_HOST, {});
    ASSERT_EQ(tray->readLine(), "ready");
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const std::vector<Pixels> before = settled(gnome);
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    const auto item = tray->readLine(30s);
    ASSERT_TRUE(item && item->starts_with("item ")) << "no icon in the tray";
    const test::TrayMenu menu(gnome, *item);
    menu.click("Turn On");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 2 display(s)"));
    FilterSettings settings;
    showsFiltered(gnome, before, settings);
    menu.click("Blue Glasses");
    settings.glasses = Glasses::blue;
    showsFiltered(gnome, before, settings);
    menu.click("Invert (for Dark Mode)");
    settings.invert = true;
    showsFiltered(gnome, before, settings);
    const auto off = gnome.run(QUILLANE_EXECUTABLE, {"--off"});
    EXPECT_EQ(off.status, 0) << off.standardError;
    shows(gnome, before);
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "off blue\n");
    const auto on = gnome.run(QUILLANE_EXECUTABLE, {"--on"});
    EXPECT_EQ(on.status, 0) << on.standardError;
    EXPECT_TRUE(test::says(*app, "quillane: Filter on for 2 display(s)"));
    showsFiltered(gnome, before, settings);
}

// GNOME's own tray, the AppIndicator extension: the icon shows on the top bar in the bar's
// colours, the menu has no empty row and sets the lens leak with its steps, and the program's own
// menu (a double click, Activate) closes as a menu does.
TEST_F(GnomeDesktop, TheAppIndicatorShowsTheIconAndItsMenuSetsTheLensLeak) {
    GnomeSession gnome(640, 480, {.monitors = 1, .appIndicator = true});
    // The tests' helper keeps the top bar out of the other tests' screenshots.
    gnome.eval("Main.panel.show()");
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    const std::string indicator =
        "Main.panel.statusArea[Object.keys(Main.panel.statusArea).find(k => k.startsWith('appindicator-'))]";
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("Boolean(" + indicator + ")") == "true"; })) << "no icon on the bar";
    // The icon's box on the bar, once its icon is loaded.
    std::smatch box;
    std::string bounds;
    ASSERT_TRUE(test::eventually([&] {
        bounds = gnome.eval("(() => { const a = " + indicator +
                            "; const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size(); "
                            "return [x, y, w, h].map(Math.round).join(','); })()");
        return std::regex_search(bounds, box, std::regex(R"((\d+),(\d+),(\d+),(\d+))")) && std::stoi(box[3]) > 0;
    })) << bounds;
    const int x = std::stoi(box[1]), y = std::stoi(box[2]), w = std::stoi(box[3]), h = std::stoi(box[4]);
    // Its pixels differ from the bar's (the bar's colour is the box's corner).
    const auto visible = [&] { return test::standingOut(gnome.screenshot(0), x, y, w, h) > 20; };
    EXPECT_TRUE(test::eventually(visible)) << "the icon is the bar's colour, at " << bounds;

    // The menu as the shell shows it: every row has a label, the lens leak is a submenu of steps.
    const std::string rows = "(" + indicator + ".menu._getMenuItems().map(i => i.constructor.name.includes('Separator') ? '---' : "
                             "(i.label ? i.label.text : '[' + i.constructor.name + ']')).join('|'))";
    gnome.eval(indicator + ".menu.open()");
    std::string shown;
    ASSERT_TRUE(test::eventually([&] { return (shown = gnome.eval(rows)).find("Lens Leak Correction: 0%") != std::string::npos; }))
        << shown;
    EXPECT_EQ(shown.find("||"), std::string::npos) << "an empty row: " << shown;
    EXPECT_EQ(shown.find("["), std::string::npos) << "a row without a label: " << shown;
    EXPECT_NE(shown.find("Turn On|"), std::string::npos) << "a key in the label: " << shown;
    const std::string lensLeak = indicator + ".menu._getMenuItems().find(i => i.label && i.label.text.startsWith('Lens Leak'))";
    const std::string step = lensLeak + ".menu._getMenuItems().find(i => i.label && i.label.text === '5%')";
    ASSERT_TRUE(test::eventually([&] {
        gnome.eval(lensLeak + ".setSubmenuShown(true)");
        return gnome.eval("Boolean(" + step + ")") == "true";
    })) << "no steps under the lens leak";
    test::keepForTheReadme(gnome.screenshot(0), "tray-gnome.png");
    // Chosen as the AppIndicator's item sends a click (GNOME 45 on make no Clutter events in
    // scripts, and the submenu opens only under a pointer).
    gnome.eval(step + "._dbusItem.handleEvent('clicked', imports.gi.GLib.Variant.new('i', 0), 0)");
    const auto lensLeakProperty = [&] {
        return gnome.call("org.quillane.Quillane", "/org/quillane/Quillane", "org.freedesktop.DBus.Properties.Get",
                          {"org.quillane.Quillane", "LensLeak"})
            .standardOutput;
    };
    EXPECT_TRUE(test::eventually([&] { return lensLeakProperty().starts_with("(<0.05"); })) << lensLeakProperty();
    gnome.eval(indicator + ".menu.close()");

    // The own menu, which a double click on the icon asks for with Activate at the icon; the
    // bar, whose clock changes, out of the screenshots.
    const std::string items = gnome.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                         "org.freedesktop.DBus.Properties.Get",
                                         {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"})
                                  .standardOutput;
    std::smatch registered;
    ASSERT_TRUE(std::regex_search(items, registered, std::regex(R"('([^'/]+)(/[^']*)?')"))) << items;
    gnome.eval("Main.panel.hide()");
    // Somewhere else to click, as GNOME gives the focus to a window clicked, not to the desktop:
    // a point of a page beside the menu, wherever GNOME put them.
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    const std::string pageAndMenu =
        "const windows = global.get_window_actors().map(a => a.meta_window);"
        "const page = windows.find(w => w.title.startsWith('Wayland Image'));"
        "const menu = windows.find(w => w !== page)?.get_frame_rect();";
    ASSERT_TRUE(test::eventually(
        [&] { return gnome.eval("(() => { " + pageAndMenu + " return Boolean(page) && page.get_frame_rect().width > 0; })()") == "true"; }));
    const auto clickBeside = [&] {
        const std::string point = gnome.eval(
            "(() => { " + pageAndMenu + " const p = page.get_frame_rect();"
            "const inside = (x, y) => menu && x >= menu.x && x < menu.x + menu.width && y >= menu.y && y < menu.y + menu.height;"
            "const steps = (from, length) => Array.from({length: Math.floor((length - 8) / 4)}, (_, i) => from + 4 + i * 4);"
            "const points = steps(p.x, p.width).flatMap(x => steps(p.y, p.height).map(y => [x, y]));"
            "return points.map(([x, y]) => [Math.round(x), Math.round(y)]).find(([x, y]) => !inside(x, y))?.join(' ') ??"
            "  JSON.stringify({page: [p.x, p.y, p.width, p.height], menu: menu && [menu.x, menu.y, menu.width, menu.height], windows: windows.map(w => w.title)}); })()");
        std::smatch at;
        ASSERT_TRUE(std::regex_match(point, at, std::regex(R"re("(\d+) (\d+)")re"))) << "no point beside the menu: " << point;
        gnome.click(std::stoi(at[1]), std::stoi(at[2]));
    };
    const std::map<test::MenuKey, std::string> keysyms{
        {test::MenuKey::down, "0xff54"}, {test::MenuKey::enter, "0xff0d"}, {test::MenuKey::escape, "0xff1b"}};
    test::expectOwnMenuClosesAsAMenuDoes({
        .activate = [&] {
            const std::string path = registered[2].matched ? registered[2].str() : "/StatusNotifierItem";
            gnome.call(registered[1], path, "org.kde.StatusNotifierItem.Activate",
                       {"--", std::to_string(x + w / 2), std::to_string(y + h)});
        },
        .screen = [&] { return gnome.screenshot(0); },
        .press = [&](const std::vector<test::MenuKey>& keys) {
            for (const test::MenuKey key : keys) gnome.pressKeys({keysyms.at(key)});
        },
        .clickElsewhere = clickBeside,
        .glasses = [&] {
            return gnome.call("org.quillane.Quillane", "/org/quillane/Quillane", "org.freedesktop.DBus.Properties.Get",
                              {"org.quillane.Quillane", "Glasses"})
                .standardOutput;
        },
    });
}

TEST_F(GnomeDesktop, TheSelfTestCountsFramesOnEveryMonitorUnseenAndWithoutATraySaysHowToSwitch) {
    GnomeSession gnome(width, height, {});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const std::vector<Pixels> before = settled(gnome);
    const std::string result = gnome.directory() + "/result";
    const auto selfTest = gnome.start(QUILLANE_EXECUTABLE, {"--self-test", result});
    // While the program runs on the monitors, they show what they showed.
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.stage.get_effect('quillane') !== null") == "true"; }));
    EXPECT_EQ(test::largestDifference(gnome.screenshot(0), before[0]), 0);
    EXPECT_EQ(test::largestDifference(gnome.screenshot(1), before[1]), 0);
    EXPECT_EQ(selfTest->wait(30s), 0);
    EXPECT_TRUE(std::regex_match(
        slurp(result), std::regex("ok displays=2 overlays-found=2 frames-drawn=[1-9][0-9]*,[1-9][0-9]* stopped=\\[\\]\n")))
        << slurp(result);
    // GNOME shows no tray without the AppIndicator extension: the application says how to
    // switch the filter, with the hot key it has (none while another program holds it), and
    // where its settings are.
    const std::string file = " The filter's settings are kept in " + gnome.directory() + "/elsewhere/Quillane/Quillane.conf.";
    const std::string noTray = "quillane: GNOME shows no tray icons without the AppIndicator extension "
                               "(gnome-shell-extension-appindicator): Quillane's menu is the Privacy Filter toggle in "
                               "GNOME's Quick Settings. ";
    const std::string where = " GNOME keeps Quillane's hot key in its settings key org.gnome.shell.extensions.quillane toggle-filter.";
    const test::Environment elsewhere{{"XDG_CONFIG_HOME", gnome.directory() + "/elsewhere"}};
    {
        const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, elsewhere, true);
        EXPECT_TRUE(test::says(*app, noTray + "Ctrl+Alt+Super+P turns the filter on and off." + where + file));
    }
    test::PluginClient other(gnome, "org.gnome.Shell", filterPath.c_str());
    ASSERT_TRUE(test::eventually([&] { return other.call("local.quillane.HotKey", "GrabHotKey", {}).empty(); }));
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, elsewhere, true);
    EXPECT_TRUE(test::says(*app, noTray + "No hot key: Ctrl+Alt+Super+P is taken." + where + file));
}

// On a HiDPI monitor (scale 2) the dots are points of two device pixels each, as the software
// GPU draws them for that scale, and so are the Stronger Privacy noise cells; in either of
// GNOME's layouts of the stage: in device pixels (its default) or in logical pixels (with the
// experimental scale-monitor-framebuffer). The desktop alone is shown: a client drawn at scale
// 1 is enlarged by GNOME on the screen, and into the filter's picture of it in blocks.
TEST_F(GnomeDesktop, AMonitorAtScale2IsFilteredInPoints) {
    for (const bool logicalLayout : {false, true}) {
        SCOPED_TRACE(logicalLayout ? "logical layout" : "device layout");
        GnomeSession gnome(1600, 960, {.monitors = 1, .scale = 2, .logicalLayout = logicalLayout});
        const Pixels before = settled(gnome, 1).front();
        for (const FilterSettings& settings : {FilterSettings{}, FilterSettings{Glasses::red, false, 0.13f, 0.05f, true}}) {
            test::writeSettings(gnome.directory() + "/config", settings);
            const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
            ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "no hot key grabbed";
            pressHotKey(gnome);
            ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
            EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(0); }, test::filtered(before, settings, 2)));
            app->signal(SIGKILL);
            EXPECT_TRUE(app->wait(10s));
            EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(0); }, before));
            EXPECT_TRUE(test::eventually([&] { return !hotKeyGrabbed(gnome); })) << "the hot key outlived the application";
        }
    }
}

// GNOME's lock screen (its session mode 'unlock-dialog') keeps the extension: the screen stays
// filtered while it is locked and after, and the hot key works again once it is unlocked. The
// monitors are named by their connectors, as under X11: an unchecked one stays as it is.
TEST_F(GnomeDesktop, TheLockScreenKeepsTheFilterAndTheHotKey) {
    GnomeSession gnome(width, height, {});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const std::vector<Pixels> before = settled(gnome);
    test::writeSettings(gnome.directory() + "/config", {});
    std::ofstream(gnome.directory() + "/config/Quillane/Quillane.conf", std::ios::app) << "excludedDisplays=Meta-0\n";
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "no hot key grabbed";
    pressHotKey(gnome);
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    const Pixels shown = test::filtered(before[1], {}, 1);
    const auto monitorShows = [&](int monitor, const Pixels& expected) {
        return test::comesToShow([&] { return gnome.screenshot(monitor); }, expected);
    };
    EXPECT_TRUE(monitorShows(1, shown));
    EXPECT_TRUE(monitorShows(0, before[0])) << "unchecked";
    // Locked, the shell shows its lock screen in place of the windows, through the filter.
    ASSERT_EQ(gnome.eval("Main.sessionMode.pushMode('unlock-dialog'); Main.sessionMode.currentMode"), "\"unlock-dialog\"");
    EXPECT_EQ(gnome.eval("global.stage.get_effect('quillane') !== null"), "true");
    ASSERT_EQ(gnome.eval("Main.sessionMode.popMode('unlock-dialog'); Main.sessionMode.currentMode"), "\"user\"");
    EXPECT_TRUE(monitorShows(1, shown));
    pressHotKey(gnome);
    EXPECT_TRUE(monitorShows(1, before[1]));
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "off red\n");
}

// Held down, the hot key switches once, though the keyboard repeats it (at 1.5 s here, after
// the repeat's first delay of 0.5 s and before its second of 2 s).
TEST_F(GnomeDesktop, AHeldHotKeySwitchesOnce) {
    GnomeSession gnome(width, height, {.monitors = 1});
    for (const auto& [key, value] : {std::pair{"delay", "uint32 500"}, std::pair{"repeat-interval", "uint32 2000"}}) {
        EXPECT_EQ(gnome.run("gsettings", {"set", "org.gnome.desktop.peripherals.keyboard", key, value}).status, 0);
    }
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "no hot key grabbed";
    gnome.pressKeys({"0xffe3", "0xffe9", "0xffeb", "0x70"}, 1500ms);
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "on red\n");
}

// The monitors change in GNOME's eyes but stay as they were (a mode set again, a resume): the
// filter goes on. The extension turned off: the filter is off, and the application says why
// (in an alert too, which shows on a monitor).
TEST_F(GnomeDesktop, MonitorsThatStayAsTheyWereKeepTheFilterAndADisabledExtensionEndsIt) {
    GnomeSession gnome(width, height, {});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    const std::vector<Pixels> before = settled(gnome);
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    ASSERT_TRUE(test::eventually([&] { return hotKeyGrabbed(gnome); })) << "no hot key grabbed";
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--on"}).status, 0);
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 2 display(s)"));
    gnome.setScale(monitors, 1);
    showsFiltered(gnome, before, {});
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "on red\n");
    const auto disabled = gnome.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions.DisableExtension",
                                     {"quillane@quillane.local"});
    EXPECT_EQ(disabled.standardOutput, "(true,)\n");
    // disable() took down at once everything the extension made: its effect, its keybinding,
    // its panel.
    EXPECT_EQ(gnome.eval("global.stage.get_effect('quillane') === null && !Main.wm._allowedKeybindings['toggle-filter'] && "
                         "!Main.panel.statusArea.quickSettings._indicators.get_children().some(c => c.name === 'quillane-indicator')"),
              "true");
    EXPECT_TRUE(test::says(*app, "quillane: Capture stopped: Error Domain=GNOME Shell Code=2 \"Quillane's GNOME Shell "
                                 "extension, which draws the filter on GNOME's Wayland session, is installed but not enabled."));
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "off red\n");
}

// Installed and not enabled, or not installed: the application says what to do, and ends.
TEST_F(GnomeDesktop, AnExtensionNotEnabledOrNotInstalledIsAClearError) {
    const std::string enable = "gnome-extensions enable quillane@quillane.local";
    const struct {
        GnomeSession::Options options;
        int code;
        std::string why;
    } cases[] = {
        {{.monitors = 1, .installed = true, .enabled = false}, 2,
         "Quillane's GNOME Shell extension, which draws the filter on GNOME's Wayland session, is installed but not "
         "enabled. Enable it with: " + enable + " (after a first install, log out and in again before: GNOME on Wayland "
         "finds new extensions only at login)."},
        {{.monitors = 1, .installed = false, .enabled = false}, 1,
         "GNOME Shell has no Quillane extension, which draws the filter on GNOME's Wayland session. Install Quillane "
         "with cmake --install, which puts it in GNOME Shell's folder of extensions (gnome-shell/extensions/"
         "quillane@quillane.local), log out and in again (GNOME on Wayland finds new extensions only at login), then "
         "enable it: " + enable},
    };
    for (const auto& c : cases) {
        GnomeSession gnome(width, height, c.options);
        const auto tray = gnome.run(QUILLANE_EXECUTABLE, {});
        EXPECT_EQ(tray.status, 1);
        EXPECT_EQ(tray.standardError, "quillane: " + c.why + "\n");
        const std::string result = gnome.directory() + "/result";
        EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--self-test", result}).status, 1);
        EXPECT_EQ(slurp(result), "error Error Domain=GNOME Shell Code=" + std::to_string(c.code) + " \"" + c.why + "\"\n");
    }
}

}  // namespace
}  // namespace quillane
