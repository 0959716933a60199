/*
 * Ties a D-Bus subscription to an object's lifetime: the constructor connects the slot, and the
 * destructor disconnects it with the same arguments, which are kept as members for that.
 */
#include "platform/linux/plugin/bus_signal.h"

namespace quillane::plugin {

BusSignal::BusSignal(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                     const QString& name, std::function<void(const QDBusMessage&)> received)
    : bus_(std::move(bus)), service_(service), path_(path), interface_(interface), name_(name),
      received_(std::move(received)) {
    bus_.connect(service_, path_, interface_, name_, this, SLOT(receive(QDBusMessage)));
}

BusSignal::~BusSignal() { bus_.disconnect(service_, path_, interface_, name_, this, SLOT(receive(QDBusMessage))); }

}  // namespace quillane::plugin
