#include "platform/linux/session/dbus_control_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QRegularExpression>

#include <string_view>

namespace quillane::control {
extern const std::string_view interface;
}

Q_DECLARE_METATYPE(quillane::ControlDisplay)

namespace quillane {

QDBusArgument& operator<<(QDBusArgument& out, const ControlDisplay& display) {
    out.beginStructure();
    out << QString::fromStdString(display.name) << QString::fromStdString(display.title) << display.covered;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ControlDisplay& display) {
    QString name, title;
    in.beginStructure();
    in >> name >> title >> display.covered;
    in.endStructure();
    display.name = name.toStdString();
    display.title = title.toStdString();
    return in;
}

}  // namespace quillane

namespace quillane::session {

namespace {

constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

QString description() { return QString::fromUtf8(control::interface.data(), qsizetype(control::interface.size())); }

// The bus's name of a state's value, and back: "textLevel" is TextLevel.
QString propertyName(const std::string& name) { return QString::fromStdString(name).replace(0, 1, QChar(name[0]).toUpper()); }
std::string stateName(const QString& property) {
    return property.isEmpty() ? std::string() : QString(property).replace(0, 1, property[0].toLower()).toStdString();
}

QVariant variantOf(const ControlValue& value) {
    return std::visit(
        [](const auto& held) -> QVariant {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(held);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QStringList list;
                for (const auto& text : held) list.push_back(QString::fromStdString(text));
                return list;
            } else if constexpr (std::is_same_v<T, std::vector<ControlDisplay>>) {
                return QVariant::fromValue(QList<ControlDisplay>(held.begin(), held.end()));
            } else {
                return held;
            }
        },
        value);
}

// A value that came over the bus, by its own type; any whole number is a number too. None for
// a type no property has.
std::optional<ControlValue> valueOf(const QVariant& variant) {
    const QVariant value = variant.metaType() == QMetaType::fromType<QDBusVariant>() ? variant.value<QDBusVariant>().variant() : variant;
    switch (value.metaType().id()) {
        case QMetaType::Bool: return ControlValue(value.toBool());
        case QMetaType::Double:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: return ControlValue(value.toDouble());
        case QMetaType::QString: return ControlValue(value.toString().toStdString());
        case QMetaType::QStringList: {
            std::vector<std::string> list;
            for (const QString& text : value.toStringList()) list.push_back(text.toStdString());
            return ControlValue(list);
        }
        default: return std::nullopt;
    }
}

QVariantMap propertiesOf(const ControlValues& state) {
    QVariantMap properties{{"Version", DBusControlBus::version()}};
    for (const auto& [name, value] : state) properties.insert(propertyName(name), variantOf(value));
    return properties;
}

QVariantList argumentsOf(const ControlStatus& status) {
    return {status.on, QString::fromStdString(status.glasses), status.strongerPrivacy};
}

Error busError(int code, const QString& text) { return Error{"DBus", code, text.toStdString()}; }

QDBusMessage refusal(const QDBusMessage& call, const Error& error) {
    const auto type = error.code == ControlError::readOnly      ? QDBusError::PropertyReadOnly
                      : error.code == ControlError::invalidValue ? QDBusError::InvalidArgs
                                                                 : QDBusError::Failed;
    return call.createErrorReply(type, QString::fromStdString(error.localizedDescription));
}

QDBusMessage answerProperties(const QDBusMessage& call, const ControlHandlers& handlers) {
    const QString member = call.member();
    const QVariantList arguments = call.arguments();
    const auto isText = [&](int at) { return arguments[at].metaType() == QMetaType::fromType<QString>(); };
    const qsizetype count = arguments.size();
    const bool fits = (member == "Get" && count == 2 && isText(0) && isText(1)) || (member == "GetAll" && count == 1 && isText(0)) ||
                      (member == "Set" && count == 3 && isText(0) && isText(1) &&
                       arguments[2].metaType() == QMetaType::fromType<QDBusVariant>());
    if (member != "Get" && member != "GetAll" && member != "Set") {
        return call.createErrorReply(QDBusError::UnknownMethod, "No method " + member + " here.");
    }
    if (!fits) return call.createErrorReply(QDBusError::InvalidArgs, member + " takes other arguments.");
    if (arguments[0].toString() != DBusControlBus::interfaceName) {
        return call.createErrorReply(QDBusError::UnknownInterface, "No interface " + arguments[0].toString() + " here.");
    }
    const QVariantMap properties = propertiesOf(handlers.state());
    if (member == "GetAll") return call.createReply(QVariant::fromValue(properties));
    const QString property = arguments[1].toString();
    if (!properties.contains(property)) return call.createErrorReply(QDBusError::UnknownProperty, "No property " + property + " here.");
    if (member == "Get") return call.createReply(QVariant::fromValue(QDBusVariant(properties.value(property))));
    if (property == "Version") return call.createErrorReply(QDBusError::PropertyReadOnly, "Version can't be set");
    const auto value = valueOf(arguments[2]);
    if (!value) return call.createErrorReply(QDBusError::InvalidArgs, property + " takes no value of this type.");
    const auto set = handlers.set(stateName(property), *value);
    return set ? call.createReply() : refusal(call, set.error());
}

}  // namespace

