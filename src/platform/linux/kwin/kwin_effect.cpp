#include "platform/linux/kwin/kwin_effect.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <string>

namespace quillane::kwin {

namespace {

Error error(ErrorCode code, const std::string& description) { return {kwinEffect.compositor, int(code), description}; }

QDBusMessage effects(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(bus::service, "/Effects", "org.kde.kwin.Effects", method);
    call << QString(bus::effectName);
    return call;
}

}  // namespace

bool isRunning(QDBusConnection bus) {
    const auto registered = bus.isConnected() ? bus.interface()->isServiceRegistered(bus::service) : QDBusReply<bool>();
    return registered.isValid() && registered.value();
}

std::expected<void, Error> effectReady(QDBusConnection bus) {
    const QDBusReply<bool> loaded = bus.call(effects("isEffectLoaded"));
    const bool ready = loaded.isValid() && loaded.value();
    if (!ready) {
        const QDBusReply<bool> load = bus.call(effects("loadEffect"));
        if (!load.isValid() || !load.value()) {
            return std::unexpected(error(
                ErrorCode::effectMissing,
                "KWin couldn't load Quillane's effect, which draws the filter on Plasma's Wayland session. Build "
                "Quillane where KWin's development files are installed (kwin-dev) and install it with cmake "
                "--install, which puts quillane.so in KWin's folder of effects (qt5/plugins/kwin/effects/plugins on "
                "Plasma 5, qt6/plugins/kwin/effects/plugins on Plasma 6); KWin must composite with OpenGL. Then start "
                "Quillane again."));
        }
    }
    const QDBusReply<uint> version = bus.call(
        QDBusMessage::createMethodCall(bus::service, bus::path, plugin::bus::interface, "Version"));
    if (!version.isValid() || version.value() != plugin::bus::interfaceVersion) {
        return std::unexpected(error(ErrorCode::effectOutdated,
                                     "KWin runs another version of Quillane's effect than this Quillane's. Log "
                                     "out and in again, so that KWin loads the one installed now."));
    }
    return {};
}

}  // namespace quillane::kwin
