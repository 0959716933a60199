#pragma once

#include <QDBusConnection>

#include <expected>

#include "platform/error.h"
#include "platform/linux/kwin/effect_bus.h"
#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::kwin {

// The errors of the program's KWin services.
enum class ErrorCode {
    effectMissing = 1,
    effectOutdated = 2,
};

// Whether KWin answers on the session bus: then it is the compositor of a Wayland session.
bool isRunning(QDBusConnection bus);
// Loads Quillane's effect into KWin: KWin runs the effect of this build, or the error says why
// not and how to install it.
std::expected<void, Error> effectReady(QDBusConnection bus);

inline constexpr plugin::PluginAddress kwinEffect{bus::service, bus::path, "KWin", effectReady};

}  // namespace quillane::kwin
