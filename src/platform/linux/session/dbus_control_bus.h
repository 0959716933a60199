#pragma once

#include <QDBusMessage>

#include <functional>
#include <memory>

#include "platform/control_bus.h"

namespace quillane::session {

// The running application on the session bus: the name org.quillane.Quillane, with the object
// /org/quillane/Quillane of the interface org.quillane.Quillane, described with its rules in
// resources/org.quillane.Quillane.xml: its methods, its properties (each the state's value of
// the same name with a small first letter, "TextLevel" for "textLevel"), their
// PropertiesChanged and the StateChanged signal. Calls are answered on the main thread.
class DBusControlBus : public ControlBus {
public:
    static constexpr const char* serviceName = "org.quillane.Quillane";
    static constexpr const char* objectPath = "/org/quillane/Quillane";
    static constexpr const char* interfaceName = "org.quillane.Quillane";
    static constexpr const char* notOnError = "org.quillane.Quillane.Error.NotOn";

    DBusControlBus();
    ~DBusControlBus() override;
    std::expected<void, Error> publish(ControlHandlers handlers) override;
    void stateChanged(const ControlValues& state) override;

    // What the application answers to one message sent to its object: a reply or an error; or
    // nothing (an invalid message), for a message that is no method call, or for a call answered
    // later through `later`.
    static QDBusMessage answer(const QDBusMessage& call, const ControlHandlers& handlers,
                               const std::function<void(const QDBusMessage&)>& later);
    // The description's version, from its annotation.
    static unsigned version();
    // The interface as Introspect gives it.
    static QString introspection();

private:
    class Object;
    std::unique_ptr<Object> object_;
    ControlValues told_;
};

}  // namespace quillane::session
