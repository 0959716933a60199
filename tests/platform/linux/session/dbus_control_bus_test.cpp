/*
 * Builds D-Bus messages by hand, passes them to DBusControlBus::answer and checks both the message
 * that comes back and the handlers that ran; no test here opens a bus connection. Recorded
 * supplies the handlers and keeps what they did, so a test reads the reply on one side and the
 * recorded calls and state on the other. An answer comes either as the return value or, for
 * TurnOnAndWait, later through the callback given as the last argument. The last test only reads
 * the introspection text.
 */
#include "platform/linux/session/dbus_control_bus.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusVariant>
#include <QRegularExpression>

namespace quillane {
namespace {

using session::DBusControlBus;

// Handlers that record what ran, over a small state.
struct Recorded {
    // Each handler that acts appends a word and a space, so order and repeats show. The one that
    // returns the state adds nothing, which is why Status, Get and GetAll expect an empty string.
    std::string ran;
    // The outer optional tells whether the wait handler ran at all; the inner one is the outcome,
    // where no Error means success.
    std::optional<std::function<void(std::optional<Error>)>> waiting;
    // Keys start in lower case here, while the bus names start with a capital: setting TextLevel
    // arrives as textLevel.
    ControlValues state{{"on", true},
                        {"glasses", std::string("blue")},
                        {"strongerPrivacy", true},
                        {"textLevel", 0.5},
                        {"excludedDisplays", std::vector<std::string>{"left"}},
                        {"displays", std::vector<ControlDisplay>{{"left", "left (320×240)", false}}}};
    // The handlers capture this, so the Recorded must stay in place for as long as they may be
    // called. They are matched to ControlHandlers by position alone.
    ControlHandlers handlers() {
        return {[this] { ran += "on "; },
                [this] { ran += "off "; },
                [this] { ran += "toggle "; },
                [this](std::function<void(std::optional<Error>)> done) {
                    // Keeps the callback without calling it, so that the test decides when the
                    // outcome arrives.
                    ran += "wait ";
                    waiting = std::move(done);
                },
                [this] { return state; },
                [this](const std::string& name, const ControlValue& value) -> std::expected<void, Error> {
                    // Recorded before any refusal, so a set that the handler turned down can be
                    // told from one that never reached it.
                    ran += "set " + name + " ";
                    if (name == "on") return std::unexpected(Error{"Quillane", ControlError::readOnly, "on can't be set"});
                    if (value == ControlValue(0.9)) return std::unexpected(Error{"Quillane", ControlError::invalidValue, "too much"});
                    state[name] = value;
                    return {};
                },
                [this] { ran += "quit "; }};
    }
};

QDBusMessage callOf(const QString& interface, const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(DBusControlBus::serviceName, DBusControlBus::objectPath, interface, member);
    call.setArguments(arguments);
    return call;
}

const QString properties = "org.freedesktop.DBus.Properties";
const QString quillane = DBusControlBus::interfaceName;

QVariant boxed(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

// What each message gets back, and which handler it ran.
TEST(DBusControlBus, AnswersItsMethodsAndPropertiesAndRefusesEverythingElse) {
    struct Case {
        QString interface;
        QString member;
        QVariantList arguments;
        QString error;  // empty: a plain reply
        // Compared in full, so an empty string also demands that no acting handler ran.
        std::string ran;
    };
    // The same error can come from two places. Setting On to false is refused by the handler, so
    // "set on " is recorded, while Version is refused with nothing recorded. Likewise 0.9 reaches
    // the handler, but a byte array for TextLevel does not.
    const Case cases[] = {
        {quillane, "TurnOn", {}, "", "on "},
        {quillane, "TurnOff", {}, "", "off "},
        {quillane, "Toggle", {}, "", "toggle "},
        {"", "Toggle", {}, "", "toggle "},
        {quillane, "Status", {}, "", ""},
        {quillane, "TurnOn", {true}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {quillane, "TurnOnAndWait", {true}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {quillane, "Status", {QString("x"), 1}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {quillane, "Quit", {}, "", "quit "},
        {quillane, "Quit", {true}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {quillane, "Exit", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {quillane, "turnon", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {quillane, "", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {"org.example.Other", "TurnOn", {}, "org.freedesktop.DBus.Error.UnknownInterface", ""},
        {properties, "TurnOn", {}, "org.freedesktop.DBus.Error.UnknownMethod", ""},
        {properties, "Get", {quillane, "TextLevel"}, "", ""},
        {properties, "Get", {quillane, "textLevel"}, "org.freedesktop.DBus.Error.UnknownProperty", ""},
        {properties, "Get", {QString("org.example.Other"), "TextLevel"}, "org.freedesktop.DBus.Error.UnknownInterface", ""},
        {properties, "Get", {quillane}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {properties, "GetAll", {quillane}, "", ""},
        {properties, "Set", {quillane, "TextLevel", boxed(0.7)}, "", "set textLevel "},
        {properties, "Set", {quillane, "TextLevel", boxed(1)}, "", "set textLevel "},
        {properties, "Set", {quillane, "TextLevel", boxed(0.9)}, "org.freedesktop.DBus.Error.InvalidArgs", "set textLevel "},
        {properties, "Set", {quillane, "ExcludedDisplays", boxed(QStringList{"a", "b"})}, "", "set excludedDisplays "},
        {properties, "Set", {quillane, "TextLevel", boxed(QByteArray("x"))}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
        {properties, "Set", {quillane, "On", boxed(false)}, "org.freedesktop.DBus.Error.PropertyReadOnly", "set on "},
        {properties, "Set", {quillane, "Version", boxed(3u)}, "org.freedesktop.DBus.Error.PropertyReadOnly", ""},
        {properties, "Set", {quillane, "Nothing", boxed(true)}, "org.freedesktop.DBus.Error.UnknownProperty", ""},
        {properties, "Set", {quillane, "TextLevel", 0.7}, "org.freedesktop.DBus.Error.InvalidArgs", ""},
    };
    for (const Case& c : cases) {
        // A fresh one for each case, so neither the record nor a changed state carries over to the
        // next.
        Recorded recorded;
        const QDBusMessage reply = DBusControlBus::answer(callOf(c.interface, c.member, c.arguments), recorded.handlers(),
                                                          [](const QDBusMessage&) { FAIL() << "answered later"; });
        const std::string name = (c.interface + "." + c.member).toStdString();
        EXPECT_EQ(recorded.ran, c.ran) << name;
        EXPECT_EQ(reply.type(), c.error.isEmpty() ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage) << name;
        EXPECT_EQ(reply.errorName().toStdString(), c.error.toStdString()) << name;
    }
    // Shared by all the calls below, so their order matters: TextLevel must be read as 0.5 before
    // the Set changes it to 1.
    Recorded recorded;
    const auto ask = [&](const QDBusMessage& call) { return DBusControlBus::answer(call, recorded.handlers(), {}); };
    EXPECT_EQ(ask(callOf(quillane, "Status")).arguments(), (QVariantList{true, QString("blue"), true}));
    // The value comes back inside a variant too and has to be unwrapped before comparing.
    const QVariant level = ask(callOf(properties, "Get", {quillane, "TextLevel"})).arguments().front();
    EXPECT_EQ(level.value<QDBusVariant>().variant(), QVariant(0.5));
    EXPECT_EQ(ask(callOf(properties, "Set", {quillane, "TextLevel", boxed(1)})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(recorded.state.at("textLevel"), ControlValue(1.0)) << "a whole number is a number";
    const auto all = qdbus_cast<QVariantMap>(ask(callOf(properties, "GetAll", {quillane})).arguments().front());
    // QMap gives its keys sorted, hence the alphabetical list: the keys of the state above,
    // capitalised, plus Version, which the state does not hold.
    EXPECT_EQ(all.keys(), (QStringList{"Displays", "ExcludedDisplays", "Glasses", "On", "StrongerPrivacy", "TextLevel", "Version"}));
    EXPECT_EQ(all.value("Version"), QVariant(DBusControlBus::version()));
    EXPECT_EQ(all.value("ExcludedDisplays"), QVariant(QStringList{"left"}));
    const QDBusMessage signal = QDBusMessage::createSignal(DBusControlBus::objectPath, quillane, "TurnOn");
    // A signal gets no reply even though its member names a method; an invalid message stands for
    // that.
    EXPECT_EQ(ask(signal).type(), QDBusMessage::InvalidMessage);
}

// TurnOnAndWait answers once the application tells the outcome: a reply, or NotOn with why.
TEST(DBusControlBus, TurnOnAndWaitAnswersWithTheOutcome) {
    for (const std::optional<Error> outcome : {std::optional<Error>(), std::optional(Error{"KWin", 8, "KWin did not draw."})}) {
        Recorded recorded;
        std::vector<QDBusMessage> later;
        const QDBusMessage now = DBusControlBus::answer(callOf(quillane, "TurnOnAndWait"), recorded.handlers(),
                                                        [&](const QDBusMessage& answer) { later.push_back(answer); });
        EXPECT_EQ(now.type(), QDBusMessage::InvalidMessage) << "answered at once";
        // Must hold before the call below, which dereferences the optional.
        ASSERT_TRUE(recorded.waiting);
        (*recorded.waiting)(outcome);
        ASSERT_EQ(later.size(), 1u);
        if (outcome) {
            EXPECT_EQ(later[0].errorName(), DBusControlBus::notOnError);
            EXPECT_EQ(later[0].errorMessage(), "KWin did not draw.");
        } else {
            EXPECT_EQ(later[0].type(), QDBusMessage::ReplyMessage);
        }
    }
}

// The introspection gives the description's properties, and the standard interface of them.
TEST(DBusControlBus, IntrospectionGivesTheDescribedProperties) {
    const QString introspection = DBusControlBus::introspection();
    QStringList described;
    const QRegularExpression property(R"re(<property name="(\w+)")re");
    // Collects names in document order, unlike the sorted keys of GetAll, so moving a property in
    // the description changes the expected list. The pattern finds a property only when name is
    // its first attribute.
    for (auto match = property.globalMatch(introspection); match.hasNext();) described.push_back(match.next().captured(1));
    EXPECT_EQ(described, (QStringList{"Version", "On", "Glasses", "TextLevel", "LensLeak", "Invert", "StrongerPrivacy", "Displays",
                                      "ExcludedDisplays", "HotKey", "HotKeyProblem", "StartAtLogin"}));
    EXPECT_GE(DBusControlBus::version(), 2u);
    EXPECT_TRUE(introspection.contains("<signal name=\"PropertiesChanged\">"));
}

}  // namespace
}  // namespace quillane
