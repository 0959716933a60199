#pragma once

#include <optional>
#include <string>

#include "kwin_screenshot.h"

namespace quillane::tools {

// What GNOME Shell shows, after every effect, in device pixels: the area of the stage at x, y,
// width, height (logical pixels; "x,y,width,height"), or with an empty area all of it. Through
// GNOME Shell's screenshot service on the session bus, which answers only callers of the names
// it lets take screenshots: the tool takes one of them. Needs a QCoreApplication.
std::optional<Picture> gnomeScreenshot(const std::string& area);

}  // namespace quillane::tools
