#pragma once

#include <expected>

#include "platform/error.h"

namespace quillane {

// Whether the desktop starts the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Fails, changing nothing, when the desktop's record can't be written or removed.
    virtual std::expected<void, Error> setEnabled(bool enabled) = 0;
};

}  // namespace quillane
