#pragma once

#include <memory>

#include "filter/filter_program.h"
#include "platform/cpu/cpu_texture.h"

namespace quillane::cpu {

// One recorded draw call of the filter program.
struct DrawCall {
    std::shared_ptr<CpuTexture> target;
    std::shared_ptr<CpuTexture> source;
    program::Uniforms uniforms{};
    int vertexStart = 0;
    int vertexCount = 0;
};

// Float to 8-bit unorm: clamped to 0…1, then rounded to nearest, ties to even.
std::uint8_t unorm8(float v);

// Rasterises the draw's triangles into its target: vertex function per vertex, fragment
// function per covered pixel centre, split into bands of rows across the engine's workers.
void draw(const DrawCall& call);

}  // namespace quillane::cpu
