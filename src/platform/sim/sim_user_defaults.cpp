#include "platform/sim/sim_user_defaults.h"

#include <charconv>
#include <cmath>

namespace quillane::sim {

std::optional<std::string> SimUserDefaults::stringForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<float>(&found->second)) return std::to_string(*number);
    if (const auto* flag = std::get_if<bool>(&found->second)) return *flag ? "1" : "0";
    return std::nullopt;
}

std::optional<bool> SimUserDefaults::boolForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&found->second)) return *flag;
    if (const auto* number = std::get_if<float>(&found->second)) return *number != 0;
    const auto* stored = std::get_if<std::string>(&found->second);
    if (!stored) return std::nullopt;
    const auto& text = *stored;
    if (text == "YES" || text == "true" || text == "1") return true;
    if (text == "NO" || text == "false" || text == "0") return false;
    return std::nullopt;
}

std::optional<float> SimUserDefaults::floatForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    float value = 0;
    if (const auto* number = std::get_if<float>(&found->second)) {
        value = *number;
    } else if (const auto* flag = std::get_if<bool>(&found->second)) {
        value = *flag ? 1.0f : 0.0f;
    } else if (const auto* text = std::get_if<std::string>(&found->second)) {
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> SimUserDefaults::stringArrayForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) return *list;
    if (const auto* text = std::get_if<std::string>(&found->second)) return std::vector{*text};
    return std::nullopt;
}

}  // namespace quillane::sim
