#include "support/kwin_session.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/eventually.h"

namespace quillane::test {

namespace {

namespace fs = std::filesystem;

// KWin's binary carries a file capability that a container may not grant, and then it can't
// be started; a copy has none.
const std::string& kwinBinary() {
    static const std::string copy = [] {
        const std::string path = temporaryDirectory() + "/kwin_wayland";
        fs::copy_file("/usr/bin/kwin_wayland", path);
        return path;
    }();
    return copy;
}

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

KWinSession::KWinSession(int width, int height, int outputs, double scale, bool withEffect) {
    // KWin's own screen locker locks a session idle for five minutes, which a test under slow
    // emulation can be; its greeter can't start here.
    std::ofstream(directory() + "/config/kscreenlockerrc") << "[Daemon]\nAutolock=false\nLockOnResume=false\n";
    std::ostringstream scaleText;
    scaleText << scale;
    // KWin 6 gives an output without a physical size scale 1 whatever --scale says, unless its
    // outputs' settings name one (KWin 5 reads no such file).
    std::ofstream settings(directory() + "/config/kwinoutputconfig.json");
    settings << "[{\"name\": \"outputs\", \"data\": [";
    for (int i = 0; i < outputs; ++i) {
        settings << (i ? ", " : "") << "{\"connectorName\": \"Virtual-" << i << "\", \"scale\": " << scaleText.str() << "}";
    }
    settings << "]}, {\"name\": \"setups\", \"data\": []}]\n";
    settings.close();
    kwin_ = std::make_unique<BackgroundProcess>(
        "sh",
        std::vector<std::string>{"-c", "exec \"$0\" \"$@\" > \"" + directory() + "/kwin.log\" 2>&1", kwinBinary(), "--virtual",
                                 "--width", std::to_string(width), "--height", std::to_string(height), "--output-count",
                                 std::to_string(outputs), "--scale", scaleText.str(), "--socket", socket},
        // The tests' screenshots and fake input are the tests' own.
        environment({{"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"},
                     {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
                     {"QT_PLUGIN_PATH", withEffect ? QUILLANE_KWIN_PLUGINS : directory()}}));
    // The screenshot service comes with an effect, loaded after KWin is on the bus.
    const bool ready = eventually([&] {
        return fs::exists(directory() + "/run/" + socket) &&
               call("org.kde.KWin", "/KWin", "org.freedesktop.DBus.Peer.Ping").status == 0 &&
               call("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.freedesktop.DBus.Peer.Ping").status == 0;
    });
    if (!ready) throw std::runtime_error("KWin did not start: " + log());
}

KWinSession::~KWinSession() { kwin_.reset(); }

Pixels KWinSession::screenshot(const std::string& output) const {
    const std::string path = directory() + "/screenshot.png";
    const auto taken = run(QUILLANE_SCREENSHOT, {path, "--kwin=" + output});
    if (taken.status != 0) throw std::runtime_error("no screenshot: " + taken.standardError + log());
    return loadImage(path);
}

#ifdef QUILLANE_KWIN_INPUT
void KWinSession::input(const std::vector<std::string>& actions) const {
    const auto done = run(QUILLANE_KWIN_INPUT, actions);
    if (done.status != 0) throw std::runtime_error("no input: " + done.standardError);
}
#endif

void KWinSession::script(const std::string& code) const {
    const std::string path = directory() + "/script.js";
    std::ofstream(path) << code;
    const auto loaded = call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", {path, "quillane-test"});
    std::smatch id;
    if (!std::regex_search(loaded.standardOutput, id, std::regex("\\((\\d+),\\)"))) {
        throw std::runtime_error("KWin did not load the script: " + loaded.standardOutput + loaded.standardError);
    }
    // KWin 5 puts the script at /ID, KWin 6 at /Scripting/ScriptID.
    auto ran = call("org.kde.KWin", "/" + id[1].str(), "org.kde.kwin.Script.run");
    if (ran.status != 0) ran = call("org.kde.KWin", "/Scripting/Script" + id[1].str(), "org.kde.kwin.Script.run");
    call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", {"quillane-test"});
    if (ran.status != 0) throw std::runtime_error("KWin did not run the script: " + ran.standardError);
}

std::string KWinSession::log() const { return slurp(directory() + "/kwin.log"); }

}  // namespace quillane::test
