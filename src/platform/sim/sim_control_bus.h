#pragma once

#include <optional>
#include <vector>

#include "platform/control_bus.h"

namespace quillane::sim {

// The session bus as a test sees it: it calls the published handlers, and reads what was
// announced.
class SimControlBus : public ControlBus {
public:
    std::expected<void, Error> publish(ControlHandlers published) override {
        if (failure) return std::unexpected(*failure);
        handlers = std::move(published);
        return {};
    }
    void stateChanged(const ControlValues& state) override { announced.push_back(state); }

    // The status of each state announced.
    std::vector<ControlStatus> statuses() const {
        std::vector<ControlStatus> told;
        for (const auto& state : announced) told.push_back(statusOf(state));
        return told;
    }

    // Set to refuse publishing.
    std::optional<Error> failure;
    ControlHandlers handlers;
    std::vector<ControlValues> announced;
};

}  // namespace quillane::sim
