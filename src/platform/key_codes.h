#pragma once

// The keys a hot key can be made of, by the Carbon Event Manager's virtual key codes (those of
// a US keyboard's positions) and by the names a desktop shows: letters, digits, F1 to F12.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillane {

struct KeyCode {
    std::uint32_t code;
    std::string_view name;
};

inline constexpr std::array<KeyCode, 48> keyCodes{{
    {0, "A"},    {11, "B"},   {8, "C"},    {2, "D"},    {14, "E"},   {3, "F"},    {5, "G"},    {4, "H"},
    {34, "I"},   {38, "J"},   {40, "K"},   {37, "L"},   {46, "M"},   {45, "N"},   {31, "O"},   {35, "P"},
    {12, "Q"},   {15, "R"},   {1, "S"},    {17, "T"},   {32, "U"},   {9, "V"},    {13, "W"},   {7, "X"},
    {16, "Y"},   {6, "Z"},    {29, "0"},   {18, "1"},   {19, "2"},   {20, "3"},   {21, "4"},   {23, "5"},
    {22, "6"},   {26, "7"},   {28, "8"},   {25, "9"},   {122, "F1"}, {120, "F2"}, {99, "F3"},  {118, "F4"},
    {96, "F5"},  {97, "F6"},  {98, "F7"},  {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
}};

// The name of a key code, or none for a key that is not in the table.
constexpr std::optional<std::string_view> keyName(std::uint32_t code) {
    for (const KeyCode& key : keyCodes) {
        if (key.code == code) return key.name;
    }
    return std::nullopt;
}

// The code of the key named `name`, in any letter case, or none for a key that is not in the
// table.
constexpr std::optional<std::uint32_t> keyCodeNamed(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const KeyCode& key : keyCodes) {
        if (std::ranges::equal(key.name, name, {}, lower, lower)) return key.code;
    }
    return std::nullopt;
}

}  // namespace quillane
