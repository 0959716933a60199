#include "platform/linux/x11/capture/repeated_tile.h"

#include <algorithm>

namespace quillane::x11 {

namespace {

// Rows at a time: a few megabytes on the widest screens.
constexpr int stripRows = 128;

// The smallest period, up to `largest`, of a sequence.
std::optional<int> smallestPeriod(const std::vector<std::uint64_t>& sequence, int largest) {
    const int length = int(sequence.size());
    for (int period = 1; period <= std::min(largest, length); ++period) {
        if (std::equal(sequence.begin() + period, sequence.end(), sequence.begin())) return period;
    }
    return std::nullopt;
}

std::uint64_t mixed(std::uint64_t hash, std::uint32_t pixel) { return (hash ^ pixel) * 0x100000001b3ULL; }

// Calls `visit(y, row)` for every row, reading a strip at a time.
template <class Visit>
bool eachRow(int width, int height, const ReadRows& read, Visit visit) {
    std::vector<std::uint32_t> strip;
    for (int top = 0; top < height; top += stripRows) {
        const int count = std::min(stripRows, height - top);
        strip.resize(std::size_t(width) * std::size_t(count));
        if (!read(top, count, strip)) return false;
        for (int i = 0; i < count; ++i) visit(top + i, &strip[std::size_t(i) * std::size_t(width)]);
    }
    return true;
}

}  // namespace

std::optional<Tile> repeatedTile(int width, int height, int largest, const ReadRows& read) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // A picture repeats a block when its columns repeat and its rows repeat; hashes of them find
    // the periods, and every pixel is then checked against the block.
    std::vector<std::uint64_t> rowHashes(std::size_t(height), 0xcbf29ce484222325ULL);
    std::vector<std::uint64_t> columnHashes(std::size_t(width), 0xcbf29ce484222325ULL);
    const bool hashed = eachRow(width, height, read, [&](int y, const std::uint32_t* row) {
        for (int x = 0; x < width; ++x) {
            rowHashes[std::size_t(y)] = mixed(rowHashes[std::size_t(y)], row[x]);
            columnHashes[std::size_t(x)] = mixed(columnHashes[std::size_t(x)], row[x]);
        }
    });
    const auto tileWidth = hashed ? smallestPeriod(columnHashes, largest) : std::nullopt;
    const auto tileHeight = hashed ? smallestPeriod(rowHashes, largest) : std::nullopt;
    if (!tileWidth || !tileHeight) return std::nullopt;
    Tile tile{*tileWidth, *tileHeight, {}};
    tile.pixels.reserve(std::size_t(tile.width) * std::size_t(tile.height));
    bool repeats = true;
    const bool checked = eachRow(width, height, read, [&](int y, const std::uint32_t* row) {
        if (y < tile.height) tile.pixels.insert(tile.pixels.end(), row, row + tile.width);
        const std::uint32_t* block = &tile.pixels[std::size_t(y % tile.height) * std::size_t(tile.width)];
        for (int x = 0; x < width && repeats; ++x) repeats = row[x] == block[x % tile.width];
    });
    if (!checked || !repeats) return std::nullopt;
    return tile;
}

}  // namespace quillane::x11
