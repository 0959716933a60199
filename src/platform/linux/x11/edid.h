#pragma once

#include <cstdint>
#include <span>

namespace quillane::x11 {

// Whether a display whose EDID is `edid` shows the whole Display P3 gamut, judged by the
// chromaticities of its primaries; false for anything that is not an EDID.
bool coversDisplayP3(std::span<const std::uint8_t> edid);

}  // namespace quillane::x11
