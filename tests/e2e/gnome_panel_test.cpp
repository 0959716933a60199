// Quillane in GNOME Shell's own places: the Quick Settings toggle "Privacy Filter" with the status
// menu's items, the icon in the top bar while the filter is on, and the extension's preferences,
// in a GNOME Shell of the test's own. What they show is read in the shell; what they do, through the application's bus
// and on the monitor's pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "filter/filter_settings.h"
#include "filter/glasses.h"
#include "support/compositor_screens.h"
#include "support/eventually.h"
#include "support/gnome_session.h"

namespace quillane {
namespace {

using test::GnomeSession;
using test::Pixels;

constexpr int width = 320, height = 240;

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The shell's JavaScript for the toggle, its menu's rows and the top-bar icon.
const std::string toggle =
    "Main.panel.statusArea.quickSettings.menu._grid.get_children().find(c => c.name === 'quillane-filter-toggle')";
const std::string indicator =
    "Main.panel.statusArea.quickSettings._indicators.get_children().find(c => c.name === 'quillane-indicator')";
// Each shown row: a separator as ---, a checked item with ✓ before its title, the lens leak's
// label, slider and hint as three rows.
const std::string rows =
    "(() => { const rows = menu => menu._getMenuItems().filter(i => i.actor.visible).flatMap(i => "
    "'addMenuItem' in i ? rows(i) : i.constructor.name.includes('Separator') ? ['---'] : "
    "i.has_style_class_name('quillane-lens-leak') ? i.get_last_child().get_children().map(c => c.text ?? '[slider]') : "
    "[(i._ornament === 2 ? '✓ ' : '') + i.label.text]); return rows(" + toggle + ".menu).join('|'); })()";

class GnomePanel : public testing::Test {
protected:
    // Quillane started by the session bus when a call asks for it, from the service file that its
    // package installs, in the session's environment that GNOME's session hands the bus.
    static void allowActivation(const GnomeSession& gnome) {
        const std::string services = gnome.directory() + "/data/dbus-1/services";
        std::filesystem::create_directories(services);
        std::ofstream(services + "/org.quillane.Quillane.service")
            << "[D-BUS Service]\nName=org.quillane.Quillane\nExec=" << std::filesystem::canonical(QUILLANE_EXECUTABLE).string()
            << "\n";
        shareEnvironment(gnome);
    }

    // The session bus starts programs in the session's environment, as GNOME's session hands it
    // over.
    static void shareEnvironment(const GnomeSession& gnome) {
        std::string variables;
        for (const auto& [name, value] : gnome.environment()) variables += (variables.empty() ? "" : ", ") + ("'" + name + "': '" + value + "'");
        const auto updated = gnome.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.UpdateActivationEnvironment", {"{" + variables + "}"});
        ASSERT_EQ(updated.status, 0) << updated.standardError;
    }

    static std::string status(const GnomeSession& gnome) { return gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput; }
    static bool checked(const GnomeSession& gnome) { return gnome.eval(toggle + ".checked") == "true"; }
    static bool iconShown(const GnomeSession& gnome) { return gnome.eval(indicator + ".visible") == "true"; }
    static void click(const GnomeSession& gnome) { gnome.eval(toggle + ".emit('clicked', 1)"); }
    // Chooses the item of the toggle's menu with this title, as a click does.
    static void choose(const GnomeSession& gnome, const std::string& title) {
        gnome.eval("(() => { const find = menu => menu._getMenuItems().flatMap(i => 'addMenuItem' in i ? find(i) : "
                   "i.menu && 'addMenuItem' in i.menu ? [i, ...find(i.menu)] : [i]); find(" +
                   toggle + ".menu).find(i => i.label?.text === '" + title + "').emit('activate', null); })()");
    }
    // What the toggle and its menu show as its subtitle: GNOME 43's toggle has none of its own.
    static std::string subtitle(const GnomeSession& gnome) { return gnome.eval(toggle + ".menu._headerSubtitle.text"); }

