#pragma once

#include "platform/cpu/draw.h"

namespace quillane::cpu {

// The fast path of a draw of the full-target triangle: the dot pattern of the target's size and
// the shading table of the draw's settings, each made once and kept for the frames that follow,
// and the rows of the draw's scissor rectangle shaded with them across the engine's workers. False, with nothing drawn, when
// there is no memory for the pattern.
bool fastDraw(const DrawCall& call);

}  // namespace quillane::cpu
