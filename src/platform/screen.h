#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace quillane {

enum class DisplayGamut { sRGB = 1, p3 = 2 };

// One display as the window system describes it.
class Screen {
public:
    // A value in the screen's device description: a number, or something else.
    using DescriptionValue = std::variant<std::int64_t, std::string>;

    virtual ~Screen() = default;
    // Holds "NSScreenNumber", the display's number, when the system knows one.
    virtual std::map<std::string, DescriptionValue> deviceDescription() const = 0;
    // The display's name as the system shows it to the user; the same while it stays attached,
    // and again when it comes back.
    virtual std::string localizedName() const = 0;
    // Device pixels per point.
    virtual double backingScaleFactor() const = 0;
    virtual bool canRepresentDisplayGamut(DisplayGamut gamut) const = 0;
    // Position and size in points.
    virtual Rect frame() const = 0;
    virtual int maximumFramesPerSecond() const = 0;
};

// The displays attached now.
class ScreenList {
public:
    virtual ~ScreenList() = default;
    // In the system's order.
    virtual std::vector<std::shared_ptr<Screen>> screens() const = 0;
    // Calls `changed` on the main thread whenever displays are added, removed, moved or
    // rescaled.
    virtual void observeScreenParameters(std::function<void()> changed) = 0;
};

}  // namespace quillane
