#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace quillane::test {

// What a headless Wayland compositor of the test's own shares with every other: it is started
// and waited for by scripts/headless-desktop, as scripts/run starts it, in folders of its own (a
// runtime folder, a home, configuration, cache and data) and on a session bus of its own; and
// the programs the test runs in it with its display. Everything ends with the session.
class WaylandSession {
public:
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
    // The desktop `kind` (kwin or gnome) started with the launcher's options, and ready.
    WaylandSession(const std::string& kind, const std::vector<std::string>& options);
    ~WaylandSession();
    pid_t compositorPid() const { return compositorPid_; }

private:
    std::string dir_;
    std::unique_ptr<BackgroundProcess> desktop_;
    Environment environment_;
    std::string busAddress_;
    pid_t compositorPid_ = -1;
};

}  // namespace quillane::test
