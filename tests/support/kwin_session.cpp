#include "support/kwin_session.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/eventually.h"

namespace quillane::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* socket = "wayland-quillane";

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

KWinSession::KWinSession(int width, int height, int outputs, double scale, bool withEffect) : dir_(temporaryDirectory()) {
    for (const char* folder : {"run", "home", "config", "cache", "data"}) fs::create_directory(dir_ + "/" + folder);
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    bus_ = std::make_unique<BackgroundProcess>(
        "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--print-address=1",
                                                "--address=unix:path=" + dir_ + "/bus"});
    const auto address = bus_->readLine();
    if (!address) throw std::runtime_error("the session bus did not start");
    busAddress_ = *address;
    std::ostringstream scaleText;
    scaleText << scale;
    kwin_ = std::make_unique<BackgroundProcess>(
        "sh",
        std::vector<std::string>{"-c", "exec \"$0\" \"$@\" > \"" + dir_ + "/kwin.log\" 2>&1", kwinBinary(), "--virtual",
                                 "--width", std::to_string(width), "--height", std::to_string(height), "--output-count",
                                 std::to_string(outputs), "--scale", scaleText.str(), "--socket", socket},
        environment({{"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"},
                     {"QT_PLUGIN_PATH", withEffect ? QUILLANE_KWIN_PLUGINS : dir_}}));
    const bool ready = eventually([&] {
        return fs::exists(dir_ + "/run/" + socket) &&
               call("org.kde.KWin", "/KWin", "org.freedesktop.DBus.Peer.Ping").status == 0;
    });
    if (!ready) throw std::runtime_error("KWin did not start: " + log());
}

KWinSession::~KWinSession() {
    kwin_.reset();
    bus_.reset();
    fs::remove_all(dir_);
}

Environment KWinSession::environment(Environment extra) const {
    extra.insert(extra.begin(), {{"WAYLAND_DISPLAY", socket},
                                 {"XDG_RUNTIME_DIR", dir_ + "/run"},
                                 {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                 {"HOME", dir_ + "/home"},
                                 {"XDG_CONFIG_HOME", dir_ + "/config"},
                                 {"XDG_CACHE_HOME", dir_ + "/cache"},
                                 {"XDG_DATA_HOME", dir_ + "/data"},
                                 {"XDG_SESSION_TYPE", "wayland"},
                                 {"DISPLAY", ""}});
    return extra;
}

std::unique_ptr<BackgroundProcess> KWinSession::start(const std::string& program,
                                                      const std::vector<std::string>& arguments, Environment extra,
                                                      bool withStandardError) const {
    return std::make_unique<BackgroundProcess>(program, arguments, environment(std::move(extra)), withStandardError);
}

ProcessResult KWinSession::run(const std::string& program, const std::vector<std::string>& arguments,
                               Environment extra) const {
    return runProcess(program, arguments, environment(std::move(extra)));
}

ProcessResult KWinSession::call(const std::string& service, const std::string& path, const std::string& method,
                                const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"call", "--session", "--dest", service, "--object-path", path, "--method", method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run("gdbus", command);
}

Pixels KWinSession::screenshot(const std::string& output) const {
    const std::string path = dir_ + "/screenshot.png";
    const auto taken = run(QUILLANE_SCREENSHOT, {path, "--kwin=" + output});
    if (taken.status != 0) throw std::runtime_error("no screenshot: " + taken.standardError);
    return loadImage(path);
}

std::string KWinSession::log() const { return slurp(dir_ + "/kwin.log"); }

}  // namespace quillane::test
