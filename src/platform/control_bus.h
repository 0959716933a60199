#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// One display as a panel lists it.
struct ControlDisplay {
    std::string name;
    // As the menu shows it: the name and the size in pixels.
    std::string title;
    bool covered = false;
    friend bool operator==(const ControlDisplay&, const ControlDisplay&) = default;
};

using ControlValue = std::variant<bool, double, std::string, std::vector<std::string>, std::vector<ControlDisplay>>;

// Everything a panel shows of the application, by name: the settings under their keys
// ("glasses", "textLevel", …) and what else the menu shows ("on", "displays", …). Holds at
// least "on" and "strongerPrivacy" (bool) and "glasses" (text).
using ControlValues = std::map<std::string, ControlValue>;

// Why a change was refused; the description says it in words.
namespace ControlError {
inline constexpr int readOnly = 20;
inline constexpr int invalidValue = 21;
inline constexpr int failed = 22;
inline constexpr int notOn = 23;
}  // namespace ControlError

// What scripts may ask of the running application; each runs on the main thread.
struct ControlHandlers {
    std::function<void()> turnOn;
    std::function<void()> turnOff;
    std::function<void()> toggle;
    // Switches on, then calls `done` with none once the filter is on, or with why it is not.
    std::function<void(std::function<void(std::optional<Error>)> done)> turnOnAndWait;
    std::function<ControlValues()> state;
    // Sets one value of the state, as the menu would; refused, changing nothing, with an error
    // of a code above.
    std::function<std::expected<void, Error>(const std::string& name, const ControlValue& value)> set;
    // Ends the application, as the menu's Quit does.
    std::function<void()> quit;
};

// The running application's door for other programs of the user's session (desktop shortcuts,
// scripts, status panels).
class ControlBus {
public:
    virtual ~ControlBus() = default;
    // Opens the door; fails when the session has no bus, or another program holds the name.
    virtual std::expected<void, Error> publish(ControlHandlers handlers) = 0;
    // Tells every listener the application's new state, which differs from the one told last.
    virtual void stateChanged(const ControlValues& state) = 0;
};

// The status of a state: on or off, the glasses and Stronger Privacy.
ControlStatus statusOf(const ControlValues& state);

}  // namespace quillane
