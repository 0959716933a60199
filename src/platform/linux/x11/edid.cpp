#include "platform/linux/x11/edid.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillane::x11 {

namespace {

struct Chromaticity {
    double x, y;
};

// Display P3's primaries: red, green, blue.
constexpr std::array<Chromaticity, 3> displayP3{{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}};
// Panels state their primaries in steps of 1/1024 and are measured loosely.
constexpr double tolerance = 0.01;

// Which side of the line a → b the point lies on, as a distance (positive: left).
double side(Chromaticity a, Chromaticity b, Chromaticity p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::max(1e-9, std::hypot(dx, dy));
    return (dx * (p.y - a.y) - dy * (p.x - a.x)) / length;
}

bool inside(const std::array<Chromaticity, 3>& t, Chromaticity p) {
    const double sign = side(t[0], t[1], t[2]) >= 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
        if (sign * side(t[i], t[(i + 1) % 3], p) < -tolerance) return false;
    }
    return true;
}

// A primary's coordinate: eight high bits in its own byte, two low bits packed in byte 25 or 26.
double coordinate(std::span<const std::uint8_t> edid, int index) {
    const int low = (edid[25 + index / 4] >> (6 - 2 * (index % 4))) & 3;
    return ((edid[27 + index] << 2) | low) / 1024.0;
}

}  // namespace

bool coversDisplayP3(std::span<const std::uint8_t> edid) {
    constexpr std::array<std::uint8_t, 8> header{0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    if (edid.size() < 128 || !std::equal(header.begin(), header.end(), edid.begin())) return false;
    const std::array<Chromaticity, 3> panel{{{coordinate(edid, 0), coordinate(edid, 1)},
                                             {coordinate(edid, 2), coordinate(edid, 3)},
                                             {coordinate(edid, 4), coordinate(edid, 5)}}};
    return std::ranges::all_of(displayP3, [&](Chromaticity primary) { return inside(panel, primary); });
}

}  // namespace quillane::x11
