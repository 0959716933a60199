#include "platform/linux/session/dbus_control_bus.h"

#include <gtest/gtest.h>

#include <QDBusError>

namespace quillane {
namespace {

using session::DBusControlBus;

// What each message gets back, and which handler it ran.
TEST(DBusControlBus, AnswersItsFourMethodsAndRefusesEverythingElse) {
    std::string ran;
    const ControlHandlers handlers{[&] { ran += "on "; }, [&] { ran += "off "; }, [&] { ran += "toggle "; },
                                   [&] {
                                       ran += "status ";
                                       return ControlStatus{true, "blue", true};
                                   }};
    struct Case {
        QString interface;
        QString member;
        QVariantList arguments;
        QString error;  // empty: a plain reply
        std::string ran;
    };
    const Case cases[] = {
        {DBusControlBus::interfaceName, "TurnOn", {}, "", "on "},
        {DBusControlBus::interfaceName, "TurnOff", {}, "", "off "},
        {DBusControlBus::interfaceName, "Toggle", {}, "", "toggle "},
        {"", "Toggle", {}, "", "toggle "},
        {DBusControlBus::interfaceName, "Status", {}, "", "status "},
        {DBusControlBus::interfaceName, "TurnOn", {true}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {DBusControlBus::interfaceName, "Status", {QString("x"), 1}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {DBusControlBus::interfaceName, "Quit", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {DBusControlBus::interfaceName, "turnon", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {DBusControlBus::interfaceName, "", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {"org.freedesktop.DBus.Properties", "TurnOn", {}, "org.freedesktop.DBus.Error.UnknownInterface", ""},
    };
    for (const Case& c : cases) {
        ran.clear();
        QDBusMessage call = QDBusMessage::createMethodCall(DBusControlBus::serviceName, DBusControlBus::objectPath,
                                                           c.interface, c.member);
        call.setArguments(c.arguments);
        const QDBusMessage reply = DBusControlBus::answer(call, handlers);
        const std::string name = (c.interface + "." + c.member).toStdString();
        EXPECT_EQ(ran, c.ran) << name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name;
        } else {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << name;
            EXPECT_EQ(reply.errorName(), c.error) << name;
        }
    }
    QDBusMessage status = QDBusMessage::createMethodCall(DBusControlBus::serviceName, DBusControlBus::objectPath,
                                                         DBusControlBus::interfaceName, "Status");
    EXPECT_EQ(DBusControlBus::answer(status, handlers).arguments(), (QVariantList{true, QString("blue"), true}));
    const QDBusMessage signal = QDBusMessage::createSignal(DBusControlBus::objectPath, DBusControlBus::interfaceName, "TurnOn");
    EXPECT_EQ(DBusControlBus::answer(signal, handlers).type(), QDBusMessage::InvalidMessage);
}

}  // namespace
}  // namespace quillane
