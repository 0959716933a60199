#pragma once

#include <QDBusConnection>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_manager.h"
#include "platform/linux/desktop.h"
#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::plugin {

// The Wayland session of a compositor that draws the filter through a plug-in of Quillane's (KWin's
// effect, GNOME Shell's extension): Qt's application and event loop as a Wayland client, the
// filter's passes steered over the session bus.
class PluginDesktop : public Desktop {
public:
    using HotKeysMaker = std::function<std::shared_ptr<EventManager>(QDBusConnection)>;

    // The desktop of a compositor whose plug-in answers, ready, at `plugin`; its hot keys made by
    // `hotKeys`; `noTray` is said when the desktop shows no tray icons. `argc` and `argv` must
    // outlive the desktop. An error when the plug-in does not answer.
    static std::expected<std::unique_ptr<PluginDesktop>, Error> make(int& argc, char** argv, const PluginAddress& plugin,
                                               const HotKeysMaker& hotKeys, std::string noTray);
    // What `ask` makes of a connection to the session bus of its own, made before Qt's
    // application (which the shared connection would want first) and gone after.
    template <class Ask>
    static auto onSessionBus(Ask ask) {
        const QString name = "quillane-start";
        const auto answer = ask(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
        QDBusConnection::disconnectFromBus(name);
        return answer;
    }
    ~PluginDesktop() override;

    // By a name on the session bus.
    bool claimSoleInstance() override;
    int run(std::function<void()> launched) override;

private:
    struct Services;
    explicit PluginDesktop(std::unique_ptr<Services> services);
    std::unique_ptr<Services> services_;
};

}  // namespace quillane::plugin
