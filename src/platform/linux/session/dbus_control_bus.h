#pragma once

#include <QDBusMessage>

#include <memory>

#include "platform/control_bus.h"

namespace quillane::session {

// The running application on the session bus: the name org.quillane.Quillane, with the object
// /org/quillane/Quillane of the interface org.quillane.Quillane (methods TurnOn, TurnOff,
// Toggle, Status; the signal StateChanged). Calls are answered on the main thread.
class DBusControlBus : public ControlBus {
public:
    static constexpr const char* serviceName = "org.quillane.Quillane";
    static constexpr const char* objectPath = "/org/quillane/Quillane";
    static constexpr const char* interfaceName = "org.quillane.Quillane";

    DBusControlBus();
    ~DBusControlBus() override;
    std::expected<void, Error> publish(ControlHandlers handlers) override;
    void stateChanged(const ControlStatus& status) override;

    // What the application answers to one message sent to its object: a reply, an error, or
    // nothing (an invalid message) for a message that is no method call.
    static QDBusMessage answer(const QDBusMessage& call, const ControlHandlers& handlers);

private:
    class Object;
    std::unique_ptr<Object> object_;
};

}  // namespace quillane::session
