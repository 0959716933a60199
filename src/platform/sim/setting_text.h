#pragma once

// What the simulated windows and layers record of each setting: "name=value".

#include <sstream>
#include <string>

#include "platform/geometry.h"

namespace quillane::sim {

template <class T>
std::string setting(const char* name, const T& value) {
    std::ostringstream text;
    text << name << '=' << value;
    return text.str();
}

inline std::string rectText(Rect r) {
    std::ostringstream text;
    text << r.x << ',' << r.y << ',' << r.width << 'x' << r.height;
    return text.str();
}

}  // namespace quillane::sim
