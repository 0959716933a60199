#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/error.h"

namespace quillane {

// The real desktop the program runs on, with its services installed as the platform while it
// lives: an X11 session (x11::X11Desktop), or the Wayland session of KDE Plasma or GNOME, where
// KWin or GNOME Shell runs the filter (plugin::PluginDesktop).
class Desktop {
public:
    virtual ~Desktop() = default;
    // Claims the session for this process's menu-bar application; false when another process
    // already runs one there.
    virtual bool claimSoleInstance() = 0;
    // Runs `launched` once the event loop runs, then the loop until the application quits.
    virtual int run(std::function<void()> launched) = 0;
};

// The desktop of the session the program was started in; fails, before Qt is started, with
// what is supported when the session is not one of them, or why it can't be used.
// `argc` and `argv` must outlive the desktop.
std::expected<std::unique_ptr<Desktop>, Error> startDesktop(int& argc, char** argv);

}  // namespace quillane
