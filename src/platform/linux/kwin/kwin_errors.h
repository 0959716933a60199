#pragma once

#include <string>

#include "platform/error.h"

namespace quillane::kwin {

// The errors of the program's KWin services.
inline constexpr const char* errorDomain = "KWin";
enum class ErrorCode {
    effectMissing = 1,
    effectOutdated = 2,
    noDisplay = 3,
    refused = 4,
    displayGone = 5,
    kwinGone = 6,
};

// In the domain of the compositor the effect runs in.
inline Error makeError(ErrorCode code, std::string description, const char* domain = errorDomain) {
    return {domain, int(code), std::move(description)};
}

}  // namespace quillane::kwin