// The object on the bus; Qt hands it each message as it comes, on the thread it lives on.
class DBusControlBus::Object : public QDBusVirtualObject {
public:
    explicit Object(ControlHandlers handlers) : handlers_(std::move(handlers)) {}

    QString introspect(const QString&) const override { return introspection(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QDBusMessage reply = answer(message, handlers_, [connection](const QDBusMessage& later) { connection.send(later); });
        if (reply.type() != QDBusMessage::InvalidMessage) connection.send(reply);
        return true;
    }

private:
    ControlHandlers handlers_;
};

DBusControlBus::DBusControlBus() {
    qDBusRegisterMetaType<ControlDisplay>();
    qDBusRegisterMetaType<QList<ControlDisplay>>();
}

// The name goes with the connection; the object is taken off it here, as no message may reach
// it once gone. No call to the bus: the process may be ending, the bus's own objects gone first
// (as when the X server went and Qt ended the process).
DBusControlBus::~DBusControlBus() {
    if (object_) QDBusConnection::sessionBus().unregisterObject(objectPath);
}

unsigned DBusControlBus::version() {
    static const unsigned number =
        QRegularExpression(R"re(<annotation name="org.quillane.Version" value="(\d+)"/>)re").match(description()).captured(1).toUInt();
    return number;
}

QString DBusControlBus::introspection() {
    const QString text = description();
    const qsizetype begin = text.indexOf("<interface");
    const QString end = "</interface>";
    return "  " + text.mid(begin, text.indexOf(end) + end.size() - begin) + "\n" +
           "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
           "    <method name=\"Get\"><arg name=\"interface\" type=\"s\" direction=\"in\"/><arg name=\"name\" type=\"s\" "
           "direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
           "    <method name=\"GetAll\"><arg name=\"interface\" type=\"s\" direction=\"in\"/><arg name=\"values\" "
           "type=\"a{sv}\" direction=\"out\"/></method>\n"
           "    <method name=\"Set\"><arg name=\"interface\" type=\"s\" direction=\"in\"/><arg name=\"name\" type=\"s\" "
           "direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
           "    <signal name=\"PropertiesChanged\"><arg name=\"interface\" type=\"s\"/><arg name=\"changed\" "
           "type=\"a{sv}\"/><arg name=\"invalidated\" type=\"as\"/></signal>\n"
           "  </interface>\n";
}

QDBusMessage DBusControlBus::answer(const QDBusMessage& call, const ControlHandlers& handlers,
                                    const std::function<void(const QDBusMessage&)>& later) {
    if (call.type() != QDBusMessage::MethodCallMessage) return {};
    if (call.interface() == propertiesInterface) return answerProperties(call, handlers);
    const QString member = call.member();
    if (!call.interface().isEmpty() && call.interface() != interfaceName) {
        return call.createErrorReply(QDBusError::UnknownInterface, "No interface " + call.interface() + " here.");
    }
    const std::function<void()>* action = member == "TurnOn"    ? &handlers.turnOn
                                          : member == "TurnOff" ? &handlers.turnOff
                                          : member == "Toggle"  ? &handlers.toggle
                                          : member == "Quit"    ? &handlers.quit
                                                                : nullptr;
    if (!action && member != "Status" && member != "TurnOnAndWait") {
        return call.createErrorReply(QDBusError::UnknownMethod, "No method " + member + " here.");
    }
    if (!call.arguments().isEmpty()) {
        return call.createErrorReply(QDBusError::InvalidArgs, member + " takes no arguments.");
    }
    if (action) {
        (*action)();
        return call.createReply();
    }
    if (member == "TurnOnAndWait") {
        handlers.turnOnAndWait([call, later](std::optional<Error> failure) {
            later(failure ? call.createErrorReply(notOnError, QString::fromStdString(failure->localizedDescription))
                          : call.createReply());
        });
        return {};
    }
    return call.createReply(argumentsOf(statusOf(handlers.state())));
}

std::expected<void, Error> DBusControlBus::publish(ControlHandlers handlers) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(busError(1, "There is no session bus: " + bus.lastError().message()));
    told_ = handlers.state();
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

void DBusControlBus::stateChanged(const ControlValues& state) {
    if (!object_) return;
    QVariantMap changed;
    for (const auto& [name, value] : state) {
        const auto before = told_.find(name);
        if (before == told_.end() || before->second != value) changed.insert(propertyName(name), variantOf(value));
    }
    const bool statusChanged = statusOf(state) != statusOf(told_);
    told_ = state;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, propertiesInterface, "PropertiesChanged");
        signal.setArguments({QString(interfaceName), QVariant::fromValue(changed), QStringList()});
        bus.send(signal);
    }
    if (statusChanged) {
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, "StateChanged");
        signal.setArguments(argumentsOf(statusOf(state)));
        bus.send(signal);
    }
}

}  // namespace quillane::session
