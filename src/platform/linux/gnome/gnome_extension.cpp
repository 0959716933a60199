#include "platform/linux/gnome/gnome_extension.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QVariantMap>

#include <string>

namespace quillane::gnome {

namespace {

// GNOME Shell's states of an extension (ExtensionState in its extensionUtils).
constexpr int enabled = 1;
constexpr int failed = 3;
constexpr int outOfDate = 4;

Error error(ErrorCode code, const std::string& description) { return {errorDomain, int(code), description}; }

const std::string enable = std::string("gnome-extensions enable ") + extensionUuid;

}  // namespace

bool isShellRunning(QDBusConnection bus) {
    const auto registered = bus.isConnected() ? bus.interface()->isServiceRegistered(shellExtension.service)
                                              : QDBusReply<bool>();
    return registered.isValid() && registered.value();
}

std::expected<void, Error> extensionReady(QDBusConnection bus) {
    QDBusMessage ask = QDBusMessage::createMethodCall(shellExtension.service, "/org/gnome/Shell",
                                                      "org.gnome.Shell.Extensions", "GetExtensionInfo");
    ask << QString(extensionUuid);
    const QDBusReply<QVariantMap> info = bus.call(ask);
    if (!info.isValid() || info.value().isEmpty()) {
        return std::unexpected(error(
            ErrorCode::extensionMissing,
            "GNOME Shell has no Quillane extension, which draws the filter on GNOME's Wayland session. Install Quillane "
            "with cmake --install, which puts it in GNOME Shell's folder of extensions (gnome-shell/extensions/" +
                std::string(extensionUuid) +
                "), log out and in again (GNOME on Wayland finds new extensions only at login), then enable it: " +
                enable));
    }
    const int state = info.value().value("state").toInt();
    if (state == failed) {
        return std::unexpected(error(ErrorCode::extensionFailed,
                                     "GNOME Shell couldn't run Quillane's extension: " +
                                         info.value().value("error").toString().toStdString()));
    }
    if (state == outOfDate) {
        return std::unexpected(error(ErrorCode::extensionOutdated,
                                     "Quillane's GNOME Shell extension was made for another version of GNOME Shell. "
                                     "Build and install Quillane where this GNOME Shell is installed."));
    }
    if (state != enabled) {
        return std::unexpected(error(ErrorCode::extensionDisabled,
                                     "Quillane's GNOME Shell extension, which draws the filter on GNOME's Wayland "
                                     "session, is installed but not enabled. Enable it with: " +
                                         enable +
                                         " (after a first install, log out and in again before: GNOME on Wayland "
                                         "finds new extensions only at login)."));
    }
    const QDBusReply<uint> version = bus.call(
        QDBusMessage::createMethodCall(shellExtension.service, shellExtension.path, plugin::bus::interface, "Version"));
    if (!version.isValid() || version.value() != plugin::bus::interfaceVersion) {
        return std::unexpected(error(ErrorCode::extensionOutdated,
                                     "GNOME Shell runs another version of Quillane's extension than this Quillane's. "
                                     "Log out and in again, so that GNOME Shell loads the one installed now."));
    }
    return {};
}

}  // namespace quillane::gnome
