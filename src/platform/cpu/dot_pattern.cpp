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
};

template <class CellOf>
Cells cellsOf(int width, int height, CellOf cellOf) {
    Cells cells{std::vector<metal::uint>(width), std::vector<metal::uint>(height)};
    for (int x = 0; x < width; ++x) cells.x[x] = cellOf(metal::float4(x + 0.5f, 0.5f, 0.0f, 1.0f)).x;
    for (int y = 0; y < height; ++y) cells.y[y] = cellOf(metal::float4(0.5f, y + 0.5f, 0.0f, 1.0f)).y;
    return cells;
}

// The codes of one row of cells, each worked out once.
template <class CodeOf>
class CellRow {
public:
    CellRow(const Cells& cells, CodeOf codeOf) : cells_(cells), codeOf_(codeOf), codes_(cells.columns()) {}

    // Holds the row of cells of pixel row y; whether it had to be worked out.
    bool moveTo(int y) {
        if (held_ && row_ == cells_.y[y]) return false;
        held_ = true;
        row_ = cells_.y[y];
        for (std::size_t cx = 0; cx < codes_.size(); ++cx) {
            codes_[cx] = std::uint8_t(codeOf_(metal::uint2(metal::uint(cx), row_)));
        }
        return true;
    }
    std::uint8_t at(int x) const { return codes_[cells_.x[x]]; }

private:
    const Cells& cells_;
    CodeOf codeOf_;
    std::vector<std::uint8_t> codes_;
    bool held_ = false;
    metal::uint row_ = 0;
};

}  // namespace

DotPattern::DotPattern(const Key& key)
    : stride_(std::size_t(key.width) + padding), codes_(stride_ * key.height) {
    if (codes_.empty()) return;
    Uniforms uniforms{};
    uniforms.pointSize = key.pointSize;
    uniforms.whiteShare = key.whiteShare;
    const Cells dots = cellsOf(key.width, key.height, [&](metal::float4 p) { return program::dotCell(p, uniforms); });
    const Cells levels = cellsOf(key.width, key.height, [&](metal::float4 p) { return program::levelCell(p, uniforms); });
    // Stronger privacy's case is worked out only for its own patterns: it costs several hashes a cell.
    const auto dotOf = [&](metal::uint2 cell) {
        return (program::isWhiteDot(cell, uniforms) ? whiteDot : 0) |
               (key.strongerPrivacy ? program::strongerCase(cell) << strongerShift : 0);
    };
    const auto levelOf = [](metal::uint2 cell) {
        return (program::isBrightLevel(cell) ? brightLevel : 0) | (program::hasFreeDot(cell) ? freeDot : 0);
    };
    // Each band works out its own rows of cells, so a cell is worked out once, or twice where a
    // band's edge cuts it.
    GpuEngine::shared().forEachBand(key.height, [&](int first, int end) {
        CellRow white(dots, dotOf);
        CellRow level(levels, levelOf);
        for (int y = first; y < end; ++y) {
            std::uint8_t* codes = codes_.data() + std::size_t(y) * stride_;
            const bool newWhite = white.moveTo(y), newLevel = level.moveTo(y);
            if (y > first && !newWhite && !newLevel) {
                std::memcpy(codes, codes - stride_, key.width);
                continue;
            }
            for (int x = 0; x < key.width; ++x) codes[x] = white.at(x) | level.at(x);
        }
    });
}

}  // namespace quillane::cpu
