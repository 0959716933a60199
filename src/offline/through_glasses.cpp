#include "offline/through_glasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "filter/renderer.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "offline/through_glasses.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace quillane::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using DU = hn::ScalableTag<std::uint32_t>;
using DU8 = hn::Rebind<std::uint8_t, DU>;

// One vector of pixels: the byte at `passShift`, or with `leaked` the grey of the pass and
// solver bytes together.
HWY_INLINE void seeVector(const std::uint8_t* pixels, std::uint8_t* grey, int passShift, int solverShift,
                          const std::uint32_t* leaked) {
    const DU du;
    const auto texels = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(pixels));
    const auto byte = [&](int shift) { return hn::And(hn::ShiftRightSame(texels, shift), hn::Set(du, 0xFFu)); };
    auto value = byte(passShift);
    if (leaked) {
        const auto index = hn::Or(hn::ShiftLeft<8>(value), byte(solverShift));
        value = hn::GatherIndex(du, leaked, hn::BitCast(hn::RebindToSigned<DU>(), index));
    }
    hn::StoreU(hn::TruncateTo(DU8(), value), DU8(), grey);
}

void SeeThroughGlasses(const std::uint8_t* pixels, std::uint8_t* grey, std::size_t count, int passShift,
                       int solverShift, const std::uint32_t* leaked) {
    const std::size_t lanes = hn::Lanes(DU());
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) seeVector(pixels + 4 * i, grey + i, passShift, solverShift, leaked);
    if (i == count) return;
    // The last, partial vector goes through copies, so that nothing is read or written past the end.
    HWY_ALIGN std::uint8_t pixelTail[HWY_MAX_BYTES] = {};
    HWY_ALIGN std::uint8_t greyTail[HWY_MAX_BYTES];
    std::memcpy(pixelTail, pixels + 4 * i, 4 * (count - i));
    seeVector(pixelTail, greyTail, passShift, solverShift, leaked);
    std::memcpy(grey + i, greyTail, count - i);
}

}  // namespace quillane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quillane {

HWY_EXPORT(SeeThroughGlasses);

namespace {

// The bit position of colour channel c in a little-endian blue, green, red, alpha pixel.
int shiftOf(int channel) { return 8 * (2 - channel); }

// The grey of every pair of pass and solver bytes (pass × 256 + solver): the pass channel's
// light plus the leaked share of the solver channel's, encoded again.
std::vector<std::uint32_t> leakedGreys(float leak) {
    std::array<float, 256> light{};
    for (int b = 0; b < 256; ++b) light[b] = Renderer::light(float(b) / 255.0f);
    std::vector<std::uint32_t> greys(256 * 256);
    for (int pass = 0; pass < 256; ++pass) {
        for (int solver = 0; solver < 256; ++solver) {
            const float v = Renderer::encoded(light[pass] + leak * light[solver]) * 255.0f;
            greys[pass * 256 + solver] = std::uint32_t(std::clamp(std::round(v), 0.0f, 255.0f));
        }
    }
    return greys;
}

}  // namespace

void seeThroughGlasses(std::span<const std::uint8_t> filtered, std::span<std::uint8_t> grey,
                       const FilterSettings& settings) {
    const int pass = settings.glasses.passChannel();
    const auto channels = settings.equalBrightnessChannels();
    const bool leaks = channels && settings.lensLeak > 0;
    const auto greys = leaks ? leakedGreys(settings.lensLeak) : std::vector<std::uint32_t>();
    const std::size_t count = std::min(filtered.size() / 4, grey.size());
    HWY_DYNAMIC_DISPATCH(SeeThroughGlasses)(filtered.data(), grey.data(), count, shiftOf(pass),
                                            shiftOf(channels ? channels->solver : pass),
                                            leaks ? greys.data() : nullptr);
}

std::string throughGlassesPath(const std::string& output) {
    const std::filesystem::path path(output);
    return (path.parent_path() / (path.stem().string() + "-through-glasses.png")).string();
}

}  // namespace quillane
#endif
