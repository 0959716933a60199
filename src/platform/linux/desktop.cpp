#include "platform/linux/desktop.h"

#include <cstdlib>
#include <string_view>

#include "platform/linux/kwin/kwin_desktop.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11_connection.h"

namespace quillane {

namespace {

bool isSet(const char* name, std::string_view value = {}) {
    const char* set = std::getenv(name);
    return set && *set && (value.empty() || value == set);
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, Error> startDesktop(int& argc, char** argv) {
    if (!isSet("WAYLAND_DISPLAY") && !isSet("XDG_SESSION_TYPE", "wayland")) return x11::LinuxDesktop::start(argc, argv);
    // The X server of any other Wayland session (XWayland) would let the capture see only the
    // X11 windows, and the overlays would hide every other one behind a picture without them.
    if (!kwin::KWinDesktop::isRunning()) {
        return std::unexpected(x11::makeError(
            x11::ErrorCode::waylandSession,
            "Quillane runs on X11 desktops and on KDE Plasma's Wayland session, and this is another Wayland "
            "session. Log in to \"Plasma (Wayland)\" or to an X11 session (such as \"Plasma (X11)\" or \"GNOME on "
            "Xorg\") to use it."));
    }
    return kwin::KWinDesktop::start(argc, argv);
}

}  // namespace quillane
