#include "platform/cpu/fast_surround.h"

#include <cmath>
#include <vector>

namespace quillane::cpu {

namespace {

// Light taps of a grid of blocks, row after row.
class Counts {
public:
    Counts(int columns, int rows) : columns_(std::size_t(columns)), values_(columns_ * std::size_t(rows)) {}
    float& at(int column, int row) { return values_[std::size_t(row) * columns_ + std::size_t(column)]; }

private:
    std::size_t columns_;
    std::vector<float> values_;
};

}  // namespace

void fastSurround(const DrawCall& call) {
    const metal::texture2d<float> screen = viewOf(call.source);
    const float width = float(call.source->width()), height = float(call.source->height());
    const int reach = int(program::surroundReach);
    const gpu::ScissorRect& area = call.scissor;
    const int left = area.x - reach, top = area.y - reach;
    const int columns = area.width + 2 * reach, rows = area.height + 2 * reach;
    // Each block's own four taps.
    Counts own(columns, rows);
    for (int row = 0; row < rows; ++row) {
        const float blockY = float(top + row);
        for (int column = 0; column < columns; ++column) {
            const float blockX = float(left + column);
            float count = 0.0f;
            for (float tap = 0.0f; tap < 4.0f; tap += 1.0f) {
                const metal::uint2 texel(metal::uint(program::surroundTexel(blockX, tap - 2.0f * std::floor(tap / 2.0f), width)),
                                         metal::uint(program::surroundTexel(blockY, std::floor(tap / 2.0f), height)));
                count += program::lightTap(screen.read(texel));
            }
            own.at(column, row) = count;
        }
    }
    // Along rows, then along columns.
    Counts across(area.width, rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < area.width; ++column) {
            float count = 0.0f;
            for (int d = 0; d <= 2 * reach; ++d) count += own.at(column + d, row);
            across.at(column, row) = count;
        }
    }
    CpuTexture& target = *call.target;
    for (int row = 0; row < area.height; ++row) {
        std::uint8_t* texel = target.bytes() + std::size_t(area.y + row) * target.bytesPerRow() + std::size_t(area.x) * 4;
        for (int column = 0; column < area.width; ++column, texel += 4) {
            float count = 0.0f;
            for (int d = 0; d <= 2 * reach; ++d) count += across.at(column, row + d);
            const std::uint8_t dark = program::isDarkSurround(count) ? 255 : 0;
            texel[0] = texel[1] = texel[2] = dark;
            texel[3] = 255;
        }
    }
}

}  // namespace quillane::cpu
