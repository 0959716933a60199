#pragma once

#include <memory>

#include "filter/filter_program.h"
#include "platform/cpu/cpu_texture.h"

namespace quillane::cpu {

// How the device runs the filter program: the program itself per pixel (the reference), or a
// faster path that gives the same pixels within one step of 255.
enum class Shading { reference, fast };

// The program's fragment functions.
enum class FragmentFunction { filter, surround };

// One recorded draw call of the filter program.
struct DrawCall {
    std::shared_ptr<CpuTexture> target;
    std::shared_ptr<CpuTexture> source;
    // What the surround pass drew (texture 1), for the filter under Stronger Privacy.
    std::shared_ptr<CpuTexture> surround;
    FragmentFunction function = FragmentFunction::filter;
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

// A view of a texture for the program to read; an empty one for none.
metal::texture2d<float> viewOf(const std::shared_ptr<CpuTexture>& texture);

}  // namespace quillane::cpu
