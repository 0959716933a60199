#pragma once

#include "platform/cpu/draw.h"

namespace quillane::cpu {

// The fast path of the program's surround pass: each block's light taps are counted once, from
// the texels' bytes in whole numbers as the program counts them, and the counts of the blocks
// around it added up, rows then columns, rather than every tap of every surround read again.
void fastSurround(const DrawCall& call);

}  // namespace quillane::cpu
