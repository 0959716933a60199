#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillane::test {

// A PNG file written sample by sample with libpng, with the chunks that say what its colours
// are: for the decoder's tests, independent of the program's own encoder.
struct PngFixture {
    PngFixture(int width_, int height_, int bitDepth_, int colourType_, std::vector<std::uint16_t> samples_)
        : width(width_), height(height_), bitDepth(bitDepth_), colourType(colourType_), samples(std::move(samples_)) {}

    int width;
    int height;
    int bitDepth;    // 8 or 16
    int colourType;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 4 grey and alpha, 6 RGB and alpha
    std::vector<std::uint16_t> samples;                         // row after row, channel after channel
    std::optional<std::array<std::uint16_t, 3>> transparent;    // tRNS: the colour that is transparent (grey: [0])
    std::optional<double> gamma;                                // gAMA: encoded = light ^ gamma
    std::optional<std::array<double, 8>> chromaticities;        // cHRM: white x, y, red x, y, green x, y, blue x, y
    bool sRGB = false;                                          // sRGB
    bool interlaced = false;                                    // Adam7
    std::vector<std::uint8_t> iccProfile;                       // iCCP
};

void writePngFixture(const PngFixture& fixture, const std::string& path);

}  // namespace quillane::test
