#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillane {

// A hot key as the Carbon Event Manager numbers it: a key code and modifier bits.
struct KeyCombination {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// A combination written as people write them, "Ctrl+Alt+Super+P": modifiers (Ctrl or Control,
// Alt or Option, Shift, Super or Meta) each at most once, in any order, then one key (a letter,
// a digit, F1 to F12), in any letter case, blanks around the parts allowed. Ctrl or Alt must
// be among the modifiers: a global grab of a key without them would take it from typing and
// from the window manager; Ctrl and Alt together with a function key switch virtual terminals.
// None for any other text.
std::optional<KeyCombination> parseKeyCombination(std::string_view text);

}  // namespace quillane
