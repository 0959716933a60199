#include "support/wayland_session.h"

#include <filesystem>
#include <stdexcept>

#include "support/images.h"

namespace quillane::test {

namespace fs = std::filesystem;

WaylandSession::WaylandSession() : dir_(temporaryDirectory()) {
    for (const char* folder : {"run", "home", "config", "cache", "data"}) fs::create_directory(dir_ + "/" + folder);
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    bus_ = startBus(dir_ + "/bus", busAddress_);
}

WaylandSession::~WaylandSession() {
    bus_.reset();
    fs::remove_all(dir_);
}

// In the session's folders, as the services it starts (dconf among them) must be, or they keep
// what they are given elsewhere.
std::unique_ptr<BackgroundProcess> WaylandSession::startBus(const std::string& path, std::string& address) const {
    auto bus = std::make_unique<BackgroundProcess>(
        "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--print-address=1", "--address=unix:path=" + path},
        folders());
    const auto line = bus->readLine();
    if (!line) throw std::runtime_error("a bus did not start");
    address = *line;
    return bus;
}

Environment WaylandSession::folders() const {
    return {{"XDG_RUNTIME_DIR", dir_ + "/run"},
            {"HOME", dir_ + "/home"},
            {"XDG_CONFIG_HOME", dir_ + "/config"},
            {"XDG_CACHE_HOME", dir_ + "/cache"},
            {"XDG_DATA_HOME", dir_ + "/data"}};
}

Environment WaylandSession::environment(Environment extra) const {
    extra.insert(extra.begin(), own_.begin(), own_.end());
    const Environment session = folders();
    extra.insert(extra.begin(), session.begin(), session.end());
    extra.insert(extra.begin(), {{"WAYLAND_DISPLAY", socket},
                                 {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                 {"XDG_SESSION_TYPE", "wayland"},
                                 {"DISPLAY", ""}});
    return extra;
}

std::unique_ptr<BackgroundProcess> WaylandSession::start(const std::string& program,
                                                         const std::vector<std::string>& arguments, Environment extra,
                                                         bool withStandardError) const {
    return std::make_unique<BackgroundProcess>(program, arguments, environment(std::move(extra)), withStandardError);
}

ProcessResult WaylandSession::run(const std::string& program, const std::vector<std::string>& arguments,
                                  Environment extra) const {
    return runProcess(program, arguments, environment(std::move(extra)));
}

ProcessResult WaylandSession::call(const std::string& service, const std::string& path, const std::string& method,
                                   const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"call", "--session", "--dest", service, "--object-path", path, "--method", method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run("gdbus", command);
}

}  // namespace quillane::test
