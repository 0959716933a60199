#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/error.h"

namespace quillane::files {

// Creates or replaces the file at `path` with `bytes`, all or nothing: a failed write leaves
// what was there before.
std::expected<void, Error> writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quillane::files