    // The rows of the status menu that the toggle's menu holds, for the glasses and the settings.
    static std::string menuRows(Glasses chosen, float textLevel, int lensLeakPercent) {
        std::string shown;
        const auto row = [&](const std::string& text, bool on = false) { shown += (shown.empty() ? "" : "|") + std::string(on ? "✓ " : "") + text; };
        for (const Glasses glasses : Glasses::allCases) row(std::string(glasses.title()), glasses == chosen);
        row("---");
        row("Text Through the Glasses");
        for (const TextLevel& level : FilterSettings::textLevels) row(std::string(level.title), level.level == textLevel);
        row("---");
        row("Lens Leak Correction: " + std::to_string(lensLeakPercent) + "%");
        row("[slider]");
        row("Dots visible through the glasses? Raise until they go.");
        for (const char* title : {"Stronger Privacy (dimmer page)", "Invert (for Dark Mode)", "Displays", "Quit Quillane"}) {
            row("---");
            row(title);
        }
        return shown;
    }
};

// Without a tray: the toggle is there before Quillane runs and starts it; it switches the filter
// (the monitor shows the software GPU's filter), its menu is the status menu's and changes the
// application's settings, a switch made elsewhere (the command line, the hot key) shows in it,
// and the icon is in the top bar exactly while the filter is on. Quit ends Quillane; the toggle
// stays.
TEST_F(GnomePanel, TheQuickSettingsToggleStartsQuillaneSwitchesTheFilterAndShowsWhatQuillaneSays) {
    GnomeSession gnome(width, height, {.monitors = 1});
    const auto page = gnome.start("weston-image", {QUILLANE_SAMPLE_PAGE});
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("global.get_window_actors().length") == "1"; }));
    Pixels before = gnome.screenshot(0);
    ASSERT_TRUE(test::eventually([&] { return test::largestDifference(std::exchange(before, gnome.screenshot(0)), before) == 0; }));
    allowActivation(gnome);
    ASSERT_EQ(gnome.eval("Boolean(" + toggle + ")"), "true") << "no toggle in Quick Settings";
    EXPECT_EQ(gnome.eval(toggle + ".menu._headerTitle.text"), "\"Privacy Filter\"");
    EXPECT_FALSE(checked(gnome));
    EXPECT_FALSE(iconShown(gnome));
    EXPECT_EQ(gnome.eval(rows), "\"Quillane is not running: switch the filter on to start it.\"");

    click(gnome);
    EXPECT_TRUE(test::eventually([&] { return status(gnome) == "on red\n"; })) << status(gnome);
    EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(0); }, test::filtered(before, {}, 1)));
    EXPECT_TRUE(test::eventually([&] { return checked(gnome) && iconShown(gnome); }));
    EXPECT_EQ(subtitle(gnome), "\"Red Glasses\"");
    EXPECT_EQ(gnome.eval(rows), "\"" + menuRows(Glasses::red, 0.13f, 0) + "\"");

    choose(gnome, "Blue Glasses");
    EXPECT_TRUE(test::eventually([&] { return status(gnome) == "on blue\n"; })) << status(gnome);
    EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(0); }, test::filtered(before, {Glasses::blue}, 1)));
    EXPECT_TRUE(test::eventually([&] { return subtitle(gnome) == "\"Blue Glasses\""; }));

    gnome.eval(toggle + ".menu._getMenuItems().flatMap(i => 'addMenuItem' in i ? i._getMenuItems() : [i])"
                        ".flatMap(i => 'addMenuItem' in i ? i._getMenuItems() : [i])"
                        ".find(i => i.has_style_class_name('quillane-lens-leak')).get_last_child().get_children()[1].value = 0.4");
    const std::string settings = gnome.directory() + "/config/Quillane/Quillane.conf";
    EXPECT_TRUE(test::eventually([&] { return slurp(settings).find("lensLeak=0.1\n") != std::string::npos; })) << slurp(settings);
    EXPECT_TRUE(test::eventually([&] { return gnome.eval(rows) == "\"" + menuRows(Glasses::blue, 0.13f, 10) + "\""; }))
        << gnome.eval(rows);

    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--off"}).status, 0);
    EXPECT_TRUE(test::eventually([&] { return !checked(gnome) && !iconShown(gnome); })) << "--off did not show";
    EXPECT_TRUE(test::comesToShow([&] { return gnome.screenshot(0); }, before));
    gnome.pressKeys({"0xffe3", "0xffe9", "0xffeb", "0x70"});
    EXPECT_TRUE(test::eventually([&] { return checked(gnome) && iconShown(gnome); })) << "the hot key did not show";
    click(gnome);
    EXPECT_TRUE(test::eventually([&] { return status(gnome) == "off blue\n"; })) << status(gnome);
    EXPECT_TRUE(test::eventually([&] { return !checked(gnome) && !iconShown(gnome); }));

    choose(gnome, "Quit Quillane");
    EXPECT_TRUE(test::eventually([&] { return gnome.run(QUILLANE_EXECUTABLE, {"--status"}).status == 1; })) << "Quillane runs on";
    EXPECT_TRUE(test::eventually([&] { return gnome.eval(rows).starts_with("\"Quillane is not running"); }));
    EXPECT_EQ(subtitle(gnome), "\"\"");
    click(gnome);
    EXPECT_TRUE(test::eventually([&] { return status(gnome) == "on blue\n"; })) << status(gnome);
    EXPECT_TRUE(test::eventually([&] { return checked(gnome) && iconShown(gnome); }));
}

