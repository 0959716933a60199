#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "filter/filter_settings.h"

namespace quillane {

// Turns the filtered pixels (blue, green, red, alpha) into the grey picture that a wearer of
// the glasses sees: the pass channel, plus the leaked share of the solver channel's light.
void seeThroughGlasses(std::span<std::uint8_t> pixels, const FilterSettings& settings);

// "<dir>/<name without extension>-through-glasses.png" for an output path "<dir>/<name>".
std::string throughGlassesPath(const std::string& output);

}  // namespace quillane
