/*
 * Reads the limit for plug-in calls from the environment once and keeps it for the life of the
 * process.
 */
#include "platform/linux/plugin/plugin_bus.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quillane::plugin::bus {

int callTimeoutFrom(const char* setting) {
    constexpr int usual = 10'000;
    if (!setting) return usual;
    int seconds = 0;
    const char* end = setting + std::strlen(setting);
    const auto [last, error] = std::from_chars(setting, end, seconds);
    // "90" gives 90000; "90s", "0", "601" and an empty string give 10000.
    if (error != std::errc{} || last != end || seconds < 1 || seconds > 600) return usual;
    return seconds * 1000;
}

int callTimeout() {
    static const int limit = callTimeoutFrom(std::getenv("QUILLANE_COMPOSITOR_ANSWER_LIMIT"));
    return limit;
}

}  // namespace quillane::plugin::bus
