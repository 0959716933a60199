#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillane::tools {

// What KWin shows, in device pixels, as it shows it after every effect: one output by name, or
// with an empty name the whole workspace. Opaque blue, green, red, alpha bytes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// Asks KWin's screenshot service on the bus, the session's unless named (callers that it does
// not know need KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 in KWin's environment); none when it
// refuses.
std::optional<Picture> kwinScreenshot(const std::string& output, QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace quillane::tools
