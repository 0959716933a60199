// The global hot key: the user's choice from the store, or control-option-command-P.
#include <cctype>

#include "app/app_delegate.h"
#include "platform/key_codes.h"
#include "platform/platform.h"

namespace quillane {

void AppDelegate::registerHotKey() {
    EventManager& events = *platform().eventManager;
    std::optional<KeyCombination> chosen = KeyCombination{std::uint32_t(hotKeyCode), std::uint32_t(hotKeyModifiers)};
    if (const auto stored = defaults_->stringForKey(hotKeyKey)) chosen = parseKeyCombination(*stored);
    if (!chosen) {
        noHotKey_ = "No hot key: the stored hotKey is no key combination";
    } else {
        hotKey_ = std::make_shared<HotKey>(chosen->keyCode, chosen->modifiers, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->toggle();
        });
        hotKeyInEffect_ = hotKey_->keyInEffect();
        if (!hotKeyInEffect_) {
            noHotKey_ = "No hot key: " + events.keyName(chosen->keyCode, chosen->modifiers) + " is taken";
        }
    }
    if (!hotKeyInEffect_) platform().log->log(noHotKey_);
    updateIcon();
}

std::string AppDelegate::toolTip() const {
    if (!hotKeyInEffect_) return "Quillane: no hot key";
    return "Quillane: " + platform().eventManager->keyName(hotKeyInEffect_->keyCode, hotKeyInEffect_->modifiers) +
           " turns the filter on and off";
}

// The first item, showing the hot key in effect beside it.
MenuItem AppDelegate::onOffItem() {
    MenuItem item;
    item.title = isOn_ ? "Turn Off" : "Turn On";
    item.action = [weak = weak_from_this()](const MenuItem&) {
        if (auto self = weak.lock()) self->toggle();
    };
    if (!hotKeyInEffect_) return item;
    const std::string name(keyName(hotKeyInEffect_->keyCode).value_or(""));
    item.keyEquivalent = name.size() == 1 ? std::string(1, char(std::tolower(name[0]))) : name;
    const std::uint32_t modifiers = hotKeyInEffect_->modifiers;
    item.keyEquivalentModifierMask = ((modifiers & EventManager::controlKey) ? KeyModifier::control : 0) |
                                     ((modifiers & EventManager::optionKey) ? KeyModifier::option : 0) |
                                     ((modifiers & EventManager::shiftKey) ? KeyModifier::shift : 0) |
                                     ((modifiers & EventManager::cmdKey) ? KeyModifier::command : 0);
    return item;
}

}  // namespace quillane
