/*
 * Builds 128-byte EDID blocks from known primaries and checks which ones x11::coversDisplayP3
 * accepts, then cuts short or spoils an accepted block to see it refused.
 */
#include "platform/linux/x11/edid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace quillane {
namespace {

// An EDID block whose primaries are these (x, y) chromaticities: red, green, blue, white.
std::vector<std::uint8_t> edid(std::array<double, 8> xy) {
    std::vector<std::uint8_t> block(128, 0);
    const std::uint8_t header[] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    std::copy(std::begin(header), std::end(header), block.begin());
    for (int i = 0; i < 8; ++i) {
        // Ten bits per coordinate: red x 0.640 becomes 655, whose high eight bits (163) go to byte
        // 27 and low two (3) to the top of byte 25. Bytes 25 and 26 each gather four coordinates,
        // hence the |= onto zeros.
        const int value = int(std::lround(xy[std::size_t(i)] * 1024));
        block[std::size_t(27 + i)] = std::uint8_t(value >> 2);
        block[std::size_t(25 + i / 4)] |= std::uint8_t((value & 3) << (6 - 2 * (i % 4)));
    }
    return block;
}

TEST(Edid, TellsWideGamutPanelsByTheirPrimaries) {
    struct Case {
        const char* name;
        std::array<double, 8> primaries;
        bool p3;
    };
    // Primaries slightly inside P3 still count, but a wide green alone doesn't: Adobe RGB's red
    // stops at x 0.640, short of 0.680.
    const Case cases[] = {
        {"sRGB", {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290}, false},
        {"Display P3", {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}, true},
        {"P3 as a panel states it", {0.677, 0.319, 0.268, 0.686, 0.151, 0.062, 0.3127, 0.3290}, true},
        {"Adobe RGB", {0.640, 0.330, 0.210, 0.710, 0.150, 0.060, 0.3127, 0.3290}, false},
        {"Rec. 2020", {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(x11::coversDisplayP3(edid(c.primaries)), c.p3) << c.name;
}

TEST(Edid, AnythingElseIsNoP3) {
    auto p3 = edid({0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290});
    EXPECT_FALSE(x11::coversDisplayP3(std::span(p3).first(127)));
    // Only the header is now wrong; the primaries still say P3.
    p3[0] = 1;
    EXPECT_FALSE(x11::coversDisplayP3(p3));
    EXPECT_FALSE(x11::coversDisplayP3({}));
}

}  // namespace
}  // namespace quillane
