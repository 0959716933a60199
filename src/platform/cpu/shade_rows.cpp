#include "platform/cpu/shade_rows.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/cpu/shade_rows.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace quillane::cpu::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using DU = hn::ScalableTag<std::uint32_t>;
using DF = hn::Rebind<float, DU>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

// The program's brightness of blue, green, red, alpha texels.
HWY_INLINE VF brightnessOf(VU texels) {
    const DF df;
    const auto channel = [&](VU bits) {
        const VI byte = hn::BitCast(DI(), hn::And(bits, hn::Set(DU(), 0xFFu)));
        return hn::Div(hn::ConvertTo(df, byte), hn::Set(df, 255.0f));
    };
    const VF red = channel(hn::ShiftRight<16>(texels)), green = channel(hn::ShiftRight<8>(texels));
    const VF blue = channel(texels);
    return hn::Add(hn::Add(hn::Mul(hn::Set(df, 0.2126f), red), hn::Mul(hn::Set(df, 0.7152f), green)),
                   hn::Mul(hn::Set(df, 0.0722f), blue));
}

HWY_INLINE VF brightnessOf(VF brightness) { return brightness; }

// The table's pixel of each lane's case at one step.
HWY_INLINE VU pickCase(const ShadingTable& table, VU kase, int step) {
    const DU du;
    const auto bit0 = hn::TestBit(kase, hn::Set(du, 1u)), bit1 = hn::TestBit(kase, hn::Set(du, 2u));
    const auto at = [&](int k) { return hn::Set(du, table.at(k, step)); };
    return hn::IfThenElse(bit1, hn::IfThenElse(bit0, at(3), at(2)), hn::IfThenElse(bit0, at(1), at(0)));
}

// The pixel of each lane's case among the 16 of `pixels`, from registers: a few vectors of the
// row and a lane look-up each.
HWY_INLINE VU pickStrongerCase(const std::uint32_t* pixels, VU kase) {
    const DU du;
    const std::size_t lanes = hn::Lanes(du);
    VU picked = hn::Zero(du);
    for (std::size_t first = 0; first < std::size_t(ShadingTable::strongerCases); first += lanes) {
        const VU offset = hn::Sub(kase, hn::Set(du, std::uint32_t(first)));
        const auto inPart = hn::Lt(offset, hn::Set(du, std::uint32_t(lanes)));
        const auto indices = hn::IndicesFromVec(du, hn::And(offset, hn::Set(du, std::uint32_t(lanes - 1))));
        picked = hn::IfThenElse(inPart, hn::TableLookupLanes(hn::LoadU(du, pixels + first), indices), picked);
    }
    return picked;
}

HWY_INLINE VU pixelsOf(const ShadingTable& table, VI step, VU kase) {
    const DI di;
    // Pure text or pure page, most of a real page: no look-up in memory.
    const bool stronger = table.caseCount() == ShadingTable::strongerCases;
    if (hn::AllTrue(di, hn::Lt(step, hn::Set(di, table.textEnd() + 1)))) {
        return stronger ? pickStrongerCase(table.pureText(), kase) : pickCase(table, kase, 0);
    }
    if (hn::AllTrue(di, hn::Gt(step, hn::Set(di, table.pageStart() - 1)))) {
        return stronger ? pickStrongerCase(table.purePage(), kase) : pickCase(table, kase, ShadingTable::steps);
    }
    const VI index = hn::Add(hn::Mul(hn::BitCast(di, kase), hn::Set(di, ShadingTable::steps + 1)), step);
    return hn::GatherIndex(DU(), table.data(), index);
}

// One vector of pixels; `In` is texels or brightness. Where `flips` (none: nowhere) is not 0,
// the pixel lies on a dark surround, and its brightness is read from the table's other end.
template <class In>
HWY_INLINE void shadeVector(const ShadingTable& table, const In* in, const std::uint8_t* codes,
                            const std::uint8_t* flips, std::uint32_t* out) {
    const DU du;
    const DF df;
    const DI di;
    const VF brightness = brightnessOf(hn::LoadU(hn::Rebind<In, DU>(), in));
    VI step = hn::Min(hn::Max(hn::NearestInt(hn::Mul(brightness, hn::Set(df, float(ShadingTable::steps)))), hn::Zero(di)),
                      hn::Set(di, ShadingTable::steps));
    if (flips) {
        const VU flip = hn::PromoteTo(du, hn::LoadU(hn::Rebind<std::uint8_t, DU>(), flips));
        step = hn::IfThenElse(hn::RebindMask(di, hn::Ne(flip, hn::Zero(du))),
                              hn::Sub(hn::Set(di, ShadingTable::steps), step), step);
    }
    const VU code = hn::PromoteTo(du, hn::LoadU(hn::Rebind<std::uint8_t, DU>(), codes));
    const VU kase = hn::And(hn::ShiftRightSame(code, table.caseShift()), hn::Set(du, std::uint32_t(table.caseCount() - 1)));
    hn::StoreU(pixelsOf(table, step, kase), du, out);
}

