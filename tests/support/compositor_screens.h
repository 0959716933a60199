#pragma once

#include <string>

#include "filter/filter_settings.h"
#include "support/images.h"
#include "support/screen_comparison.h"

namespace quillane::test {

// For the tests of desktops whose compositor draws the filter: what a screen shows compared
// with the software GPU's filter of what it showed before.

// The software GPU's filter of a picture of a screen of this scale (sRGB).
Pixels filtered(const Pixels& picture, const FilterSettings& settings, float scale);
// The settings as the application's settings file in `configHome` holds them.
void writeSettings(const std::string& configHome, const FilterSettings& settings);
// A picture for the README, where QUILLANE_TEST_SCREENSHOTS names a folder.
void keepForTheReadme(const Pixels& picture, const std::string& name);

}  // namespace quillane::test
