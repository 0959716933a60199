/*
 * Feeds computed pictures to repeatedTile and checks the size and pixels of the block it finds, or
 * that it finds none. A picture is a function of the position; tileOf draws it into memory once
 * and hands out ranges of rows when asked, as a reader of a real image would. The same function
 * then gives the pixels expected of the tile.
 */
#include "platform/linux/x11/capture/repeated_tile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace quillane::x11 {
namespace {

struct Picture {
    int width;
    int height;
    std::function<std::uint32_t(int x, int y)> pixel;
};

std::optional<Tile> tileOf(const Picture& picture, int largest) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) pixels.push_back(picture.pixel(x, y));
    }
    // The reader fills rows in place and does not resize it, so the caller must have made room for
    // count rows of the full width. Returning true says the rows were read.
    return repeatedTile(picture.width, picture.height, largest, [&](int y, int count, std::vector<std::uint32_t>& rows) {
        std::memcpy(rows.data(), &pixels[std::size_t(y) * std::size_t(picture.width)],
                    std::size_t(count) * std::size_t(picture.width) * sizeof(std::uint32_t));
        return true;
    });
}

// Seeds a new generator from the position, so a pixel has the same value whenever it is asked for.
// The expected pixels can therefore be computed again after the search.
std::uint32_t noise(int x, int y) {
    std::mt19937 random(std::uint32_t(x * 7919 + y));
    return random();
}

struct Case {
    const char* name;
    Picture picture;
    int largest;
    std::optional<std::pair<int, int>> size;
};

TEST(RepeatedTile, IsTheSmallestBlockThePictureRepeatsEverywhere) {
    // The plaid is 6 wide because that is the least common multiple of its row periods 2 and 3,
    // and 2 high because the rows alternate. The single odd pixel is the very last one, so a
    // search that stopped before the end would wrongly give 1 by 1. A 10 by 12 picture fits within
    // 64, so it may be its own block.
    const Case cases[] = {
        {"a colour", {50, 40, [](int, int) { return 0x336699u; }}, 64, {{1, 1}}},
        {"stripes", {50, 40, [](int x, int) { return std::uint32_t(x % 3); }}, 64, {{3, 1}}},
        {"a checkerboard", {50, 40, [](int x, int y) { return std::uint32_t((x + y) % 2); }}, 64, {{2, 2}}},
        // Rows of periods 2 and 3 in turns, over more rows than are read at a time.
        {"a plaid", {200, 300, [](int x, int y) { return std::uint32_t(y % 2 ? x % 3 : 10 + x % 2); }}, 64, {{6, 2}}},
        {"a block as large as allowed", {100, 90, [](int x, int y) { return noise(x % 16, y % 16); }}, 16, {{16, 16}}},
        {"a block larger than allowed", {100, 90, [](int x, int y) { return noise(x % 17, y % 16); }}, 16, {}},
        {"noise", {100, 90, noise}, 64, {}},
        {"one pixel off a colour", {100, 300, [](int x, int y) { return std::uint32_t(x == 99 && y == 299); }}, 64, {}},
        {"a picture within the largest block", {10, 12, noise}, 64, {{10, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = tileOf(c.picture, c.largest);
        ASSERT_EQ(tile.has_value(), c.size.has_value());
        if (!tile) continue;
        EXPECT_EQ(std::pair(tile->width, tile->height), *c.size);
        for (int y = 0; y < tile->height; ++y) {
            for (int x = 0; x < tile->width; ++x) {
                // The tile's rows follow each other without padding: in the 6 by 2 plaid, pixel
                // (1, 1) is at index 7.
                ASSERT_EQ(tile->pixels[std::size_t(y * tile->width + x)], c.picture.pixel(x, y)) << x << ", " << y;
            }
        }
    }
}

TEST(RepeatedTile, IsNoneWhenThePictureCannotBeRead) {
    // A failed read gives no tile, rather than one found in rows that were never filled.
    EXPECT_FALSE(repeatedTile(50, 40, 64, [](int, int, std::vector<std::uint32_t>&) { return false; }));
}

}  // namespace
}  // namespace quillane::x11
