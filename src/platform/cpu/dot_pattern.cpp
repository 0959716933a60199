#include "platform/cpu/dot_pattern.h"

#include <cstring>
#include <vector>

#include "platform/cpu/gpu_engine.h"

namespace quillane::cpu {

namespace {

using program::Uniforms;

// The cell of each column and of each row, for one kind of cell.
struct Cells {
    std::vector<metal::uint> x, y;
    std::size_t columns() const { return x.empty() ? 0 : x.back() + 1; }
    std::size_t rows() const { return y.empty() ? 0 : y.back() + 1; }
};

template <class CellOf>
Cells cellsOf(int width, int height, CellOf cellOf) {
    Cells cells{std::vector<metal::uint>(width), std::vector<metal::uint>(height)};
    for (int x = 0; x < width; ++x) cells.x[x] = cellOf(metal::float4(x + 0.5f, 0.5f, 0.0f, 1.0f)).x;
    for (int y = 0; y < height; ++y) cells.y[y] = cellOf(metal::float4(0.5f, y + 0.5f, 0.0f, 1.0f)).y;
    return cells;
}

// One code per cell, each computed once.
template <class CodeOf>
std::vector<std::uint8_t> codesPerCell(const Cells& cells, CodeOf codeOf) {
    const std::size_t columns = cells.columns();
    std::vector<std::uint8_t> grid(columns * cells.rows());
    GpuEngine::shared().forEachBand(int(cells.rows()), [&](int first, int end) {
        for (int cy = first; cy < end; ++cy)
            for (std::size_t cx = 0; cx < columns; ++cx) grid[cy * columns + cx] = std::uint8_t(codeOf(metal::uint2(metal::uint(cx), metal::uint(cy))));
    });
    return grid;
}

}  // namespace

DotPattern::DotPattern(const Key& key)
    : stride_(std::size_t(key.width) + padding), codes_(stride_ * key.height) {
    if (codes_.empty()) return;
    Uniforms uniforms{};
    uniforms.pointSize = key.pointSize;
    uniforms.whiteShare = key.whiteShare;
    const Cells dots = cellsOf(key.width, key.height, [&](metal::float4 p) { return program::dotCell(p, uniforms); });
    const Cells levels = cellsOf(key.width, key.height, [&](metal::float4 p) { return program::levelCell(p, uniforms); });
    const auto white = codesPerCell(dots, [&](metal::uint2 cell) {
        return program::isWhiteDot(cell, uniforms) ? whiteDot : 0;
    });
    const auto level = codesPerCell(levels, [](metal::uint2 cell) {
        return (program::isBrightLevel(cell) ? brightLevel : 0) | (program::hasFreeDot(cell) ? freeDot : 0);
    });
    GpuEngine::shared().forEachBand(key.height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::uint8_t* codes = codes_.data() + std::size_t(y) * stride_;
            // Rows within one cell are alike.
            if (y > first && dots.y[y] == dots.y[y - 1] && levels.y[y] == levels.y[y - 1]) {
                std::memcpy(codes, codes - stride_, key.width);
                continue;
            }
            const std::uint8_t* whiteRow = white.data() + dots.y[y] * dots.columns();
            const std::uint8_t* levelRow = level.data() + levels.y[y] * levels.columns();
            for (int x = 0; x < key.width; ++x) codes[x] = whiteRow[dots.x[x]] | levelRow[levels.x[x]];
        }
    });
}

}  // namespace quillane::cpu
