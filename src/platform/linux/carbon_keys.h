#pragma once

#include <cstdint>
#include <string>

namespace quillane {

// The letter ('a' … 'z') of a Carbon key code, or 0 for keys that are no letter.
char letterOfKeyCode(std::uint32_t keyCode);
// A key with Carbon's modifiers in this desktop's words: ⌃ Ctrl, ⌥ Alt, ⇧ Shift, ⌘ Super, as
// in "Ctrl+Alt+Super+P".
std::string linuxKeyName(std::uint32_t keyCode, std::uint32_t modifiers);

}  // namespace quillane
