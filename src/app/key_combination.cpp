#include "app/key_combination.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/event_manager.h"
#include "platform/key_codes.h"

namespace quillane {

namespace {

struct ModifierName {
    std::string_view name;
    std::uint32_t bit;
};

constexpr std::array<ModifierName, 7> modifierNames{{{"ctrl", EventManager::controlKey},
                                                     {"control", EventManager::controlKey},
                                                     {"alt", EventManager::optionKey},
                                                     {"option", EventManager::optionKey},
                                                     {"shift", EventManager::shiftKey},
                                                     {"super", EventManager::cmdKey},
                                                     {"meta", EventManager::cmdKey}}};

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<KeyCombination> parseKeyCombination(std::string_view text) {
    KeyCombination combination;
    const auto lastPlus = text.rfind('+');
    if (lastPlus == std::string_view::npos) return std::nullopt;
    std::string_view modifiers = text.substr(0, lastPlus);
    while (true) {
        const auto plus = modifiers.find('+');
        const std::string name = lowered(trimmed(modifiers.substr(0, plus)));
        const auto modifier = std::ranges::find(modifierNames, name, &ModifierName::name);
        if (modifier == modifierNames.end() || (combination.modifiers & modifier->bit)) return std::nullopt;
        combination.modifiers |= modifier->bit;
        if (plus == std::string_view::npos) break;
        modifiers.remove_prefix(plus + 1);
    }
    if (!(combination.modifiers & (EventManager::controlKey | EventManager::optionKey))) return std::nullopt;
    const auto key = keyCodeNamed(trimmed(text.substr(lastPlus + 1)));
    if (!key) return std::nullopt;
    // The server keeps Ctrl+Alt+F1 to F12 for switching virtual terminals.
    const bool ctrlAlt = (combination.modifiers & EventManager::controlKey) && (combination.modifiers & EventManager::optionKey);
    if (ctrlAlt && keyName(*key)->size() > 1) return std::nullopt;
    combination.keyCode = *key;
    return combination;
}

}  // namespace quillane
