#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace quillane::test {

// What a headless Wayland compositor of the test's own shares with every other: folders of its
// own (a runtime folder, a home, configuration, cache and data), a session bus of its own, and
// the programs the test runs in it with its display. Everything ends with the session.
class WaylandSession {
public:
    static constexpr const char* socket = "wayland-quillane";

    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // What a client of this session needs: its Wayland display, buses and folders, and the
    // extra variables.
    Environment environment(Environment extra = {}) const;
    std::unique_ptr<BackgroundProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                             Environment extra = {}, bool withStandardError = false) const;
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      Environment extra = {}) const;
    // A method call on the session's bus; its answer as gdbus writes it.
    ProcessResult call(const std::string& service, const std::string& path, const std::string& method,
                       const std::vector<std::string>& arguments = {}) const;
    const std::string& directory() const { return dir_; }
    const std::string& busAddress() const { return busAddress_; }

protected:
    WaylandSession();
    // After the compositor's own end, in the derived session's.
    ~WaylandSession();
    // A bus daemon listening at `path`, and its address.
    std::unique_ptr<BackgroundProcess> startBus(const std::string& path, std::string& address) const;
    // Set by the compositor's session for every client too.
    Environment own_;

private:
    // The session's own folders.
    Environment folders() const;

    std::string dir_;
    std::string busAddress_;
    std::unique_ptr<BackgroundProcess> bus_;
};

}  // namespace quillane::test
