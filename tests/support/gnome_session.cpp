#include "support/gnome_session.h"

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillane::test {

namespace {

constexpr const char* helper = "quillane-test-helper@quillane.local";
constexpr const char* quillane = "quillane@quillane.local";

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each try runs programs: tried five times a second, for up to a minute (the shell takes seconds
// to start on the software rasteriser).
bool waitFor(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 300; ++tries) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The helper first: it lets the tests ask the shell (Eval) and leaves the overview.
std::vector<std::string> options(int width, int height, const GnomeSession::Options& options) {
    std::vector<std::string> arguments{std::to_string(width) + "x" + std::to_string(height), "--outputs",
                                       std::to_string(options.monitors), "--extension", QUILLANE_GNOME_HELPER,
                                       "--enable", helper};
    if (options.installed) arguments.insert(arguments.end(), {"--extension", QUILLANE_GNOME_EXTENSION});
    // GNOME's AppIndicator extension, as Ubuntu enables it, before Quillane's.
    if (options.appIndicator) arguments.insert(arguments.end(), {"--enable", "ubuntu-appindicators@ubuntu.com"});
    if (options.installed && options.enabled) arguments.insert(arguments.end(), {"--enable", quillane});
    return arguments;
}

}  // namespace

GnomeSession::GnomeSession(int width, int height, Options options)
    : WaylandSession("gnome", test::options(width, height, options)), width_(width), height_(height) {
    const auto turn = [&](const char* method) {
        return call("org.gnome.Shell", "/org/gnome/Shell", std::string("org.gnome.Shell.Extensions.") + method, {helper})
                   .standardOutput == "(true,)\n";
    };
    // Now and then, enabled during the shell's start, the helper is reported running without its
    // enable() having run (no Eval, nothing in the log); turned off and on again, it runs.
    const char* started = "global.context.unsafe_mode && !Main.layoutManager._startingUp && !Main.overview.visible";
    if (!waitFor([&] {
            if (eval("true") != "true") turn("DisableExtension") && turn("EnableExtension");
            return eval(started) == "true";
        })) {
        throw std::runtime_error("the helper extension did not start or the overview stayed open: " + log());
    }
    if (options.logicalLayout) layOutLogically();
    if (options.scale != 1) setScale(options.monitors, options.scale);
    if (options.appIndicator && !waitFor([&] {
            return call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Peer.Ping").status == 0;
        })) {
        throw std::runtime_error("the AppIndicator extension did not start: " + log());
    }
}

std::string GnomeSession::eval(const std::string& code) const {
    const auto answer = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", {code});
    std::smatch match;
    static const std::regex succeeded(R"(^\(true, '(.*)'\)\n$)");
    return std::regex_match(answer.standardOutput, match, succeeded) ? match[1].str() : "";
}

void GnomeSession::pressKeys(const std::vector<std::string>& keysyms, std::chrono::milliseconds hold) const {
    std::vector<std::string> arguments{QUILLANE_GNOME_PRESS_KEYS, std::to_string(hold.count())};
    arguments.insert(arguments.end(), keysyms.begin(), keysyms.end());
    const auto pressed = run("gjs", arguments);
    if (pressed.status != 0) throw std::runtime_error("no keys pressed: " + pressed.standardError);
}

void GnomeSession::click(int x, int y) const {
    const std::string clicked = eval(
        "(() => { const {Clutter, GLib} = imports.gi; global.quillaneTestPointer = global.quillaneTestPointer || "
        "Clutter.get_default_backend().get_default_seat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
        " const pointer = global.quillaneTestPointer; pointer.notify_absolute_motion(GLib.get_monotonic_time(), " + std::to_string(x) + ", " +
        std::to_string(y) + "); for (const state of [Clutter.ButtonState.PRESSED, Clutter.ButtonState.RELEASED]) "
        "pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, state); return true; })()");
    if (clicked != "true") throw std::runtime_error("no click");
}

std::string GnomeSession::displayState() const {
    return call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                "org.gnome.Mutter.DisplayConfig.GetCurrentState")
        .standardOutput;
}

// Asked until the shell has done it: a busy shell may leave the asking call unanswered, and
// lays the stage out again only after the setting reached it.
void GnomeSession::layOutLogically() {
    const auto logical = [&] { return displayState().find("'layout-mode': <uint32 1>") != std::string::npos; };
    const bool laidOut = waitFor([&] {
        if (logical()) return true;
        eval("new (imports.gi.Gio.Settings)({schema_id: 'org.gnome.mutter'})"
             ".set_strv('experimental-features', ['scale-monitor-framebuffer'])");
        return false;
    });
    if (!laidOut) throw std::runtime_error("the stage was not laid out logically: " + displayState());
}

void GnomeSession::setScale(int monitors, double scale) {
    const std::string state = displayState();
    std::smatch serial;
    if (!std::regex_search(state, serial, std::regex(R"(^\(uint32 (\d+),)"))) {
        throw std::runtime_error("no display configuration: " + state);
    }
    // Each virtual monitor (connector Meta-<n>) at its one mode, the next one where the last ends
    // on the stage.
    const bool logical = state.find("'layout-mode': <uint32 1>") != std::string::npos;
    std::ostringstream monitorsText;
    monitorsText << "[";
    for (int i = 0; i < monitors; ++i) {
        monitorsText << (i ? ", " : "") << "(" << int(i * width_ / (logical ? scale : 1)) << ", 0, " << scale << ", 0, "
                     << (i ? "false" : "true") << ", [('Meta-" << i << "', '" << width_ << "x" << height_
                     << "@60.000', @a{sv} {})])";
    }
    monitorsText << "]";
    const auto applied = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                              "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig",
                              {serial[1].str(), "1", monitorsText.str(), "@a{sv} {}"});
    if (applied.status != 0) throw std::runtime_error("no scale " + std::to_string(scale) + ": " + applied.standardError);
    scale_ = scale;
    std::ostringstream scaled;
    scaled << "global.display.get_monitor_scale(" << monitors - 1 << ") === " << scale;
    if (!waitFor([&] { return eval(scaled.str()) == "true"; })) throw std::runtime_error("the scale did not apply: " + log());
}

Pixels GnomeSession::screenshot(int monitor) const {
    const std::string path = directory() + "/screenshot.png";
    // The area in logical pixels; the picture comes in device pixels.
    const int width = int(width_ / scale_), height = int(height_ / scale_);
    const auto taken = run(QUILLANE_SCREENSHOT, {path, "--gnome=" + std::to_string(monitor * width) + ",0," +
                                                           std::to_string(width) + "," + std::to_string(height)});
    if (taken.status != 0) throw std::runtime_error("no screenshot: " + taken.standardError);
    return loadImage(path);
}

std::string GnomeSession::log() const { return slurp(directory() + "/shell.log"); }

}  // namespace quillane::test
