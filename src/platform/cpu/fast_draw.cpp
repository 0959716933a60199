#include "platform/cpu/fast_draw.h"

#include "platform/cpu/gpu_engine.h"
#include "platform/cpu/recent_cache.h"
#include "platform/cpu/shade_rows.h"

namespace quillane::cpu {

namespace {

// Enough for the patterns of several large displays at once (a 5K display's takes 15 MB).
constexpr std::size_t patternBudget = std::size_t(64) << 20;
// Settings that several displays use at once (their weights differ), and a few recent ones.
constexpr std::size_t tableBudget = std::size_t(1) << 20;
// Pixels that one thread shades in a few microseconds.
constexpr std::int64_t smallDraw = 16384;

template <class Value>
std::size_t bytesOf(const Value& value) {
    return value.bytes();
}

}  // namespace

bool fastDraw(const DrawCall& call) {
    // Never destroyed, like the engine whose workers use them.
    static auto* patterns = new RecentCache<DotPattern::Key, DotPattern>(patternBudget, bytesOf<DotPattern>);
    static auto* tables = new RecentCache<ShadingTable::Key, ShadingTable>(tableBudget, bytesOf<ShadingTable>);
    CpuTexture& target = *call.target;
    const auto key = DotPattern::keyOf(target.width(), target.height(), call.uniforms);
    const auto pattern = patterns->get(key, [&] { return DotPattern(key); });
    if (pattern->empty()) return false;
    const auto table = tables->get({call.uniforms}, [&] { return ShadingTable(call.uniforms); });
    const ShadeJob job{*call.source, target, *pattern, *table};
    const gpu::ScissorRect& scissor = call.scissor;
    const auto shade = [&](int first, int end) {
        shadeRows(job, scissor.y + first, scissor.y + end, scissor.x, scissor.x + scissor.width);
    };
    // A few letters typed cost less than waking the workers.
    if (std::int64_t(scissor.width) * scissor.height <= smallDraw) {
        shade(0, scissor.height);
    } else {
        GpuEngine::shared().forEachBand(scissor.height, shade);
    }
    return true;
}

}  // namespace quillane::cpu
