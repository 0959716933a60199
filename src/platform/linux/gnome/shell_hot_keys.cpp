#include "platform/linux/gnome/shell_hot_keys.h"

#include <QDBusReply>

#include "platform/linux/carbon_keys.h"
#include "platform/linux/gnome/gnome_extension.h"
#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::gnome {

namespace {

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(shellExtension.service, shellExtension.path, plugin::bus::interface, method);
}

}  // namespace

ShellHotKeys::ShellHotKeys(QDBusConnection bus)
    : bus_(bus), presses_(bus, shellExtension.service, shellExtension.path, plugin::bus::interface, "HotKeyPressed",
                          [this](const QDBusMessage&) { pressed(); }) {}

std::optional<EventManager::HandlerRef> ShellHotKeys::installEventHandler(std::function<void()> pressed) {
    handlers_.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> ShellHotKeys::registerEventHotKey(std::uint32_t, std::uint32_t) {
    if (held_) return std::nullopt;
    const QDBusReply<bool> grabbed = bus_.call(call("GrabHotKey"));
    if (!grabbed.isValid() || !grabbed.value()) return std::nullopt;
    held_ = true;
    return 1;
}

void ShellHotKeys::unregisterEventHotKey(HotKeyRef) {
    if (!std::exchange(held_, false)) return;
    bus_.call(call("ReleaseHotKey"), QDBus::NoBlock);
}

std::string ShellHotKeys::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return linuxKeyName(keyCode, modifiers);
}

void ShellHotKeys::pressed() {
    if (!held_) return;
    // Copied: an action may change what is registered.
    const auto handlers = handlers_;
    for (const auto& [handler, press] : handlers) press();
}

}  // namespace quillane::gnome
