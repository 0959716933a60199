#include "platform/sim/sim_user_defaults.h"

#include <charconv>
#include <cmath>

namespace quillane::sim {

std::optional<std::string> SimUserDefaults::stringForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<float>(&found->second)) return std::to_string(*number);
    return std::get<bool>(found->second) ? "1" : "0";
}

std::optional<bool> SimUserDefaults::boolForKey(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&found->second)) return *flag;
    if (const auto* number = std::get_if<float>(&found->second)) return *number != 0;
    const auto& text = std::get<std::string>(found->second);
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
    } else {
        const auto& text = std::get<std::string>(found->second);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quillane::sim
