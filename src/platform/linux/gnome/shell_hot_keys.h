#pragma once

#include <QDBusConnection>

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "filter_interface.h"
#include "platform/event_manager.h"

namespace quillane::gnome {

// Global hot keys on GNOME's Wayland session: the keybinding of Quillane's GNOME Shell
// extension, from its settings schema (org.gnome.shell.extensions.quillane, key toggle-filter;
// Ctrl+Alt+Super+P unless the user set another there), which the extension grabs for this
// process alone and reports presses of over the session bus while the process is on it. It has
// the one key: the toggle of the filter, and the key in effect is the binding's. Presses arrive
// on the main thread.
class ShellHotKeys : public EventManager {
public:
    explicit ShellHotKeys(QDBusConnection bus);

    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    // The key the extension holds, whatever the key code: none when it refuses it, or when one
    // is held already.
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override;
    void removeEventHandler(HandlerRef handler) override { handlers_.erase(handler); }
    // The binding of the extension's settings, where it differs from the key asked for.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> boundKey(HotKeyRef hotKey) const override;
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;
    // GNOME's settings hold the key.
    std::optional<std::string> whyNoRebinding() const override;

    // A key as GNOME writes it ("<Control><Alt><Super>p") as Carbon's key code and modifiers;
    // none for a key outside the table.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> carbonKey(std::string_view accelerator);

private:
    void pressed();

    LocalQuillaneHotKeyInterface extension_;
    std::map<HandlerRef, std::function<void()>> handlers_;
    bool held_ = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> bound_;
    std::uint64_t next_ = 1;
};

}  // namespace quillane::gnome