// With a tray on the bus (GNOME's AppIndicator extension is one, a StatusNotifierWatcher), the
// tray's icon is Quillane's one in the top bar: the panel's stays out of it, and its toggle stays.
TEST_F(GnomePanel, WithATrayTheTraysIconIsTheOneInTheTopBar) {
    GnomeSession gnome(width, height, {.monitors = 1});
    auto tray = gnome.start(QUILLANE_TRAY_HOST, {});
    ASSERT_EQ(tray->readLine(), "ready");
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    const auto item = tray->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(item && item->starts_with("item ")) << "no icon in the tray";
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--on"}).status, 0);
    EXPECT_TRUE(test::eventually([&] { return checked(gnome); }));
    EXPECT_FALSE(iconShown(gnome)) << "a second icon in the top bar";
    tray.reset();
    EXPECT_TRUE(test::eventually([&] { return iconShown(gnome); })) << "no icon once the tray went";
}

// GNOME's Quick Settings, open as a user opens them, hold the toggle, and its menu opens over them
// (the picture for the documentation).
TEST_F(GnomePanel, QuickSettingsHoldTheToggleAndItsMenu) {
    GnomeSession gnome(1024, 1100, {.monitors = 1});
    gnome.eval("Main.panel.show()");
    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    test::writeSettings(gnome.directory() + "/config", {Glasses::blue});
    ASSERT_TRUE(test::eventually([&] { return subtitle(gnome) == "\"Blue Glasses\""; }));
    gnome.eval("Main.panel.statusArea.quickSettings.menu.open(false)");
    gnome.eval(toggle + ".menu.open(false)");
    const std::string shown = "(() => { const t = " + toggle + "; const menu = Main.panel.statusArea.quickSettings.menu; "
                              "return menu.isOpen && t.menu.isOpen && t.mapped && t.menu.actor.mapped; })()";
    ASSERT_TRUE(test::eventually([&] { return gnome.eval(shown) == "true"; })) << "the menu did not open";
    const std::string sliderHeight = "(() => { const all = a => [a, ...a.get_children().flatMap(all)]; return all(" + toggle +
                                     ".menu.actor).find(c => c.constructor.name === 'Slider').height > 0; })()";
    EXPECT_EQ(gnome.eval(sliderHeight), "true") << "the lens leak's slider does not show";
    // Once its opening has ended: the same picture twice.
    Pixels picture = gnome.screenshot(0);
    ASSERT_TRUE(test::eventually([&] { return test::largestDifference(std::exchange(picture, gnome.screenshot(0)), picture) == 0; }));
    test::keepForTheReadme(picture, "quick-settings-gnome.png");
}

