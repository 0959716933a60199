#include "offline/render_options.h"

#include <algorithm>
#include <charconv>

namespace quillane {

namespace {

// A number's decimal syntax: optional sign, digits with an optional point, optional exponent.
// Scanned by hand, without recursion, for any length; it also gives the power of ten of the
// leading digit, so that an out-of-range number can be told too large from too small.
struct Decimal {
    bool valid = false;
    bool zero = true;
    long long order = 0;
};

Decimal scanDecimal(std::string_view text) {
    constexpr long long exponentLimit = 1'000'000'000;
    Decimal result;
    std::size_t i = 0;
    const auto atDigit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    long long digits = 0, integerDigits = 0, firstNonZero = 0;
    for (bool point = false;; ++i) {
        if (atDigit()) {
            if (result.zero && text[i] != '0') result.zero = false, firstNonZero = digits;
            ++digits;
            if (!point) ++integerDigits;
        } else if (!point && i < text.size() && text[i] == '.') {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return result;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!atDigit()) return result;
        for (; atDigit(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), exponentLimit);
        if (negative) exponent = -exponent;
    }
    result.valid = i == text.size();
    result.order = integerDigits - 1 - firstNonZero + exponent;
    return result;
}

}  // namespace

std::optional<float> parseNumber(std::string_view text) {
    const Decimal decimal = scanDecimal(text);
    if (!decimal.valid) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    float number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size()) return number;
    // Out of range: a number too small for a float rounds to zero, one too large has no value.
    if (decimal.zero || decimal.order < 0) return text.front() == '-' ? -0.0f : 0.0f;
    return std::nullopt;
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
