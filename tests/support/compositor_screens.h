#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filter/filter_settings.h"
#include "support/images.h"

namespace quillane::test {

// For the tests of desktops whose compositor draws the filter: what a screen shows compared
// with the software GPU's filter of what it showed before.

// The largest difference of one channel between two pictures; 255 when their sizes differ.
int largestDifference(const Pixels& a, const Pixels& b);
// Whether the screen `shot` comes to show `expected` within ±2 of 255.
testing::AssertionResult comesToShow(const std::function<Pixels()>& shot, const Pixels& expected);
// The software GPU's filter of a picture of a screen of this scale (sRGB).
Pixels filtered(const Pixels& picture, const FilterSettings& settings, float scale);
// The settings as the application's settings file in `configHome` holds them.
void writeSettings(const std::string& configHome, const FilterSettings& settings);

}  // namespace quillane::test
