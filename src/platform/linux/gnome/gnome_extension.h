#pragma once

#include <QDBusConnection>

#include <expected>

#include "platform/error.h"
#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::gnome {

// Quillane's GNOME Shell extension (plugins/gnome): it answers the plug-in calls on GNOME Shell's
// own bus name, and takes each output's dot pattern with its filter.
inline constexpr const char* extensionUuid = "quillane@quillane.local";

// The errors of the program's GNOME Shell services.
inline constexpr const char* errorDomain = "GNOME Shell";
enum class ErrorCode {
    extensionMissing = 1,
    extensionDisabled = 2,
    extensionFailed = 3,
    extensionOutdated = 4,
};

// Whether GNOME Shell answers on the session bus: then it is the compositor of a Wayland session.
bool isShellRunning(QDBusConnection bus);
// GNOME Shell runs the extension of this build, or the error says why not and what to do.
std::expected<void, Error> extensionReady(QDBusConnection bus);

inline constexpr plugin::PluginAddress shellExtension{"org.gnome.Shell", "/org/gnome/Shell/Extensions/Quillane",
                                                     "GNOME Shell", extensionReady};

}  // namespace quillane::gnome
