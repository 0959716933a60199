#pragma once

#include <string>

#include "platform/compositor.h"
#include "platform/error.h"

namespace quillane::plugin {

// The errors of a compositor's plug-in as the program steers it, in the domain of the
// compositor it runs in.
enum class ErrorCode {
    noDisplay = 3,
    refused = 4,
    displayGone = 5,
    compositorGone = 6,
    passEnded = 7,
    noAnswer = 8,
    displayHeld = Compositor::displayHeldCode,
};

inline Error makeError(ErrorCode code, std::string description, const char* compositor) {
    return {compositor, int(code), std::move(description)};
}

}  // namespace quillane::plugin
