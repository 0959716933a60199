#include "platform/cpu/shading_table.h"

#include "platform/cpu/draw.h"
#include "platform/cpu/dot_pattern.h"

namespace quillane::cpu {

namespace {

std::uint32_t pixelOf(metal::float4 c) {
    return std::uint32_t(unorm8(c.z)) | std::uint32_t(unorm8(c.y)) << 8 | std::uint32_t(unorm8(c.x)) << 16 |
           std::uint32_t(unorm8(c.w)) << 24;
}

}  // namespace

ShadingTable::ShadingTable(const program::Uniforms& uniforms) {
    const bool classic = uniforms.equalBrightness < 0.5f;
    const bool stronger = !classic && uniforms.strongerPrivacy > 0.5f;
    // Classic mode reads the white-dot bit; cases 2 and 3 never occur and repeat 0 and 1.
    caseShift_ = classic ? 2 : stronger ? DotPattern::strongerShift : 0;
    caseCount_ = stronger ? strongerCases : cases;
    static_assert(DotPattern::whiteDot == 4 && DotPattern::brightLevel == 1 && DotPattern::freeDot == 2);
    pixels_.resize(std::size_t(caseCount_) * (steps + 1));
    for (int kase = 0; kase < caseCount_; ++kase) {
        for (int step = 0; step <= steps; ++step) {
            const float brightness = program::pageLevel(float(step) / steps, uniforms);
            pixels_[std::size_t(kase) * (steps + 1) + step] =
                pixelOf(classic    ? program::classicColor(brightness, kase & 1, uniforms)
                        : stronger ? program::strongerColor(brightness, float(kase & 7), (kase & 8) != 0, uniforms)
                                   : program::equalBrightnessColor(brightness, kase & 1, kase & 2, uniforms));
        }
    }
    while (textEnd_ < steps && sameInEveryCase(textEnd_ + 1, 0)) ++textEnd_;
    while (pageStart_ > 0 && sameInEveryCase(pageStart_ - 1, steps)) --pageStart_;
}

bool ShadingTable::sameInEveryCase(int step, int as) const {
    for (int kase = 0; kase < caseCount_; ++kase)
        if (at(kase, step) != at(kase, as)) return false;
    return true;
}

}  // namespace quillane::cpu
