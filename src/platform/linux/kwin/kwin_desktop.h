#pragma once

#include <QDBusConnection>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/event_manager.h"
#include "platform/linux/desktop.h"
#include "platform/linux/kwin/effect_bus.h"

namespace quillane::kwin {

// KDE Plasma's Wayland session: Qt's application and event loop as a Wayland client, and KWin
// drawing the filter through Quillane's effect, which the desktop loads into KWin. GNOME's
// Wayland session is the same with GNOME Shell's extension in the effect's place (make()).
class KWinDesktop : public Desktop {
public:
    using HotKeysMaker = std::function<std::shared_ptr<EventManager>(QDBusConnection)>;

    // Whether KWin answers on the session bus: then it is the compositor of a Wayland session.
    static bool isRunning();
    // Loads the effect into KWin; fails, saying how to install it, when KWin can't load it.
    // `argc` and `argv` must outlive the desktop.
    static std::expected<std::unique_ptr<KWinDesktop>, Error> start(int& argc, char** argv);
    // The desktop of a compositor whose effect answers, ready, at `effect`; its hot keys made by
    // `hotKeys`; `noTray` is said when the desktop shows no tray icons.
    static std::unique_ptr<KWinDesktop> make(int& argc, char** argv, const EffectAddress& effect,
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
    ~KWinDesktop() override;

    // By a name on the session bus.
    bool claimSoleInstance() override;
    int run(std::function<void()> launched) override;

private:
    struct Services;
    explicit KWinDesktop(std::unique_ptr<Services> services);
    std::unique_ptr<Services> services_;
};

}  // namespace quillane::kwin
