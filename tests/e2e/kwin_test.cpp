// The application on KDE Plasma's Wayland session: a KWin of the test's own draws the filter
// through Quillane's effect, and what its outputs show is compared with the software GPU's
// filter of what they showed before.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/app_settings.h"
#include "support/compositor_screens.h"
#include "support/eventually.h"
#include "support/kwin_session.h"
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
        // Once it is shown whole.
        Pixels shown = kwin.screenshot(output);
        EXPECT_TRUE(test::eventually([&] {
            const Pixels now = kwin.screenshot(output);
            return std::exchange(shown, now).bytes == now.bytes;
        }));
        return page;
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
// and each case of settings, over the sample page, a picture of noise and the empty desktop
// beside them (light, mixed and dark surrounds): the application, started with the settings
// and switched on with the hot key, has KWin show on every output what the software GPU makes
// of what the output showed before. The hot key switches it off and on again; killed, the
// application takes the filter with it. Last, with Stronger Privacy, the picture of noise
// closes: KWin repaints what it covered and the surrounds that reach into it.
TEST_F(KWinDesktop, EveryOutputShowsWhatTheSoftwareGpuMakesOfItForEverySetting) {
    struct Session {
        int outputs;
        double scale;
        std::vector<FilterSettings> cases;
    };
    const std::vector<FilterSettings> all{
        test::asItComes,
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
    for (const Session& session : {Session{2, 1, all}, Session{1, 2, {all[0], all[1], all[7]}}}) {
        SCOPED_TRACE("scale " + std::to_string(session.scale));
        KWinSession kwin(320, 240, session.outputs, session.scale);
        std::vector<std::string> outputs;
        for (int i = 0; i < session.outputs; ++i) outputs.push_back("Virtual-" + std::to_string(i));
        const auto page = showPicture(kwin, outputs.front(), QUILLANE_SAMPLE_PAGE);
        const Pixels pageAlone = kwin.screenshot(outputs.front());
        auto noisy = showPicture(kwin, outputs.front(), noise);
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
        test::writeSettings(kwin.directory() + "/config", test::asItComes);
        const auto app = startApp(kwin);
        ASSERT_TRUE(test::eventually([&] { return hotKeyRegistered(kwin); })) << "no hot key registered";
        pressHotKey(kwin);
        ASSERT_TRUE(test::says(*app, "quillane: Filter on for " + std::to_string(session.outputs) + " display(s)"));
        showsFiltered(test::asItComes);
        noisy.reset();
        EXPECT_TRUE(comesToShow(kwin, outputs.front(), filtered(pageAlone, test::asItComes, float(session.scale))));
        kill(*app, kwin);
    }
    std::filesystem::remove_all(std::filesystem::path(noise).parent_path());
}

// Plasma's tray takes the application's icon (a StatusNotifierItem): its menu changes the live
// filter at once, and a click on the icon opens the program's own menu, slider and all, as a
// window of the Wayland session.
TEST_F(KWinDesktop, TheTrayMenuChangesTheFilterLiveAndTheIconOpensTheProgramsMenu) {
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
    // As the application comes, with Stronger Privacy; then without it.
    FilterSettings settings = test::asItComes;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Blue Glasses");
    settings.glasses = Glasses::blue;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Stronger Privacy (dimmer page)");
    settings.strongerPrivacy = false;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Invert (for Dark Mode)");
    settings.invert = true;
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, settings, 1)));
    menu.click("Turn Off");
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", before));
    const auto activated =
        kwin.call(menu.service(), menu.itemPath(), "org.kde.StatusNotifierItem.Activate", {"--", "10", "10"});
    EXPECT_EQ(activated.status, 0) << activated.standardError;
    EXPECT_TRUE(test::eventually([&] { return kwin.screenshot("Virtual-0").bytes != before.bytes; })) << "no menu opened";
}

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
    const Pixels shown = filtered(before, test::asItComes, 1);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    test::PluginClient other(kwin, "org.kde.KWin", "/org/kde/KWin/Effect/Quillane");
    test::tryToDisturb(other, "Virtual-0", {320, 240});
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    const std::string result = kwin.directory() + "/result";
    EXPECT_EQ(kwin.run(QUILLANE_EXECUTABLE, {"--self-test", result}).status, 0);
    EXPECT_TRUE(std::regex_match(slurp(result), std::regex("ok displays=2 overlays-found=2 frames-drawn=[1-9][0-9]*,[1-9][0-9]* stopped=\\[\\]\n")))
        << slurp(result);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    EXPECT_EQ(command(kwin, "--status"), "on red stronger\n");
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
    const Pixels shown = filtered(before, test::asItComes, 1);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    const auto unload = [&] {
        const auto unloaded = kwin.call("org.kde.KWin", "/Effects", "org.kde.kwin.Effects.unloadEffect", {"quillane"});
        EXPECT_EQ(unloaded.status, 0) << unloaded.standardError;
    };
    unload();
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", shown));
    EXPECT_EQ(command(kwin, "--status"), "on red stronger\n");
    unload();
    EXPECT_TRUE(test::says(*app, "quillane: Capture stopped: Error Domain=KWin Code=7 \"KWin unloaded Quillane's effect.\""));
    const auto heading = [](const Pixels& picture) { return topRows(picture, 40); };
    EXPECT_TRUE(test::comesToShow([&] { return heading(kwin.screenshot("Virtual-0")); }, heading(before)));
    EXPECT_EQ(command(kwin, "--status"), "off red stronger\n");
    command(kwin, "--on");
    ASSERT_TRUE(test::says(*app, "quillane: Filter on for 1 display(s)"));
    EXPECT_TRUE(effectActive(kwin));
    unload();
    EXPECT_TRUE(test::eventually([&] { return effectActive(kwin); })) << "the effect was not loaded again";
    EXPECT_EQ(command(kwin, "--status"), "on red stronger\n");
}

// A KWin that stops answering (stopped here; a stuck bus does the same) holds up neither the
// application nor its commands: switching on fails in its time, and the passes it asked for
// end when KWin goes on. A hot key that another program holds is said to be taken.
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
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", filtered(before, test::asItComes, 1)));
    ::kill(kwin.kwinPid(), SIGSTOP);
    command(kwin, "--off");
    EXPECT_EQ(command(kwin, "--status"), "off red stronger\n");
    command(kwin, "--on");
    EXPECT_EQ(command(kwin, "--status"), "off red stronger\n") << "on only once KWin draws it";
    EXPECT_TRUE(test::says(*app, "quillane: Filter failed to start: Error Domain=KWin Code=8 \"KWin did not draw the filter "
                                 "on the display Virtual-0 in time.\""));
    ::kill(kwin.kwinPid(), SIGCONT);
    EXPECT_TRUE(comesToShow(kwin, "Virtual-0", before));
    EXPECT_EQ(command(kwin, "--status"), "off red stronger\n");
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
