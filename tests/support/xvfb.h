#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "support/images.h"
#include "support/process.h"

namespace quillane::test {

// An X server of the test's own (Xvfb), with one screen of 24 bits, and the programs the test
// runs on it; everything ends with the session.
class XvfbSession {
public:
    // `options` go to the server as they are (for example "-extension", "Composite" to turn one off).
    XvfbSession(int width, int height, const std::vector<std::string>& options = {});
    ~XvfbSession();

    const std::string& display() const { return display_; }
    pid_t serverPid() const { return server_->pid(); }
    // DISPLAY of this session, with the extra variables.
    Environment environment(Environment extra = {}) const;
    // Runs an X client to its end; fails the test when it does not succeed.
    void run(const std::string& program, const std::vector<std::string>& arguments) const;
    // Starts an X client that runs alongside the test.
    std::unique_ptr<BackgroundProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                             Environment extra = {}, bool withStandardError = false) const;
    // A RandR monitor named `name` over `pixels`; "none" as output for one without a real output.
    void setMonitor(const std::string& name, Rect pixels, const std::string& output) const;
    // What the screen shows in the rectangle, opaque.
    Pixels screenshot(Rect pixels) const;
    // Whether a client owns the selection, as a window manager owns "WM_S0" and a compositor
    // "_NET_WM_CM_S0" once they run.
    bool hasSelectionOwner(const std::string& selection) const;
    // Another client holds the key with the modifiers (X's masks) as a desktop's shortcut does,
    // for as long as the returned handle lives.
    std::shared_ptr<void> holdKey(std::uint32_t keysym, std::uint16_t modifiers) const;
    // How often windows are restacked, moved or resized while `during` runs.
    int configureNotifications(const std::function<void()>& during) const;
    // The server dies at once.
    void kill();

private:
    std::unique_ptr<BackgroundProcess> server_;
    std::string display_;
};

}  // namespace quillane::test
