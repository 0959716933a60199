#include "platform/linux/carbon_keys.h"

#include <array>

#include "platform/event_manager.h"

namespace quillane {

namespace {

// The Carbon key codes of the letters, in the order of the alphabet.
constexpr std::array<std::uint32_t, 26> carbonLetters{0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                                      45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};

}  // namespace

char letterOfKeyCode(std::uint32_t keyCode) {
    for (std::size_t i = 0; i < carbonLetters.size(); ++i) {
        if (carbonLetters[i] == keyCode) return char('a' + i);
    }
    return 0;
}

std::string linuxKeyName(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::string name;
    if (modifiers & EventManager::controlKey) name += "Ctrl+";
    if (modifiers & EventManager::optionKey) name += "Alt+";
    if (modifiers & EventManager::shiftKey) name += "Shift+";
    if (modifiers & EventManager::cmdKey) name += "Super+";
    if (const char letter = letterOfKeyCode(keyCode)) {
        name += char(letter - 'a' + 'A');
    } else {
        name += '#';
        name += std::to_string(keyCode);
    }
    return name;
}

}  // namespace quillane
