#include "platform/cpu/fast_surround.h"

#include <algorithm>
#include <vector>

#include "platform/cpu/gpu_engine.h"

namespace quillane::cpu {

namespace {

// Light taps of a grid of blocks, row after row.
class Counts {
public:
    Counts(int columns, int rows) : columns_(std::size_t(columns)), values_(columns_ * std::size_t(rows)) {}
    int& at(int column, int row) { return values_[std::size_t(row) * columns_ + std::size_t(column)]; }

private:
    std::size_t columns_;
    std::vector<int> values_;
};

// The program's tap along one side, in whole numbers: the block's first texel and 4 + 8 × tap,
// the edge's texel past the edge.
int tapTexel(int block, int tap, int size) {
    const int block16 = int(program::surroundBlock);
    return std::clamp(block * block16 + 4 + 8 * tap, 0, size - 1);
}

// The program's light tap, on the texel's blue, green, red bytes.
int lightTap(const std::uint8_t* texel) { return 54 * texel[2] + 183 * texel[1] + 19 * texel[0] >= 128 * 255 ? 1 : 0; }

}  // namespace

void fastSurround(const DrawCall& call) {
    const CpuTexture& source = *call.source;
    const int reach = int(program::surroundReach);
    const gpu::ScissorRect& area = call.scissor;
    const int left = area.x - reach, top = area.y - reach;
    const int columns = area.width + 2 * reach, rows = area.height + 2 * reach;
    // Each block's own four taps, then their sums along rows; rows of blocks across the workers.
    Counts own(columns, rows), across(area.width, rows);
    GpuEngine::shared().forEachBand(rows, [&](int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int column = 0; column < columns; ++column) {
                int count = 0;
                for (int ty = 0; ty < 2; ++ty) {
                    const std::uint8_t* line =
                        source.bytes() + std::size_t(tapTexel(top + row, ty, source.height())) * source.bytesPerRow();
                    for (int tx = 0; tx < 2; ++tx) {
                        count += lightTap(line + std::size_t(tapTexel(left + column, tx, source.width())) * 4);
                    }
                }
                own.at(column, row) = count;
            }
            for (int column = 0; column < area.width; ++column) {
                int count = 0;
                for (int d = 0; d <= 2 * reach; ++d) count += own.at(column + d, row);
                across.at(column, row) = count;
            }
        }
    });
    // Along columns.
    CpuTexture& target = *call.target;
    for (int row = 0; row < area.height; ++row) {
        std::uint8_t* texel = target.bytes() + std::size_t(area.y + row) * target.bytesPerRow() + std::size_t(area.x) * 4;
        for (int column = 0; column < area.width; ++column, texel += 4) {
            int count = 0;
            for (int d = 0; d <= 2 * reach; ++d) count += across.at(column, row + d);
            const std::uint8_t dark = program::isDarkSurround(float(count)) ? 255 : 0;
            texel[0] = texel[1] = texel[2] = dark;
            texel[3] = 255;
        }
    }
}

}  // namespace quillane::cpu
