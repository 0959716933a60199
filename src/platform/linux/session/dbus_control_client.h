#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/control_bus.h"
#include "platform/error.h"

namespace quillane::session {

// Calls one method of the application running in this session (TurnOn, TurnOff, Toggle,
// Status, TurnOnAndWait), over the session bus, waiting at most `timeoutMilliseconds`. Status
// answers with the state; the others with none. TurnOnAndWait starts the application when
// none runs, where the session's bus can (its service file is installed); the others fail with
// code 4 of the domain "DBus" when no application runs, and TurnOnAndWait fails with code 7
// when the filter did not switch on, saying why.
std::expected<std::optional<ControlStatus>, Error> callRunningApplication(int& argc, char** argv, const std::string& method,
                                                                         int timeoutMilliseconds);

inline constexpr int notRunningCode = 4;
inline constexpr int notOnCode = 7;

}  // namespace quillane::session
