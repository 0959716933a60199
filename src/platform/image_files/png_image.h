#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image_files.h"

namespace quillane::image_files {

// Whether the bytes begin with the PNG signature.
bool isPNG(const std::vector<std::uint8_t>& file);

// A PNG file decoded with libspng, its colours converted to sRGB by its iCCP, sRGB, cHRM and
// gAMA chunks; null when its header and the chunks before its pixels cannot be read.
std::unique_ptr<Image> openPNG(std::vector<std::uint8_t> file);

}  // namespace quillane::image_files
