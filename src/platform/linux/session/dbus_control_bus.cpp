#include "platform/linux/session/dbus_control_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusVirtualObject>

namespace quillane::session {

namespace {

constexpr const char* introspection = R"(  <interface name="org.quillane.Quillane">
    <method name="TurnOn"/>
    <method name="TurnOff"/>
    <method name="Toggle"/>
    <method name="Status">
      <arg name="on" type="b" direction="out"/>
      <arg name="glasses" type="s" direction="out"/>
      <arg name="strongerPrivacy" type="b" direction="out"/>
    </method>
    <signal name="StateChanged">
      <arg name="on" type="b"/>
      <arg name="glasses" type="s"/>
      <arg name="strongerPrivacy" type="b"/>
    </signal>
  </interface>
)";

QVariantList argumentsOf(const ControlStatus& status) {
    return {status.on, QString::fromStdString(status.glasses), status.strongerPrivacy};
}

Error busError(int code, const QString& description) { return Error{"DBus", code, description.toStdString()}; }

}  // namespace

// The object on the bus; Qt hands it each message as it comes, on the thread it lives on.
class DBusControlBus::Object : public QDBusVirtualObject {
public:
    explicit Object(ControlHandlers handlers) : handlers_(std::move(handlers)) {}

    QString introspect(const QString&) const override { return introspection; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QDBusMessage reply = answer(message, handlers_);
        if (reply.type() != QDBusMessage::InvalidMessage) connection.send(reply);
        return true;
    }

private:
    ControlHandlers handlers_;
};

DBusControlBus::DBusControlBus() = default;

DBusControlBus::~DBusControlBus() {
    if (!object_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
}

QDBusMessage DBusControlBus::answer(const QDBusMessage& call, const ControlHandlers& handlers) {
    if (call.type() != QDBusMessage::MethodCallMessage) return {};
    const QString member = call.member();
    if (!call.interface().isEmpty() && call.interface() != interfaceName) {
        return call.createErrorReply(QDBusError::UnknownInterface, "No interface " + call.interface() + " here.");
    }
    const std::function<void()>* action = member == "TurnOn"    ? &handlers.turnOn
                                          : member == "TurnOff" ? &handlers.turnOff
                                          : member == "Toggle"  ? &handlers.toggle
                                                                : nullptr;
    if (!action && member != "Status") {
        return call.createErrorReply(QDBusError::UnknownMethod, "No method " + member + " here.");
    }
    if (!call.arguments().isEmpty()) {
        return call.createErrorReply(QDBusError::InvalidArgs, member + " takes no arguments.");
    }
    if (action) {
        (*action)();
        return call.createReply();
    }
    return call.createReply(argumentsOf(handlers.status()));
}

std::expected<void, Error> DBusControlBus::publish(ControlHandlers handlers) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(busError(1, "There is no session bus: " + bus.lastError().message()));
    auto object = std::make_unique<Object>(std::move(handlers));
    if (!bus.registerVirtualObject(objectPath, object.get())) {
        return std::unexpected(busError(2, QString("Couldn't put the object ") + objectPath + " on the session bus."));
    }
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        return std::unexpected(busError(3, QString("Another program holds the name ") + serviceName + " on the session bus."));
    }
    object_ = std::move(object);
    return {};
}

void DBusControlBus::stateChanged(const ControlStatus& status) {
    if (!object_) return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, "StateChanged");
    signal.setArguments(argumentsOf(status));
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace quillane::session
