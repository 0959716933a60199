#pragma once

#include <QDBusConnection>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include "platform/event_manager.h"
#include "platform/linux/plugin/bus_signal.h"

namespace quillane::kwin {

// Global hot keys through KDE's shortcut service (kglobalaccel, which KWin runs on Plasma's
// Wayland session): each key is an action of the component "quillane" with the key as its
// default, shown and rebindable in System Settings → Shortcuts; a binding the user chose there
// stays, and is the key in effect; a key another program holds is refused. Presses arrive as
// the service's signals, on the main thread.
class KGlobalAccelHotKeys : public EventManager {
public:
    explicit KGlobalAccelHotKeys(QDBusConnection bus);

    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override;
    void removeEventHandler(HandlerRef handler) override { handlers_.erase(handler); }
    // The user's own binding of the action in System Settings, where it differs.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> boundKey(HotKeyRef hotKey) const override;
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;
    std::optional<HotKeyRef> rebindEventHotKey(std::optional<HotKeyRef> hotKey, std::uint32_t keyCode,
                                               std::uint32_t modifiers) override;
    std::optional<std::string> holderOf(std::uint32_t keyCode, std::uint32_t modifiers) const override;

    // The service's names: the component and the action of a hot key.
    static constexpr const char* component = "quillane";
    static QString actionOf(HotKeyRef hotKey);

private:
    QStringList actionId(HotKeyRef hotKey) const;
    void pressed(const QString& componentName, const QString& action);
    std::optional<QString> holderOfKey(int key) const;

    QDBusConnection bus_;
    plugin::BusSignal presses_;
    std::map<HandlerRef, std::function<void()>> handlers_;
    struct Action {
        QString name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> bound;
    };
    std::map<HotKeyRef, Action> keys_;
    std::uint64_t next_ = 1;
};

}  // namespace quillane::kwin
