#include "offline/render_options.h"

#include <charconv>
#include <cmath>
#include <regex>

namespace quillane {

std::optional<float> parseNumber(std::string_view text) {
    static const std::regex decimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    if (!std::regex_match(text.begin(), text.end(), decimal)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    const char* const end = text.data() + text.size();
    float number = 0;
    if (std::from_chars(text.data(), end, number).ec == std::errc()) return number;
    // Out of range: too small for a float rounds to zero; too large has no value.
    double value = 0;
    std::from_chars(text.data(), end, value);
    if (std::fabs(value) >= 1.0) return std::nullopt;
    return std::copysign(0.0f, float(value));
}

Error renderError(std::string message) { return {quillaneErrorDomain, 10, std::move(message)}; }

std::expected<FilterSettings, Error> parseOptions(const std::vector<std::string>& options) {
    FilterSettings settings;
    for (const std::string& option : options) {
        const std::string_view view(option);
        if (auto glasses = Glasses::fromRawValue(view)) {
            settings.glasses = *glasses;
        } else if (view == "invert") {
            settings.invert = true;
        } else if (view == "stronger") {
            settings.strongerPrivacy = true;
        } else if (auto level = view.starts_with("text=") ? parseNumber(view.substr(5)) : std::nullopt) {
            settings.textLevel = *level;
        } else if (auto leak = view.starts_with("leak=") ? parseNumber(view.substr(5)) : std::nullopt) {
            settings.lensLeak = *leak;
        } else {
            return std::unexpected(renderError("unknown option " + option));
        }
    }
    return settings;
}

}  // namespace quillane
