#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "filter/glasses.h"

namespace quillane {

// One choice of the text level menu.
struct TextLevel {
    std::string_view title;
    float level;
};

// What the user has chosen. Nothing is validated here: the renderer clamps what it sends.
struct FilterSettings {
    Glasses glasses = Glasses::red;
    bool invert = false;
    // Encoded grey level at which text shows through the glasses (equal-brightness mode).
    float textLevel = 0.13f;
    // Share of the solver channel's linear light that the lenses let through.
    float lensLeak = 0.0f;
    // A dimmer page through the glasses, with noise over text and page alike, so that an
    // onlooker who sees colour cannot read the text either. Green glasses are then drawn in the
    // equal-brightness mode too.
    bool strongerPrivacy = false;

    static constexpr std::array<TextLevel, 3> textLevels{{
        {"Dark (easiest to read with glasses)", 0.13f},
        {"Medium", 0.5f},
        {"Light (hardest to read without glasses)", 0.7f},
    }};
    static constexpr float maximumLensLeak = 0.25f;

    // The channels that the picture is solved with, when it is drawn in the equal-brightness
    // mode: the glasses' own pair, or with Stronger Privacy the pair it solves with.
    std::optional<EqualBrightnessChannels> equalBrightnessChannels() const {
        if (strongerPrivacy) return glasses.strongerPrivacyChannels();
        return glasses.equalBrightnessChannels();
    }

    friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
};

}  // namespace quillane
