#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "filter/filter_settings.h"

namespace quillane {

// The grey picture, one byte per pixel, that a wearer of the glasses sees in the filtered
// pixels (blue, green, red, alpha): the pass channel, plus the leaked share of the solver
// channel's light. `grey` holds a byte for each pixel of `filtered`.
void seeThroughGlasses(std::span<const std::uint8_t> filtered, std::span<std::uint8_t> grey,
                       const FilterSettings& settings);

// "<dir>/<name without extension>-through-glasses.png" for an output path "<dir>/<name>".
std::string throughGlassesPath(const std::string& output);

}  // namespace quillane
