// Messages to the application's object on the session bus: any interface, member and
// arguments of the types the bus carries.
#include <fuzzer/FuzzedDataProvider.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "platform/linux/session/dbus_control_bus.h"

namespace {

using quillane::session::DBusControlBus;

QString text(FuzzedDataProvider& input) {
    const std::string bytes = input.ConsumeRandomLengthString(64);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QVariant argument(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 8)) {
        case 0: return input.ConsumeBool();
        case 1: return input.ConsumeIntegral<int>();
        case 2: return input.ConsumeIntegral<qulonglong>();
        case 3: return input.ConsumeFloatingPoint<double>();
        case 4: return text(input);
        case 5: return QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
        case 6: return QStringList{text(input), text(input)};
        case 7: return QString(DBusControlBus::interfaceName);
        default: return QVariant::fromValue(QDBusVariant(argument(input)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const QString members[] = {"TurnOn", "TurnOff", "Toggle", "Status", "TurnOnAndWait", "Get", "GetAll", "Set", "Quit"};
    static const QString interfaces[] = {DBusControlBus::interfaceName, "", "org.freedesktop.DBus.Properties"};
    const QString interface = input.ConsumeBool() ? interfaces[input.ConsumeIntegralInRange(0, 2)] : text(input);
    const QString member = input.ConsumeBool() ? members[input.ConsumeIntegralInRange(0, 8)] : text(input);
    QDBusMessage call = QDBusMessage::createMethodCall(DBusControlBus::serviceName, DBusControlBus::objectPath, interface, member);
    QVariantList arguments;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) arguments.push_back(argument(input));
    call.setArguments(arguments);
    int calls = 0, later = 0;
    const quillane::ControlValues state{{"on", true}, {"glasses", std::string("red")}, {"strongerPrivacy", false},
                                        {"textLevel", 0.13}, {"excludedDisplays", std::vector<std::string>{}}};
    const quillane::ControlHandlers handlers{
        [&] { ++calls; },
        [&] { ++calls; },
        [&] { ++calls; },
        [&](std::function<void(std::optional<quillane::Error>)> done) {
            ++calls;
            done(std::nullopt);
        },
        [&] { return state; },
        [&](const std::string& name, const quillane::ControlValue&) -> std::expected<void, quillane::Error> {
            ++calls;
            // Only a value of the state is set.
            if (!state.contains(name)) __builtin_trap();
            return {};
        },
        [&] { ++calls; }};
    const QDBusMessage reply = DBusControlBus::answer(call, handlers, [&](const QDBusMessage& answer) {
        if (answer.type() != QDBusMessage::ReplyMessage) __builtin_trap();
        ++later;
    });
    // A handler runs only for a call the interface has, and then the answer is a reply, now or
    // later.
    if (calls > 1 || (calls == 1) != (reply.type() == QDBusMessage::ReplyMessage || later == 1)) __builtin_trap();
    return 0;
}
