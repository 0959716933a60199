#pragma once

#include <string>

namespace quillane {

// The system log.
class Log {
public:
    virtual ~Log() = default;
    virtual void log(const std::string& line) = 0;
};

}  // namespace quillane
