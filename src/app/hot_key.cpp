#include "app/hot_key.h"

#include "platform/platform.h"

namespace quillane {

HotKey::HotKey(std::int64_t keyCode, std::int64_t modifiers, std::function<void()> action)
    : asked_{std::uint32_t(keyCode), std::uint32_t(modifiers)}, action_(std::move(action)) {
    EventManager& events = *platform().eventManager;
    // The handler before the key, so that no press can come without one. It lives no longer
    // than this object, which it may therefore refer to plainly.
    handler_ = events.installEventHandler([this] { action_(); });
    hotKey_ = events.registerEventHotKey(std::uint32_t(keyCode), std::uint32_t(modifiers));
}

std::optional<KeyCombination> HotKey::keyInEffect() const {
    if (!hotKey_) return std::nullopt;
    const auto bound = platform().eventManager->boundKey(*hotKey_);
    return bound ? KeyCombination{bound->first, bound->second} : asked_;
}

bool HotKey::rebind(KeyCombination key) {
    const auto bound = platform().eventManager->rebindEventHotKey(hotKey_, key.keyCode, key.modifiers);
    if (!bound) return false;
    hotKey_ = bound;
    asked_ = key;
    return true;
}

HotKey::~HotKey() {
    EventManager& events = *platform().eventManager;
    if (hotKey_) events.unregisterEventHotKey(*hotKey_);
    if (handler_) events.removeEventHandler(*handler_);
}

}  // namespace quillane
