#pragma once

#include <optional>

#include "platform/application.h"

namespace quillane::sim {

// An application whose command line a test sets, and whose end it records instead of ending.
class SimApplication : public Application {
public:
    std::vector<std::string> arguments() const override { return commandLine; }
    void exit(int status) override { exitStatus = status; }

    std::vector<std::string> commandLine{"quillane"};
    // The status the application asked to end with, once it has.
    std::optional<int> exitStatus;
};

}  // namespace quillane::sim
