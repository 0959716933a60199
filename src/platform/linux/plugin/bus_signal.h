#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>

namespace quillane::plugin {

// A signal on the bus, handed to a function on the main thread while this object lives.
class BusSignal : public QObject {
    Q_OBJECT

public:
    BusSignal(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
              const QString& name, std::function<void(const QDBusMessage&)> received);
    ~BusSignal() override;

private Q_SLOTS:
    void receive(const QDBusMessage& message) { received_(message); }

private:
    QDBusConnection bus_;
    const QString service_, path_, interface_, name_;
    std::function<void(const QDBusMessage&)> received_;
};

}  // namespace quillane::plugin
