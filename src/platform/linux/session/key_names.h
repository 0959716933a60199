#pragma once

#include <cstdint>
#include <string>

namespace quillane::session {

// A key with Carbon's modifiers in this desktop's words: ⌃ Ctrl, ⌥ Alt, ⇧ Shift, ⌘ Super, as
// in "Ctrl+Alt+Super+P"; a key outside the table of hot keys by its number.
std::string keyCombinationName(std::uint32_t keyCode, std::uint32_t modifiers);

}  // namespace quillane::session
