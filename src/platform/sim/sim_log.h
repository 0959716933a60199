#pragma once

#include <string>
#include <vector>

#include "platform/log.h"

namespace quillane::sim {

// A log a test reads.
class SimLog : public Log {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

}  // namespace quillane::sim
