#pragma once

#include "platform/log.h"

namespace quillane::session {

// syslog(3), which the journal picks up, and standard error.
class SystemLog : public Log {
public:
    SystemLog();
    void log(const std::string& line) override;
};

}  // namespace quillane::session
