// The global hot key: the user's choice from the store, or control-option-command-P.
#include <cctype>

#include "app/app_delegate.h"
#include "platform/key_codes.h"
#include "platform/platform.h"

namespace quillane {

namespace {

constexpr const char* noneChosen = "No hot key: none is chosen";

Error hotKeyError(int code, std::string why) { return {quillaneErrorDomain, code, std::move(why)}; }

}  // namespace

void AppDelegate::registerHotKey() {
    EventManager& events = *platform().eventManager;
    std::optional<KeyCombination> chosen = KeyCombination{std::uint32_t(hotKeyCode), std::uint32_t(hotKeyModifiers)};
    hotKeySetting_ = defaults_->stringForKey(hotKeyKey);
    if (hotKeySetting_) chosen = parseKeyCombination(*hotKeySetting_);
    if (hotKeySetting_ && hotKeySetting_->empty()) {
        noHotKey_ = noneChosen;
    } else if (!chosen) {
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

std::expected<void, Error> AppDelegate::chooseHotKey(const std::string& text) {
    EventManager& events = *platform().eventManager;
    if (const auto why = events.whyNoRebinding()) return std::unexpected(hotKeyError(ControlError::failed, *why));
    const auto chosen = parseKeyCombination(text);
    if (!text.empty() && !chosen) {
        return std::unexpected(hotKeyError(
            ControlError::invalidValue, "hotKey takes modifiers with Ctrl or Alt among them, then a letter, a digit or F1 "
                                        "to F12 (not Ctrl+Alt with a function key), such as Ctrl+Shift+F9; not \"" + text + "\""));
    }
    if (!chosen) {
        hotKey_.reset();
        hotKeyInEffect_.reset();
        noHotKey_ = noneChosen;
    } else if (hotKeyInEffect_ != chosen) {
        if (!hotKey_) {
            hotKey_ = std::make_shared<HotKey>(chosen->keyCode, chosen->modifiers, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->toggle();
            });
        }
        if (hotKey_->keyInEffect() != chosen && !hotKey_->rebind(*chosen)) {
            const auto holder = events.holderOf(chosen->keyCode, chosen->modifiers);
            return std::unexpected(hotKeyError(ControlError::invalidValue, events.keyName(chosen->keyCode, chosen->modifiers) +
                                                                           " is taken" + (holder ? " by " + *holder : "")));
        }
        hotKeyInEffect_ = hotKey_->keyInEffect();
    }
    defaults_->setString(text, hotKeyKey);
    hotKeySetting_ = text;
    updateIcon();
    return {};
}

void AppDelegate::recordHotKey() {
    const std::string now = hotKeyInEffect_ ? platform().eventManager->keyName(hotKeyInEffect_->keyCode, hotKeyInEffect_->modifiers)
                                            : "none";
    platform().application->recordKeyCombination(
        {"Quillane Hot Key",
         "Press the keys that are to turn the filter on and off (now: " + now +
             ").\nEscape leaves it as it is; Backspace leaves Quillane without a hot key.",
         [weak = weak_from_this()](const std::string& keys) -> std::optional<std::string> {
             const auto self = weak.lock();
             if (!self) return std::nullopt;
             const auto chosen = self->chooseHotKey(keys);
             return chosen ? std::nullopt : std::optional(chosen.error().localizedDescription);
         }});
}

// Without the status item the user has the hot key and the settings file: the log says which
// key switches the filter (or why none does), where the desktop keeps it, and where the file is.
void AppDelegate::explainHiddenStatusItem() {
    const auto hidden = statusItem_->whyHidden();
    if (!hidden) return;
    EventManager& events = *platform().eventManager;
    std::string said = *hidden + " ";
    if (hotKeyInEffect_) {
        said += events.keyName(hotKeyInEffect_->keyCode, hotKeyInEffect_->modifiers) + " turns the filter on and off.";
    } else {
        said += noHotKey_ + ".";
    }
    if (const auto where = events.whyNoRebinding()) said += " " + *where;
    if (const std::string file = defaults_->location(); !file.empty()) said += " The filter's settings are kept in " + file + ".";
    platform().log->log(said);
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
