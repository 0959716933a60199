#include "support/wayland_session.h"

#include <filesystem>
#include <stdexcept>

#include "support/images.h"

namespace quillane::test {

namespace fs = std::filesystem;

WaylandSession::WaylandSession(const std::string& kind, const std::vector<std::string>& options)
    : dir_(temporaryDirectory()) {
    std::vector<std::string> arguments{QUILLANE_HEADLESS_DESKTOP, kind, dir_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    desktop_ = std::make_unique<BackgroundProcess>("bash", arguments, Environment{}, true);
    // The launcher says nothing until the desktop is ready, which takes minutes under emulation;
    // what it says on failure is the compositor's log.
    std::string said;
    for (auto line = desktop_->readLine(std::chrono::minutes(6)); line; line = desktop_->readLine(std::chrono::minutes(6))) {
        if (*line == "ready") return;
        if (line->starts_with("env ")) {
            const auto equals = line->find('=');
            environment_.emplace_back(line->substr(4, equals - 4), line->substr(equals + 1));
            if (environment_.back().first == "DBUS_SESSION_BUS_ADDRESS") busAddress_ = environment_.back().second;
        } else if (line->starts_with("pid ")) {
            compositorPid_ = std::stoi(line->substr(4));
        } else {
            said += *line + "\n";
        }
    }
    desktop_.reset();
    fs::remove_all(dir_);
    throw std::runtime_error("the " + kind + " desktop did not start: " + said);
}

WaylandSession::~WaylandSession() {
    desktop_.reset();
    fs::remove_all(dir_);
}

Environment WaylandSession::environment(Environment extra) const {
    extra.insert(extra.begin(), environment_.begin(), environment_.end());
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
