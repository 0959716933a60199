#include "platform/sim/sim_menu_bar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quillane::sim {

const std::vector<MenuItem>& SimStatusItem::open() {
    if (!menu) throw std::logic_error("the status item has no menu");
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    return menu->items();
}

void SimStatusItem::choose(const std::string& title) {
    const auto& items = open();
    const auto found = std::ranges::find(items, title, &MenuItem::title);
    if (found == items.end() || !found->enabled || !found->action) throw std::logic_error("no item " + title);
    // The menu closes before the action runs, as it does for the user.
    const MenuItem chosen = *found;
    chosen.action(chosen);
}

void SimStatusItem::slide(float value) {
    const auto& items = open();
    const auto found = std::ranges::find_if(items, [](const MenuItem& i) { return i.view != nullptr; });
    if (found == items.end()) throw std::logic_error("no lens leak control");
    found->view->slider.action(value);
}

std::shared_ptr<StatusItem> SimStatusBar::statusItem() {
    items.push_back(std::make_shared<SimStatusItem>());
    return items.back();
}

std::optional<std::string> SimUserDefaults::stringForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<float>(&found->second)) return std::to_string(*number);
    return std::get<bool>(found->second) ? "1" : "0";
}

std::optional<bool> SimUserDefaults::boolForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&found->second)) return *flag;
    if (const auto* number = std::get_if<float>(&found->second)) return *number != 0;
    const auto& text = std::get<std::string>(found->second);
    if (text == "YES" || text == "true" || text == "1") return true;
    if (text == "NO" || text == "false" || text == "0") return false;
    return std::nullopt;
}

std::optional<float> SimUserDefaults::floatForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    float value = 0;
    if (const auto* number = std::get_if<float>(&found->second)) {
        value = *number;
    } else if (const auto* flag = std::get_if<bool>(&found->second)) {
        value = *flag ? 1.0f : 0.0f;
    } else {
        const auto& text = std::get<std::string>(found->second);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<EventManager::HandlerRef> SimEventManager::installEventHandler(std::function<void()> pressed) {
    handlers.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> SimEventManager::registerEventHotKey(std::uint32_t keyCode,
                                                                          std::uint32_t modifiers) {
    if (std::ranges::find(taken, std::pair{keyCode, modifiers}) != taken.end()) return std::nullopt;
    hotKeys.emplace(next_, std::pair{keyCode, modifiers});
    return next_++;
}

std::string SimEventManager::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    std::string name;
    if (modifiers & controlKey) name += "⌃";
    if (modifiers & optionKey) name += "⌥";
    if (modifiers & shiftKey) name += "⇧";
    if (modifiers & cmdKey) name += "⌘";
    return name + (keyCode == 35 ? "P" : "key " + std::to_string(keyCode));
}

void SimEventManager::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto registered = std::ranges::find_if(hotKeys, [&](const auto& h) { return h.second == std::pair{keyCode, modifiers}; });
    if (registered == hotKeys.end()) return;
    // Copied: an action may change what is registered.
    const auto current = handlers;
    for (const auto& [id, pressed] : current) pressed();
}

}  // namespace quillane::sim
