#pragma once

#include <QDBusConnection>

#include <map>
#include <optional>

#include "platform/event_manager.h"
#include "platform/linux/plugin/bus_signal.h"

namespace quillane::gnome {

// Global hot keys on GNOME's Wayland session: the keybinding of Quillane's GNOME Shell
// extension, from its settings schema (org.gnome.shell.extensions.quillane, key toggle-filter;
// Ctrl+Alt+Super+P unless the user set another there), which the extension grabs for this
// process and reports over the session bus while the process is on it. It has the one key: the
// toggle of the filter. Presses arrive on the main thread.
class ShellHotKeys : public EventManager {
public:
    explicit ShellHotKeys(QDBusConnection bus);

    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    // The key the extension holds, whatever the key code: none when it refuses it, or when one
    // is held already.
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override;
    void removeEventHandler(HandlerRef handler) override { handlers_.erase(handler); }
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;

private:
    void pressed();

    QDBusConnection bus_;
    plugin::BusSignal presses_;
    std::map<HandlerRef, std::function<void()>> handlers_;
    bool held_ = false;
    std::uint64_t next_ = 1;
};

}  // namespace quillane::gnome
