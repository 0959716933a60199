#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/control_bus.h"
#include "platform/error.h"

namespace quillane::session {

// Calls one method (TurnOn, TurnOff, Toggle, Status) of the application running in this
// session, over the session bus, waiting at most a second. Status answers with the state; the
// others with none. Fails with code 4 of the domain "DBus" when no application runs.
std::expected<std::optional<ControlStatus>, Error> callRunningApplication(int& argc, char** argv,
                                                                         const std::string& method);

inline constexpr int notRunningCode = 4;

}  // namespace quillane::session
