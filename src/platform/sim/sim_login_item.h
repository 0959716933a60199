#pragma once

#include <optional>

#include "platform/login_item.h"

namespace quillane::sim {

// Start at login as a flag, and a failure a test sets.
class SimLoginItem : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    std::expected<void, Error> setEnabled(bool value) override {
        if (failure) return std::unexpected(*failure);
        enabled = value;
        return {};
    }

    bool enabled = false;
    std::optional<Error> failure;
};

}  // namespace quillane::sim
