#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/filter_program.h"
#include "platform/page_buffer.h"

namespace quillane::cpu {

// The program's dot pattern over a target: which dots each pixel lies on. It depends only on
// the pixel's position, the point size and the share of white dots, never on the picture, so
// one pattern serves every frame of a size.
class DotPattern {
public:
    struct Key {
        int width = 0;
        int height = 0;
        float pointSize = 1;
        float whiteShare = 0;
        bool strongerPrivacy = false;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(int width, int height, const program::Uniforms& uniforms) {
        return {width, height, uniforms.pointSize, uniforms.whiteShare, uniforms.strongerPrivacy > 0.5f};
    }

    // The bits of a pixel's code.
    static constexpr std::uint8_t brightLevel = 1;  // equal brightness: the level cell is bright
    static constexpr std::uint8_t freeDot = 2;      // equal brightness: the free channel is on
    static constexpr std::uint8_t whiteDot = 4;     // classic: the dot is white
    static constexpr int strongerShift = 3;         // stronger privacy: the case, in bits 3 … 6
    // Rows are padded so that a vector may load past a row's last code.
    static constexpr int padding = 64;

    // Built across the engine's workers; call it on the engine's scheduler. Empty when there is
    // no memory for it.
    explicit DotPattern(const Key& key);
    bool empty() const { return codes_.empty(); }

    const std::uint8_t* row(int y) const { return codes_.data() + std::size_t(y) * stride_; }
    std::size_t bytes() const { return codes_.size(); }

private:
    std::size_t stride_;
    PageBuffer codes_;
};

}  // namespace quillane::cpu
