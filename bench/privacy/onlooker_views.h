#pragma once

#include <string>
#include <vector>

#include "privacy/test_page.h"
#include "privacy/word_reader.h"

namespace quillane::privacy {

// One way an onlooker without the glasses may look at the screen, as the grey picture that is
// given to the reader.
struct View {
    std::string name;
    // "sharp", "blurred" (σ 1, 2 or 4 pixels), or a viewing distance ("0.5 m", "1 m", "2 m").
    std::string group;
    GreyImage image;
};

// The views of a picture on a 220 ppi display: luminance (CIE Y) and the red–green and
// blue–yellow opponent channels of S-CIELAB, sharp and blurred (Gaussian σ 1, 2, 4 pixels);
// hue classes (warm or cool, and three sectors of 120° of CIELAB hue), classified before and after
// blurring; and the S-CIELAB rendering as seen from 0.5, 1 and 2 m, as L*, a*, b* and hue classes.
// Each in both polarities.
std::vector<View> onlookerViews(const Picture& picture);

}  // namespace quillane::privacy
