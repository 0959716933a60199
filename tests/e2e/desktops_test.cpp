// The live filter on the desktops people run on X11: window managers, compositors, full-screen
// windows, screen lockers and plain desktop colours.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "support/eventually.h"
#include "support/x11_desktop.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

constexpr Rect screen{0, 0, 640, 480};

// A picture of one colour, given as 0xRRGGBB.
test::Pixels solid(std::uint32_t rgb) {
    test::Pixels picture{int(screen.width), int(screen.height), {}};
    for (int i = 0; i < picture.width * picture.height; ++i) {
        picture.bytes.insert(picture.bytes.end(), {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), 255});
    }
    return picture;
}

class Desktop : public test::X11DesktopTest {
protected:
    // Starts a program of the desktop and returns once it owns the selection that says it runs.
    void start(const std::string& program, const std::vector<std::string>& arguments, const std::string& selection,
               test::Environment environment = {}) {
        programs.push_back(xvfb.start(program, arguments, std::move(environment)));
        EXPECT_TRUE(test::eventually([&] { return xvfb.hasSelectionOwner(selection); })) << program << " did not start";
    }

    // xfwm4 keeps its settings behind a session bus of its own (xfconf): a private one here,
    // with the settings' defaults.
    void startXfwm4() {
        programs.push_back(xvfb.start("dbus-daemon", {"--session", "--nofork", "--print-address",
                                                      "--address=unix:path=" + path("bus")}));
        EXPECT_TRUE(programs.back()->readLine().has_value()) << "no session bus";
        start("xfwm4", {"--compositor=on"}, "_NET_WM_CM_S0",
              {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("bus")}, {"XDG_CONFIG_HOME", path("config")},
               {"XDG_DATA_HOME", path("data")}, {"HOME", dir}});
    }

    std::vector<std::unique_ptr<test::BackgroundProcess>> programs;
};

// Each desktop: a window manager, alone or with a compositor (which may hand full-screen windows
// straight to the screen, and may start while the filter is on), and a page shown full screen,
// which the window manager raises over everything else.
enum class Kind { openbox, picom, picomUnredirecting, picomStartedLater, xfwm4, xfwm4StartedLater };

class ManagedDesktop : public Desktop, public testing::WithParamInterface<Kind> {};

TEST_P(ManagedDesktop, TheOverlayStaysOnTopFilteredAndClicksGoThrough) {
    const auto startPicom = [&] {
        start("picom", {"--backend", "xrender", "--config", "/dev/null",
                        GetParam() == Kind::picomUnredirecting ? "--unredir-if-possible" : "--no-fading-openclose"},
              "_NET_WM_CM_S0");
    };
    switch (GetParam()) {
        case Kind::openbox:
        case Kind::picomStartedLater: start("openbox", {}, "WM_S0"); break;
        case Kind::picom:
        case Kind::picomUnredirecting:
            start("openbox", {}, "WM_S0");
            startPicom();
            break;
        case Kind::xfwm4: startXfwm4(); break;
        case Kind::xfwm4StartedLater: break;
    }
    auto page = showPage(screen, {"fullscreen"});
    auto probe = startProbe(1);
    if (GetParam() == Kind::picomStartedLater) startPicom();
    if (GetParam() == Kind::xfwm4StartedLater) startXfwm4();
    EXPECT_TRUE(showsFilteredPage(screen, 1.0f, {}));
    xvfb.run("xdotool", {"mousemove", "20", "400", "click", "1"});
    EXPECT_EQ(page->readLine(), "click 20 400");
}

std::string nameOf(const testing::TestParamInfo<Kind>& info) {
    static const char* const names[] = {"Openbox", "OpenboxAndPicom", "PicomUnredirecting", "PicomStartedWhileOn", "Xfwm4Compositing",
                                        "Xfwm4StartedWhileOn"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Desktops, ManagedDesktop,
                         testing::Values(Kind::openbox, Kind::picom, Kind::picomUnredirecting, Kind::picomStartedLater,
                                         Kind::xfwm4, Kind::xfwm4StartedLater),
                         nameOf);

// The root window's own background, with no wallpaper property, is what the screen shows around
// the windows; the filter shows it too: the server's default, a colour, a small tile, and a tile
// too large for the capture to keep as one block (xsetroot's arguments).
class RootBackground : public Desktop, public testing::WithParamInterface<std::vector<std::string>> {
protected:
    // An X bitmap of noise, 200 x 150.
    std::string largeBitmap() const {
        std::ofstream file(path("large.xbm"));
        file << "#define large_width 200\n#define large_height 150\nstatic unsigned char large_bits[] = {\n" << std::hex;
        std::mt19937 random(5);
        for (int i = 0; i < 25 * 150; ++i) file << "0x" << int(random() & 0xff) << (i % 12 == 11 ? ",\n" : ",");
        file << "};\n";
        return path("large.xbm");
    }
};

TEST_P(RootBackground, IsFiltered) {
    auto arguments = GetParam();
    if (arguments == std::vector<std::string>{"-bitmap"}) arguments.push_back(largeBitmap());
    if (!arguments.empty()) xvfb.run("xsetroot", arguments);
    const test::Pixels background = xvfb.screenshot(screen);
    auto probe = startProbe(1);
    EXPECT_TRUE(showsFilteredPicture(screen, background, 1.0f, {}));
}

std::string backgroundName(const testing::TestParamInfo<std::vector<std::string>>& info) {
    static const char* const names[] = {"ServersDefault", "Colour", "SmallTile", "LargeTile"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Desktop, RootBackground,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-solid", "#336699"},
                                         std::vector<std::string>{"-mod", "3", "5"},
                                         std::vector<std::string>{"-bitmap"}),
                         backgroundName);

// A screen locker keeps its window on top; the filter stays over it, with no fight over the
// top of the stack, and the locked screen is shown filtered.
TEST_F(Desktop, TheLockedScreenIsShownFilteredWithoutARaiseLoop) {
    auto page = showPage(screen);
    auto probe = startProbe(1);
    std::unique_ptr<test::BackgroundProcess> locker;
    const int restacks = xvfb.configureNotifications([&] {
        locker = xvfb.start("i3lock", {"--nofork", "--color", "336699"});
        EXPECT_TRUE(showsFilteredPicture(screen, solid(0x336699), 1.0f, {}));
        std::this_thread::sleep_for(2s);
    });
    EXPECT_LT(restacks, 10);
    locker.reset();
    EXPECT_TRUE(showsFilteredPage(screen, 1.0f, {}));
}

// A window that raises itself whenever anything is stacked over it is left on top after a few
// rounds, rather than fought for ever.
TEST_F(Desktop, AWindowThatKeepsRisingIsLeftOnTop) {
    auto page = showPage(screen);
    auto probe = startProbe(1);
    std::unique_ptr<test::BackgroundProcess> pushy;
    const int restacks = xvfb.configureNotifications([&] {
        pushy = showPage({100, 100, 200, 150}, {"pushy"});
        std::this_thread::sleep_for(2s);
    });
    EXPECT_LT(restacks, 40);
    EXPECT_TRUE(showsPage({100, 100, 200, 150}));
}

}  // namespace
}  // namespace quillane
