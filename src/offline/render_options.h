#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter_settings.h"
#include "platform/error.h"

namespace quillane {

// A finite decimal number: optional sign, digits, optional fraction and exponent, nothing
// around it. Anything else (spaces, "nan", "inf", hexadecimal) is not a number here.
std::optional<float> parseNumber(std::string_view text);

// The settings that the options give, starting from the defaults; the first option that fits
// no rule is the error.
std::expected<FilterSettings, Error> parseOptions(const std::vector<std::string>& options);

// The error that every failure of the offline render carries.
Error renderError(std::string message);

}  // namespace quillane
