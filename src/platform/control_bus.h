#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/error.h"

namespace quillane {

// What the running application tells scripts and panels about the filter.
struct ControlStatus {
    bool on = false;
    // The raw value of the glasses: "red", "green" or "blue".
    std::string glasses;
    bool strongerPrivacy = false;
    friend bool operator==(const ControlStatus&, const ControlStatus&) = default;
};

// What scripts may ask of the running application; each runs on the main thread.
struct ControlHandlers {
    std::function<void()> turnOn;
    std::function<void()> turnOff;
    std::function<void()> toggle;
    std::function<ControlStatus()> status;
};

// The running application's door for other programs of the user's session (desktop shortcuts,
// scripts, status panels).
class ControlBus {
public:
    virtual ~ControlBus() = default;
    // Opens the door; fails when the session has no bus, or another program holds the name.
    virtual std::expected<void, Error> publish(ControlHandlers handlers) = 0;
    // Tells every listener the filter's new state.
    virtual void stateChanged(const ControlStatus& status) = 0;
};

}  // namespace quillane
