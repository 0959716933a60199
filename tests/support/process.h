#pragma once

#include <string>
#include <vector>

namespace quillane::test {

struct ProcessResult {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs a program with these arguments (no shell) and collects what it wrote and its exit
// status.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quillane::test
