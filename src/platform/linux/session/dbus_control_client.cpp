#include "platform/linux/session/dbus_control_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "platform/linux/session/dbus_control_bus.h"

namespace quillane::session {

namespace {

constexpr int timeoutMilliseconds = 1000;

Error busError(int code, const QString& description) { return Error{"DBus", code, description.toStdString()}; }

}  // namespace

std::expected<std::optional<ControlStatus>, Error> callRunningApplication(int& argc, char** argv,
                                                                         const std::string& method) {
    const QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::unexpected(busError(1, "Can't reach Quillane: there is no session bus (" + bus.lastError().message() + ")."));
    }
    if (!bus.interface()->isServiceRegistered(DBusControlBus::serviceName)) {
        return std::unexpected(busError(notRunningCode, "Quillane is not running."));
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(DBusControlBus::serviceName, DBusControlBus::objectPath,
                                                             DBusControlBus::interfaceName, QString::fromStdString(method));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (error.type() == QDBusError::ServiceUnknown) {
            return std::unexpected(busError(notRunningCode, "Quillane is not running."));
        }
        return std::unexpected(busError(5, "Quillane did not answer: " + error.message()));
    }
    if (method != "Status") return std::nullopt;
    const QVariantList values = reply.arguments();
    if (reply.signature() != "bsb") return std::unexpected(busError(6, "Quillane answered with something else than its state."));
    return ControlStatus{values[0].toBool(), values[1].toString().toStdString(), values[2].toBool()};
}

}  // namespace quillane::session
