#include "platform/linux/desktop.h"

#include <cstdlib>
#include <string_view>

#include "platform/linux/gnome/gnome_extension.h"
#include "platform/linux/gnome/shell_hot_keys.h"
#include "platform/linux/kwin/kglobalaccel_hot_keys.h"
#include "platform/linux/kwin/kwin_effect.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/plugin/plugin_desktop.h"
#include "platform/linux/x11/x11_connection.h"

namespace quillane {

namespace {

bool isSet(const char* name, std::string_view value = {}) {
    const char* set = std::getenv(name);
    return set && *set && (value.empty() || value == set);
}

// GNOME shows tray icons only with the AppIndicator extension, which not every system has.
constexpr const char* gnomeNoTray =
    "GNOME shows no tray icons without the AppIndicator extension (gnome-shell-extension-appindicator): Quillane's "
    "menu is the Privacy Filter toggle in GNOME's Quick Settings.";

// The desktop of a compositor that draws the filter through the plug-in at `plugin`, once the
// plug-in is ready; before Qt connects to the display, which a refusal then spares.
std::expected<std::unique_ptr<Desktop>, Error> startPluginDesktop(int& argc, char** argv,
                                                                  const plugin::PluginAddress& plugin,
                                                                  const plugin::PluginDesktop::HotKeysMaker& hotKeys,
                                                                  std::string noTray = {}) {
    if (auto answer = plugin::PluginDesktop::onSessionBus(plugin.ready); !answer) return std::unexpected(answer.error());
    auto desktop = plugin::PluginDesktop::make(argc, argv, plugin, hotKeys, std::move(noTray));
    if (!desktop) return std::unexpected(desktop.error());
    return std::move(*desktop);
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, Error> startDesktop(int& argc, char** argv) {
    if (!isSet("WAYLAND_DISPLAY") && !isSet("XDG_SESSION_TYPE", "wayland")) return x11::X11Desktop::start(argc, argv);
    // The X server of any other Wayland session (XWayland) would let the capture see only the
    // X11 windows, and the overlays would hide every other one behind a picture without them.
    using plugin::PluginDesktop;
    if (PluginDesktop::onSessionBus(kwin::isRunning)) {
        return startPluginDesktop(argc, argv, kwin::kwinEffect,
                                  [](QDBusConnection bus) { return std::make_shared<kwin::KGlobalAccelHotKeys>(bus); });
    }
    if (PluginDesktop::onSessionBus(gnome::isShellRunning)) {
        return startPluginDesktop(argc, argv, gnome::shellExtension,
                                  [](QDBusConnection bus) { return std::make_shared<gnome::ShellHotKeys>(bus); },
                                  gnomeNoTray);
    }
    return std::unexpected(x11::makeError(
        x11::ErrorCode::waylandSession,
        "Quillane runs on X11 desktops and on the Wayland sessions of KDE Plasma and GNOME, and this is another "
        "Wayland session. Log in to \"Plasma (Wayland)\", to \"GNOME\" or to an X11 session (such as \"Plasma (X11)\" "
        "or \"GNOME on Xorg\") to use it."));
}

}  // namespace quillane
