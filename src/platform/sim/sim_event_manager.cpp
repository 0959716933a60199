#include "platform/sim/sim_event_manager.h"

#include <algorithm>

#include "platform/key_codes.h"

namespace quillane::sim {

std::optional<EventManager::HandlerRef> SimEventManager::installEventHandler(std::function<void()> pressed) {
    handlers.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> SimEventManager::registerEventHotKey(std::uint32_t keyCode,
                                                                          std::uint32_t modifiers) {
    if (std::ranges::find(taken, std::pair{keyCode, modifiers}) != taken.end()) return std::nullopt;
    hotKeys.emplace(next_, bindsInstead.value_or(std::pair{keyCode, modifiers}));
    return next_++;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> SimEventManager::boundKey(HotKeyRef hotKey) const {
    const auto found = hotKeys.find(hotKey);
    return found == hotKeys.end() ? std::nullopt : bindsInstead;
}

std::string SimEventManager::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    std::string name;
    if (modifiers & controlKey) name += "⌃";
    if (modifiers & optionKey) name += "⌥";
    if (modifiers & shiftKey) name += "⇧";
    if (modifiers & cmdKey) name += "⌘";
    if (const auto key = quillane::keyName(keyCode)) return name + std::string(*key);
    return name + "key " + std::to_string(keyCode);
}

void SimEventManager::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto registered = std::ranges::find_if(hotKeys, [&](const auto& h) { return h.second == std::pair{keyCode, modifiers}; });
    if (registered == hotKeys.end()) return;
    // Copied: an action may change what is registered.
    const auto current = handlers;
    for (const auto& [id, pressed] : current) pressed();
}

}  // namespace quillane::sim
