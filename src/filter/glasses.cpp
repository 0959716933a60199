#include "filter/glasses.h"

namespace quillane {

namespace {

struct GlassesRow {
    std::string_view rawValue;
    std::string_view title;
    std::optional<EqualBrightnessChannels> equalBrightnessChannels;
    EqualBrightnessChannels strongerPrivacyChannels;
    Color dotColor;
    Color textColor;
};

// 34/255: dark enough that the lenses show text as near black.
constexpr float blocked = 0.13333334f;

constexpr std::array<GlassesRow, 3> rows{{
    {"red", "Red Glasses", EqualBrightnessChannels{1, 2}, {1, 2}, {1, 0, 0, 1}, {blocked, 1, blocked, 1}},
    {"green", "Green Glasses (classic dots)", std::nullopt, {0, 2}, {0, 1, 0, 1}, {1, blocked, blocked, 1}},
    {"blue", "Blue Glasses", EqualBrightnessChannels{1, 0}, {1, 0}, {0, 0, 1, 1}, {1, 1, blocked, 1}},
}};

}  // namespace

const std::array<Glasses, 3> Glasses::allCases{red, green, blue};

std::optional<Glasses> Glasses::fromRawValue(std::string_view rawValue) {
    for (Glasses glasses : allCases) {
        if (glasses.rawValue() == rawValue) return glasses;
    }
    return std::nullopt;
}

std::string_view Glasses::rawValue() const { return rows[value_].rawValue; }
std::string_view Glasses::title() const { return rows[value_].title; }
std::optional<EqualBrightnessChannels> Glasses::equalBrightnessChannels() const {
    return rows[value_].equalBrightnessChannels;
}
EqualBrightnessChannels Glasses::strongerPrivacyChannels() const { return rows[value_].strongerPrivacyChannels; }
Color Glasses::dotColor() const { return rows[value_].dotColor; }
Color Glasses::textColor() const { return rows[value_].textColor; }

}  // namespace quillane
