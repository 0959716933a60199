// A system tray on the session bus for the tests on Wayland: the StatusNotifierWatcher that
// KDE's panel and GNOME's AppIndicator extension provide, which takes the items of programs that
// show an icon. Prints "ready" once it owns the watcher's name, then "item <bus name> <object
// path>" for each item.
//
//   quillane_tray_host
#include "tray_host.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

namespace quillane::test {

// An item names its bus name, or its object path on the caller's name.
void TrayHost::RegisterStatusNotifierItem(const QString& service) {
    const bool isPath = service.startsWith('/');
    const QString name = isPath ? message().service() : service;
    const QString path = isPath ? service : QStringLiteral("/StatusNotifierItem");
    items_.append(name + path);
    std::printf("item %s %s\n", qPrintable(name), qPrintable(path));
    std::fflush(stdout);
    Q_EMIT StatusNotifierItemRegistered(name + path);
}

}  // namespace quillane::test

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    quillane::test::TrayHost host;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/StatusNotifierWatcher", &host,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::fputs("the watcher's name is taken\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return application.exec();
}
