#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillane::privacy {

// A picture as the program keeps it: blue, green, red, alpha bytes, rows without gaps.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// A page that onlookers try to read, at the size of text on a display of scale 2; the same page
// without its text; and the words, as they are written.
struct TestPage {
    std::string name;
    Picture clean;
    Picture blank;
    std::string text;
    // The top-left corner of the part that a crop of it shows.
    int cropX = 40;
    int cropY = 40;
};

// The pages of every kind of surface, in this order: "light" (a heading and a few hundred words
// of body text, black on white), "dark" (light text on a dark background, as dark themes draw
// it), "mixed" (a dark window beside a light one, each with its own text) and "large" (headings
// at two and three times the body size, bold). Drawn with Qt; needs a QGuiApplication.
std::vector<TestPage> makeTestPages();

}  // namespace quillane::privacy
