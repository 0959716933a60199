/*
 * Makes one blocking call to the running application over the session bus and turns the reply into
 * a status, an empty success or an error of the domain "DBus". The connection is checked first,
 * then whether the service's name is owned, and only then does the call go out. Errors in the
 * reply are sorted by type and name, so that a caller can tell "not running" and "not on" from
 * other failures by the code alone.
 */
#include "platform/linux/session/dbus_control_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QDBusError>

#include "control_interface.h"
#include "platform/linux/session/dbus_control_bus.h"

namespace quillane::session {

namespace {

Error busError(int code, const QString& description) { return Error{"DBus", code, description.toStdString()}; }

}  // namespace

std::expected<std::optional<ControlStatus>, Error> callRunningApplication(int& argc, char** argv, const std::string& method,
                                                                         int timeoutMilliseconds) {
    // Lives only as long as this call: Qt allows one application object in a process, so none may
    // exist yet when this function is called.
    const QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::unexpected(busError(1, "Can't reach Quillane: there is no session bus (" + bus.lastError().message() + ")."));
    }
    // Only a switch-on may start the application: the bus starts it for a call to its name.
    if (method != "TurnOnAndWait" && !bus.interface()->isServiceRegistered(DBusControlBus::serviceName)) {
        return std::unexpected(busError(notRunningCode, "Quillane is not running."));
    }
    OrgQuillaneQuillaneInterface quillane(DBusControlBus::serviceName, DBusControlBus::objectPath, bus);
    quillane.setTimeout(timeoutMilliseconds);
    // Any name but the first four is sent as Status. Status has a reply type of its own, so the
    // conversion gives all branches one common type.
    QDBusPendingCall pending = method == "TurnOn"          ? quillane.TurnOn()
                                     : method == "TurnOff"       ? quillane.TurnOff()
                                     : method == "Toggle"        ? quillane.Toggle()
                                     : method == "TurnOnAndWait" ? quillane.TurnOnAndWait()
                                                                 : QDBusPendingCall(quillane.Status());
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        // The application may end between the check above and the call, and TurnOnAndWait skips
        // that check: the bus's own answer then leads to the same code.
        if (error.type() == QDBusError::ServiceUnknown) return std::unexpected(busError(notRunningCode, "Quillane is not running."));
        if (error.name() == DBusControlBus::notOnError) {
            return std::unexpected(busError(notOnCode, "The filter is off: " + error.message()));
        }
        // The seconds are whole ones, rounded down: 2500 milliseconds read as "2 seconds".
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout) {
            return std::unexpected(busError(5, "Quillane did not answer within " + QString::number(timeoutMilliseconds / 1000) +
                                                   " seconds."));
        }
        return std::unexpected(busError(5, "Quillane did not answer: " + error.message()));
    }
    if (method != "Status") return std::nullopt;
    // Checked before the arguments are indexed: "bsb" promises a bool, a string and a bool, so
    // values[0] to values[2] exist.
    if (reply.signature() != "bsb") return std::unexpected(busError(6, "Quillane answered with something else than its state."));
    const QVariantList values = reply.arguments();
    return ControlStatus{values[0].toBool(), values[1].toString().toStdString(), values[2].toBool()};
}

}  // namespace quillane::session
