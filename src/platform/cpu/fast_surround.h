#pragma once

#include "platform/cpu/draw.h"

namespace quillane::cpu {

// The fast path of the program's surround pass: each block's light taps are counted once and the
// counts of the blocks around it added up, rows then columns, rather than every tap of every
// surround read again; the same whole numbers as the program's.
void fastSurround(const DrawCall& call);

}  // namespace quillane::cpu
