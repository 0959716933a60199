#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillane::x11 {

// A block of pixels that a picture repeats from its top-left corner, rows top down.
struct Tile {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads `count` whole rows of the picture from row `y` into `rows`; false when it can't.
using ReadRows = std::function<bool(int y, int count, std::vector<std::uint32_t>& rows)>;

// The smallest block of at most `largest` pixels either way that the picture of `width` by
// `height` pixels repeats everywhere; none when there is none, or a read fails. The picture is
// read twice, a few rows at a time: once to find the block, once to check every pixel.
std::optional<Tile> repeatedTile(int width, int height, int largest, const ReadRows& read);

}  // namespace quillane::x11
