#pragma once

#include <memory>

#include "filter/filter_program.h"
#include "platform/cpu/cpu_texture.h"

namespace quillane::cpu {

// How the device runs the filter program: the program itself per pixel (the reference), or a
// faster path that gives the same pixels within one step of 255.
enum class Shading { reference, fast };

// One recorded draw call of the filter program.
struct DrawCall {
    std::shared_ptr<CpuTexture> target;
    std::shared_ptr<CpuTexture> source;
    program::Uniforms uniforms{};
    int vertexStart = 0;
    int vertexCount = 0;
    Shading shading = Shading::fast;
    // The pixels the draw may change: the whole target, or the encoder's scissor rectangle.
    gpu::ScissorRect scissor{};
};

// Float to 8-bit unorm: clamped to 0…1, then rounded to nearest, ties to even.
std::uint8_t unorm8(float v);

// Runs the draw into its target, inside its scissor rectangle. The reference rasterises the
// draw's triangles: vertex function per vertex, fragment function per covered pixel centre. The
// fast path takes the one triangle that covers the whole target. Both split the rectangle into
// bands of rows across the engine's workers.
void draw(const DrawCall& call);

}  // namespace quillane::cpu
