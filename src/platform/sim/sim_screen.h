#pragma once

#include "platform/screen.h"

namespace quillane::sim {

// A display with whatever properties a test gives it.
struct SimScreen : Screen {
    std::map<std::string, DescriptionValue> description;
    std::string name = "Display";
    double scale = 2;
    bool p3 = false;
    Rect frameInPoints{0, 0, 1512, 982};
    int framesPerSecond = 60;

    // A display numbered `number`.
    static SimScreen numbered(std::uint32_t number, Rect frame = {0, 0, 1512, 982}, double scale = 2) {
        SimScreen screen;
        screen.description["NSScreenNumber"] = std::int64_t(number);
        screen.name = "Display " + std::to_string(number);
        screen.frameInPoints = frame;
        screen.scale = scale;
        return screen;
    }

    std::map<std::string, DescriptionValue> deviceDescription() const override { return description; }
    std::string localizedName() const override { return name; }
    double backingScaleFactor() const override { return scale; }
    bool canRepresentDisplayGamut(DisplayGamut gamut) const override { return gamut == DisplayGamut::sRGB || p3; }
    Rect frame() const override { return frameInPoints; }
    int maximumFramesPerSecond() const override { return framesPerSecond; }
};

}  // namespace quillane::sim
