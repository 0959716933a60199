#include "platform/linux/session/system_log.h"

#include <syslog.h>

#include <cstdio>

namespace quillane::session {

SystemLog::SystemLog() { openlog("quillane", LOG_PID, LOG_USER); }

void SystemLog::log(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
    const std::string text = "quillane: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quillane::session
