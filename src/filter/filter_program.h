#pragma once

// The filter program, compiled as C++: the same text that a GPU compiles at run time.

#include <cstddef>
#include <string_view>

#include "filter/msl/metal_stdlib"

namespace quillane::program {

// The program text, exactly as it is handed to the GPU's compiler.
extern const std::string_view source;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#define vertex inline
#define fragment inline
#define constant const
#include "filter/filter_program.metal"
#undef constant
#undef fragment
#undef vertex
#pragma GCC diagnostic pop

static_assert(offsetof(Uniforms, textColor) == 0);
static_assert(offsetof(Uniforms, dotColor) == 16);
static_assert(offsetof(Uniforms, weights) == 32);
static_assert(offsetof(Uniforms, passMask) == 48);
static_assert(offsetof(Uniforms, solverMask) == 64);
static_assert(offsetof(Uniforms, freeMask) == 80);
static_assert(offsetof(Uniforms, pointSize) == 96);
static_assert(offsetof(Uniforms, invert) == 100);
static_assert(offsetof(Uniforms, whiteShare) == 104);
static_assert(offsetof(Uniforms, equalBrightness) == 108);
static_assert(offsetof(Uniforms, textLevel) == 112);
static_assert(offsetof(Uniforms, lensLeak) == 116);
static_assert(offsetof(Uniforms, strongerPrivacy) == 120);
static_assert(offsetof(Uniforms, pad1) == 124);
static_assert(sizeof(Uniforms) == 128);

}  // namespace quillane::program
