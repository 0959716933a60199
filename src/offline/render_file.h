#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"

namespace quillane {

// Filters the image at `input` and writes the filtered PNG to `output` and, beside it, what a
// wearer of the glasses sees as "<name>-through-glasses.png". Options, in order: "red",
// "green", "blue", "invert", "text=<number>", "leak=<number>".
std::expected<void, Error> renderFile(const std::string& input, const std::string& output,
                                      const std::vector<std::string>& options);

}  // namespace quillane
