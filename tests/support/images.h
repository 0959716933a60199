#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter/filter_program.h"

namespace quillane::test {

// Pixels as the program keeps them: blue, green, red, alpha bytes, rows without gaps.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* at(int x, int y) const { return bytes.data() + (std::size_t(y) * width + x) * 4; }
    std::uint8_t* at(int x, int y) { return bytes.data() + (std::size_t(y) * width + x) * 4; }
};

// Random opaque pixels, the same for the same seed.
Pixels randomPixels(int width, int height, unsigned seed);
// Random premultiplied pixels of random coverage.
Pixels randomTranslucentPixels(int width, int height, unsigned seed);
// A page: white, with black lines of text, grey boxes and a band of noise.
Pixels pagePixels(int width, int height, unsigned seed);

// Success when both pictures have one size and no channel differs by more than one step of 255.
testing::AssertionResult withinOneStep(const Pixels& actual, const Pixels& expected);

// The filter program run pixel by pixel on the CPU, straight from its functions: the
// reference that every drawing path is compared with.
Pixels referenceRender(const Pixels& source, int targetWidth, int targetHeight, const program::Uniforms& uniforms);

// Writes a PNG with Qt, so that the program's own encoder is not used to make its inputs.
void savePNG(const Pixels& pixels, const std::string& path);
// Reads any image file with Qt into premultiplied blue, green, red, alpha.
Pixels loadImage(const std::string& path);

// Keeps the picture for the documentation as `name`, where QUILLANE_TEST_SCREENSHOTS names a folder.
void keepForTheReadme(const Pixels& picture, const std::string& name);

// A fresh, empty directory for one test's files.
std::string temporaryDirectory();

}  // namespace quillane::test
