#pragma once

#include "filter/filter_program.h"
#include "platform/cpu/cpu_texture.h"
#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/shading_table.h"

namespace quillane::cpu {

// One draw of the full-target triangle, with its dot pattern and shading table.
struct ShadeJob {
    const CpuTexture& source;
    CpuTexture& target;
    const DotPattern& pattern;
    const ShadingTable& table;
};

// Shades target rows first … end - 1, columns left … right - 1, on the widest vectors the
// processor has. A source of the target's size is read texel by texel, since every sample lands
// on a texel's centre; any other is sampled as the program samples it.
void shadeRows(const ShadeJob& job, int first, int end, int left, int right);

// The SIMD target (a HWY_* bit) that rows are shaded on now: the best the processor has, or the
// one that a test chose.
std::int64_t shadingTarget();

}  // namespace quillane::cpu
