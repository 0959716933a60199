/*
 * Pins the plain data the filter is built on: the glasses table, the settings' defaults and
 * limits, and the luminance weights. Glasses are compared with a table of expected rows, then
 * parsed back from their raw values, so name and case must round-trip. Settings are also checked
 * for the channel pair they pick from their glasses. Floats are compared exactly, so even a tiny
 * change to a constant fails.
 */
#include <gtest/gtest.h>

#include "filter/brightness_weights.h"
#include "filter/filter_settings.h"
#include "filter/glasses.h"

namespace quillane {
namespace {

TEST(Glasses, CasesInMenuOrderWithTheirProperties) {
    struct Row {
        std::string_view rawValue, title;
        int passChannel;
        // Empty for green, which has a channel pair only under Stronger Privacy.
        std::optional<EqualBrightnessChannels> channels;
        // The solver channel comes first, then the free one: red's {1, 2} solves in green and
        // leaves blue free.
        EqualBrightnessChannels strongerPrivacyChannels;
        Color dotColor, textColor;
    };
    // About 0.1333, so not equal to the default text level of 0.13.
    const float blocked = 34.0f / 255.0f;
    const Row rows[] = {
        {"red", "Red Glasses", 0, EqualBrightnessChannels{1, 2}, {1, 2}, {1, 0, 0, 1}, {blocked, 1, blocked, 1}},
        {"green", "Green Glasses (classic dots)", 1, std::nullopt, {0, 2}, {0, 1, 0, 1}, {1, blocked, blocked, 1}},
        {"blue", "Blue Glasses", 2, EqualBrightnessChannels{1, 0}, {1, 0}, {0, 0, 1, 1}, {1, 1, blocked, 1}},
    };
    // Fatal on mismatch, because the loop indexes three entries.
    ASSERT_EQ(Glasses::allCases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Glasses glasses = Glasses::allCases[i];
        SCOPED_TRACE(rows[i].rawValue);
        EXPECT_EQ(glasses.rawValue(), rows[i].rawValue);
        EXPECT_EQ(glasses.title(), rows[i].title);
        EXPECT_EQ(glasses.passChannel(), rows[i].passChannel);
        EXPECT_EQ(glasses.equalBrightnessChannels(), rows[i].channels);
        EXPECT_EQ(glasses.strongerPrivacyChannels(), rows[i].strongerPrivacyChannels);
        // The settings solve with the glasses' own pair, and with Stronger Privacy's.
        EXPECT_EQ((FilterSettings{glasses, false}).equalBrightnessChannels(), rows[i].channels);
        // Stronger Privacy is the fifth value, so text level and lens leak are spelled out at
        // their defaults to reach it.
        EXPECT_EQ((FilterSettings{glasses, false, 0.13f, 0.0f, true}).equalBrightnessChannels(),
                  rows[i].strongerPrivacyChannels);
        EXPECT_EQ(glasses.dotColor(), rows[i].dotColor);
        EXPECT_EQ(glasses.textColor(), rows[i].textColor);
        EXPECT_EQ(Glasses::fromRawValue(rows[i].rawValue), glasses);
    }
    EXPECT_EQ(blocked, 0.13333334f);
}

TEST(Glasses, ParsesOnlyExactLowerCaseNames) {
    // Near misses in case, spacing and length; "re" shows that a prefix is not enough.
    for (std::string_view name : {"Red", "RED", "gReen", " blue", "blue ", "", "redd", "re"}) {
        EXPECT_EQ(Glasses::fromRawValue(name), std::nullopt) << '"' << name << '"';
    }
}

TEST(FilterSettings, DefaultsAndMemberwiseConstruction) {
    const FilterSettings defaults;
    EXPECT_EQ(defaults.glasses, Glasses::red);
    EXPECT_FALSE(defaults.invert);
    EXPECT_EQ(defaults.textLevel, 0.13f);
    EXPECT_EQ(defaults.lensLeak, 0.0f);
    // Ties the default to the first level on offer, so neither can change alone.
    EXPECT_EQ(defaults.textLevel, FilterSettings::textLevels[0].level);

    const FilterSettings blue{Glasses::blue, true};
    EXPECT_EQ(blue, (FilterSettings{Glasses::blue, true, 0.13f, 0.0f}));
}

TEST(FilterSettings, TextLevelsAndMaximumLensLeak) {
    ASSERT_EQ(FilterSettings::textLevels.size(), 3u);
    EXPECT_EQ(FilterSettings::textLevels[0].title, "Dark (easiest to read with glasses)");
    EXPECT_EQ(FilterSettings::textLevels[0].level, 0.13f);
    EXPECT_EQ(FilterSettings::textLevels[1].title, "Medium");
    EXPECT_EQ(FilterSettings::textLevels[1].level, 0.5f);
    EXPECT_EQ(FilterSettings::textLevels[2].title, "Light (hardest to read without glasses)");
    EXPECT_EQ(FilterSettings::textLevels[2].level, 0.7f);
    EXPECT_EQ(FilterSettings::maximumLensLeak, 0.25f);
}

TEST(BrightnessWeights, LuminanceRowsOfBothColourSpaces) {
    // Weights run red, green, blue and each row sums to 1, giving full white a brightness of 1.
    EXPECT_EQ(BrightnessWeights::sRGB, (Weights{0.2126f, 0.7152f, 0.0722f}));
    EXPECT_EQ(BrightnessWeights::displayP3, (Weights{0.229f, 0.6917f, 0.0793f}));
}

}  // namespace
}  // namespace quillane
