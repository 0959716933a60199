#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/key_combination.h"
#include "platform/event_manager.h"

namespace quillane {

// One system-wide keyboard shortcut that runs an action at each press, whichever application
// is active. Knows nothing of the rest of the program.
class HotKey {
public:
    // Key code and modifiers as the Carbon Event Manager numbers them. A refused registration
    // is no error: presses simply never come.
    HotKey(std::int64_t keyCode, std::int64_t modifiers, std::function<void()> action);
    // Unregisters the key and removes the handler, so no press reaches the action any more.
    ~HotKey();
    // Whether the system took the key: presses can come.
    bool isRegistered() const { return hotKey_.has_value(); }
    // The key whose presses run the action: the one asked for, or the one the desktop bound in
    // its place; none when the system refused it.
    std::optional<KeyCombination> keyInEffect() const;
    // Binds the key the user chose just now in place of this one's; false, keeping this one,
    // when the system refuses it.
    bool rebind(KeyCombination key);
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

private:
    KeyCombination asked_;
    std::optional<EventManager::HotKeyRef> hotKey_;
    std::optional<EventManager::HandlerRef> handler_;
    std::function<void()> action_;
};

}  // namespace quillane
