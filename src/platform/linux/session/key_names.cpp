/*
 * Writes a hot key as text: the modifiers in one fixed order, then the key's name, or "#" and its
 * number when it has none, as in "Ctrl+#200".
 */
#include "platform/linux/session/key_names.h"

#include "platform/event_manager.h"
#include "platform/key_codes.h"

namespace quillane::session {

std::string keyCombinationName(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::string name;
    if (modifiers & EventManager::controlKey) name += "Ctrl+";
    if (modifiers & EventManager::optionKey) name += "Alt+";
    if (modifiers & EventManager::shiftKey) name += "Shift+";
    if (modifiers & EventManager::cmdKey) name += "Super+";
    if (const auto key = keyName(keyCode)) return name + std::string(*key);
    return name + '#' + std::to_string(keyCode);
}

}  // namespace quillane::session