template <class In>
HWY_INLINE void shadeRow(const ShadingTable& table, const In* in, const std::uint8_t* codes, const std::uint8_t* flips,
                         std::uint32_t* out, std::size_t width) {
    const std::size_t lanes = hn::Lanes(DU());
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) shadeVector(table, in + x, codes + x, flips ? flips + x : nullptr, out + x);
    if (x == width) return;
    // The last, partial vector goes through copies, so that nothing is read or written past the
    // row; the pattern's rows and the flips are padded.
    HWY_ALIGN In inTail[HWY_MAX_BYTES / sizeof(std::uint32_t)] = {};
    HWY_ALIGN std::uint32_t outTail[HWY_MAX_BYTES / sizeof(std::uint32_t)];
    std::memcpy(inTail, in + x, (width - x) * sizeof(In));
    shadeVector(table, inTail, codes + x, flips ? flips + x : nullptr, outTail);
    std::memcpy(out + x, outTail, (width - x) * sizeof(std::uint32_t));
}

void ShadeTexels(const ShadingTable& table, const std::uint32_t* texels, const std::uint8_t* codes,
                 const std::uint8_t* flips, std::uint32_t* out, std::size_t width) {
    shadeRow(table, texels, codes, flips, out, width);
}

void ShadeBrightness(const ShadingTable& table, const float* brightness, const std::uint8_t* codes,
                     const std::uint8_t* flips, std::uint32_t* out, std::size_t width) {
    shadeRow(table, brightness, codes, flips, out, width);
}

std::int64_t ShadingTarget() { return HWY_TARGET; }

}  // namespace quillane::cpu::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quillane::cpu {

HWY_EXPORT(ShadeTexels);
HWY_EXPORT(ShadeBrightness);
HWY_EXPORT(ShadingTarget);

std::int64_t shadingTarget() { return HWY_DYNAMIC_DISPATCH(ShadingTarget)(); }

namespace {

template <class T, class Byte>
T* rowOf(Byte* bytes, std::size_t bytesPerRow, int y) {
    return reinterpret_cast<T*>(bytes + std::size_t(y) * bytesPerRow);
}

// The program's brightness of samples left … right - 1 of a row of a source of another size.
void sampleRow(const CpuTexture& source, int y, int left, int right, const CpuTexture& target,
               std::vector<float>& brightness) {
    const metal::texture2d<float> screen(source.bytes(), source.width(), source.height(), source.bytesPerRow());
    const float v = float((y + 0.5) / target.height());
    for (int x = left; x < right; ++x) {
        const metal::float2 uv(float((x + 0.5) / target.width()), v);
        brightness[std::size_t(x - left)] = program::brightnessOf(screen.sample(program::screenSampler, uv));
    }
}

// The surround's block of target pixel `p` along a side of the target `targetSize` pixels and the
// source `sourceSize` texels long, as the program finds it from the pixel's source coordinate.
int surroundBlock(int p, int targetSize, int sourceSize) {
    return int(program::surroundBlockOf(float((p + 0.5) / targetSize), float(sourceSize)));
}

// Which of the pixels left … right - 1 of row y lie on a dark surround (not 0).
class Flips {
public:
    Flips(const CpuTexture* surround, std::size_t width) : surround_(surround), flips_(surround ? width + DotPattern::padding : 0) {}
    const std::uint8_t* row(int y, int left, int right, const CpuTexture& target, const CpuTexture& source) {
        if (!surround_) return nullptr;
        const int block = surroundBlock(y, target.height(), source.height());
        if (block == heldBlock_) return flips_.data();
        heldBlock_ = block;
        // A GPU reads nothing outside a texture.
        const std::uint8_t* blocks =
            block < surround_->height() ? surround_->bytes() + std::size_t(block) * surround_->bytesPerRow() : nullptr;
        const auto flipOf = [&](int column) { return blocks && column < surround_->width() ? blocks[std::size_t(column) * 4] : 0; };
        if (target.width() != source.width()) {
            for (int x = left; x < right; ++x) flips_[std::size_t(x - left)] = flipOf(surroundBlock(x, target.width(), source.width()));
            return flips_.data();
        }
        // Texel by texel, a block's pixels are the texels it holds.
        const int size = int(program::surroundBlock);
        for (int x = left; x < right;) {
            const int end = std::min(right, (x / size + 1) * size);
            std::memset(flips_.data() + (x - left), flipOf(x / size), std::size_t(end - x));
            x = end;
        }
        return flips_.data();
    }

private:
    const CpuTexture* surround_;
    std::vector<std::uint8_t> flips_;
    int heldBlock_ = -1;
};

}  // namespace

void shadeRows(const ShadeJob& job, int first, int end, int left, int right) {
    CpuTexture& target = job.target;
    const auto width = std::size_t(right - left);
    const bool sameSize = job.source.width() == target.width() && job.source.height() == target.height();
    std::vector<float> brightness(sameSize ? 0 : width);
    Flips flips(job.surround, width);
    for (int y = first; y < end; ++y) {
        auto* out = rowOf<std::uint32_t>(target.bytes(), target.bytesPerRow(), y) + left;
        const std::uint8_t* codes = job.pattern.row(y) + left;
        const std::uint8_t* dark = flips.row(y, left, right, target, job.source);
        if (sameSize) {
            const auto* texels = rowOf<const std::uint32_t>(job.source.bytes(), job.source.bytesPerRow(), y) + left;
            HWY_DYNAMIC_DISPATCH(ShadeTexels)(job.table, texels, codes, dark, out, width);
        } else {
            sampleRow(job.source, y, left, right, target, brightness);
            HWY_DYNAMIC_DISPATCH(ShadeBrightness)(job.table, brightness.data(), codes, dark, out, width);
        }
    }
}

}  // namespace quillane::cpu
#endif
