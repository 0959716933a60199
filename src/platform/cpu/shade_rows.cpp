#include "platform/cpu/shade_rows.h"

#include <cstdint>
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

HWY_INLINE VU pixelsOf(const ShadingTable& table, VI step, VU kase) {
    const DI di;
    // Pure text or pure page, most of a real page: no look-up. Stronger privacy's noise covers
    // text and page alike, so there every pixel is looked up.
    if (table.caseCount() == ShadingTable::cases) {
        if (hn::AllTrue(di, hn::Lt(step, hn::Set(di, table.textEnd() + 1)))) return pickCase(table, kase, 0);
        if (hn::AllTrue(di, hn::Gt(step, hn::Set(di, table.pageStart() - 1)))) {
            return pickCase(table, kase, ShadingTable::steps);
        }
    }
    const VI index = hn::Add(hn::Mul(hn::BitCast(di, kase), hn::Set(di, ShadingTable::steps + 1)), step);
    return hn::GatherIndex(DU(), table.data(), index);
}

// One vector of pixels; `In` is texels or brightness.
template <class In>
HWY_INLINE void shadeVector(const ShadingTable& table, const In* in, const std::uint8_t* codes, std::uint32_t* out) {
    const DU du;
    const DF df;
    const DI di;
    const VF brightness = brightnessOf(hn::LoadU(hn::Rebind<In, DU>(), in));
    const VI step = hn::Min(hn::Max(hn::NearestInt(hn::Mul(brightness, hn::Set(df, float(ShadingTable::steps)))),
                                    hn::Zero(di)),
                            hn::Set(di, ShadingTable::steps));
    const VU code = hn::PromoteTo(du, hn::LoadU(hn::Rebind<std::uint8_t, DU>(), codes));
    const VU kase = hn::And(hn::ShiftRightSame(code, table.caseShift()), hn::Set(du, std::uint32_t(table.caseCount() - 1)));
    hn::StoreU(pixelsOf(table, step, kase), du, out);
}

template <class In>
HWY_INLINE void shadeRow(const ShadingTable& table, const In* in, const std::uint8_t* codes, std::uint32_t* out,
                         std::size_t width) {
    const std::size_t lanes = hn::Lanes(DU());
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) shadeVector(table, in + x, codes + x, out + x);
    if (x == width) return;
    // The last, partial vector goes through copies, so that nothing is read or written past the
    // row; the pattern's rows are padded.
    HWY_ALIGN In inTail[HWY_MAX_BYTES / sizeof(std::uint32_t)] = {};
    HWY_ALIGN std::uint32_t outTail[HWY_MAX_BYTES / sizeof(std::uint32_t)];
    std::memcpy(inTail, in + x, (width - x) * sizeof(In));
    shadeVector(table, inTail, codes + x, outTail);
    std::memcpy(out + x, outTail, (width - x) * sizeof(std::uint32_t));
}

void ShadeTexels(const ShadingTable& table, const std::uint32_t* texels, const std::uint8_t* codes,
                 std::uint32_t* out, std::size_t width) {
    shadeRow(table, texels, codes, out, width);
}

void ShadeBrightness(const ShadingTable& table, const float* brightness, const std::uint8_t* codes,
                     std::uint32_t* out, std::size_t width) {
    shadeRow(table, brightness, codes, out, width);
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

}  // namespace

void shadeRows(const ShadeJob& job, int first, int end, int left, int right) {
    CpuTexture& target = job.target;
    const auto width = std::size_t(right - left);
    const bool sameSize = job.source.width() == target.width() && job.source.height() == target.height();
    std::vector<float> brightness(sameSize ? 0 : width);
    for (int y = first; y < end; ++y) {
        auto* out = rowOf<std::uint32_t>(target.bytes(), target.bytesPerRow(), y) + left;
        const std::uint8_t* codes = job.pattern.row(y) + left;
        if (sameSize) {
            const auto* texels = rowOf<const std::uint32_t>(job.source.bytes(), job.source.bytesPerRow(), y) + left;
            HWY_DYNAMIC_DISPATCH(ShadeTexels)(job.table, texels, codes, out, width);
        } else {
            sampleRow(job.source, y, left, right, target, brightness);
            HWY_DYNAMIC_DISPATCH(ShadeBrightness)(job.table, brightness.data(), codes, out, width);
        }
    }
}

}  // namespace quillane::cpu
#endif
