#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/error.h"

namespace quillane::x11 {

// The real desktop: Qt's application and event loop on an X11 display, with the program's
// X11 services installed as the platform.
class LinuxDesktop {
public:
    // Connects to the X11 display that DISPLAY names; fails, before Qt is started, when there
    // is none that works. `argc` and `argv` must outlive the desktop.
    static std::expected<std::unique_ptr<LinuxDesktop>, Error> start(int& argc, char** argv);
    ~LinuxDesktop();

    // Claims the display for this process's menu-bar application; false when another process
    // already runs one there.
    bool claimSoleInstance();
    // Runs `launched` once the event loop runs, then the loop until the application quits.
    int run(std::function<void()> launched);

private:
    struct Services;
    explicit LinuxDesktop(std::unique_ptr<Services> services);
    std::unique_ptr<Services> services_;
};

}  // namespace quillane::x11