// The preferences: GNOME's Extensions app opens them (gnome-extensions prefs); the page shows the
// hot key and start at login as they are, and its shortcut picker refuses a combination GNOME
// uses, naming it, and records the next one, which becomes the extension's keybinding at once:
// pressed, it switches the filter.
TEST_F(GnomePanel, ThePreferencesShowTheHotKeyAndRecordANewOne) {
    GnomeSession gnome(width, height, {.monitors = 1});
    shareEnvironment(gnome);
    const auto windowTitles = [&] { return gnome.eval("global.display.list_all_windows().map(w => w.title).join('|')"); };
    const auto opened = gnome.run("gnome-extensions", {"prefs", "quillane@quillane.local"});
    EXPECT_EQ(opened.status, 0) << opened.standardError;
    EXPECT_TRUE(test::eventually([&] { return windowTitles().find("Quillane privacy filter") != std::string::npos; }))
        << windowTitles();
    gnome.eval("global.display.list_all_windows().forEach(w => w.delete(global.get_current_time()))");

    const auto app = gnome.start(QUILLANE_EXECUTABLE, {}, {}, true);
    ASSERT_TRUE(test::eventually([&] { return gnome.eval("Boolean(Main.wm._allowedKeybindings['toggle-filter'])") == "true"; }));
    const std::string commands = gnome.directory() + "/preferences";
    ASSERT_EQ(::mkfifo(commands.c_str(), 0600), 0);
    const auto preferences = gnome.start("gjs", {"-m", QUILLANE_GNOME_OPEN_PREFERENCES, QUILLANE_GNOME_MODULE_FORM,
                                                 QUILLANE_GNOME_STUBS, commands});
    std::ofstream ask(commands);
    const auto answer = [&](const std::string& command) {
        ask << command << std::endl;
        return preferences->readLine().value_or("(none)");
    };
    const auto rows = [&] {
        std::string shown;
        for (auto line = answer("rows"); line != "end" && line != "(none)"; line = preferences->readLine().value_or("(none)")) {
            shown += line + "\n";
        }
        return shown;
    };
    const std::string hotKeyRow = "Turn the Filter On and Off|Works while Quillane runs|";
    const std::string expected = hotKeyRow + "<Control><Alt><Super>p\nStart at Login|Starts Quillane when you log in|false\n";
    EXPECT_TRUE(test::eventually([&] { return rows() == expected; })) << rows();

    EXPECT_EQ(answer("record"), "recording");
    // GNOME asks whether the picker may have the keys it uses itself.
    const std::string allow =
        "(() => { const all = a => [a, ...a.get_children().flatMap(all)]; const button = all(Main.layoutManager.modalDialogGroup)"
        ".find(c => c.label === 'Allow'); button?.emit('clicked', 1); return Boolean(button); })()";
    EXPECT_TRUE(test::eventually([&] { return gnome.eval(allow) == "true"; })) << "GNOME did not ask";
    gnome.pressKeys({"0xffe9", "0xffc1"});
    EXPECT_TRUE(test::eventually([&] { return answer("picker") == "Alt+F4 is taken by GNOME's window manager: Close window"; }));
    gnome.pressKeys({"0xffe3", "0xffe9", "0x71"});
    EXPECT_TRUE(test::eventually([&] { return answer("picker") == "closed"; }));
    EXPECT_EQ(rows().substr(0, rows().find('\n')), hotKeyRow + "<Control><Alt>q");
    gnome.pressKeys({"0xffe3", "0xffe9", "0x71"});
    EXPECT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_EQ(gnome.run(QUILLANE_EXECUTABLE, {"--status"}).standardOutput, "on red\n");
}

}  // namespace
}  // namespace quillane
