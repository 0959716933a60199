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

// The page that onlookers try to read: a heading and a few hundred words of body text, black on
// white, at the size of body text on a display of scale 2; the same page without its text; and
// the words, as they are written.
struct TestPage {
    Picture clean;
    Picture blank;
    std::string text;
};

// Drawn with Qt; needs a QGuiApplication.
TestPage makeTestPage();

}  // namespace quillane::privacy
