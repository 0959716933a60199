#pragma once

#include "platform/screen.h"

namespace quillane::sim {

// A display with whatever properties a test gives it.
struct SimScreen : Screen {
    std::map<std::string, DescriptionValue> description;
    double scale = 2;
    bool p3 = false;
    Rect frameInPoints{0, 0, 1512, 982};
    int framesPerSecond = 60;

    // A display numbered `number`.
    static SimScreen numbered(std::uint32_t number, Rect frame = {0, 0, 1512, 982}, double scale = 2) {
        SimScreen screen;
        screen.description["NSScreenNumber"] = std::int64_t(number);
        screen.frameInPoints = frame;
        screen.scale = scale;
        return screen;
    }

    std::map<std::string, DescriptionValue> deviceDescription() const override { return description; }
    double backingScaleFactor() const override { return scale; }
    bool canRepresentDisplayGamut(DisplayGamut gamut) const override { return gamut == DisplayGamut::sRGB || p3; }
    Rect frame() const override { return frameInPoints; }
    int maximumFramesPerSecond() const override { return framesPerSecond; }
};

// The attached displays, in the order attached. Main thread only.
class SimScreenList : public ScreenList {
public:
    std::vector<std::shared_ptr<Screen>> screens() const override {
        return {attached.begin(), attached.end()};
    }
    void observeScreenParameters(std::function<void()> changed) override { observers.push_back(std::move(changed)); }
    // Attaches the screen; the reference stays valid while it is attached.
    SimScreen& add(SimScreen screen) { return *attached.emplace_back(std::make_shared<SimScreen>(std::move(screen))); }
    // Tells the observers that the screens changed, as the system does after any change.
    void notifyChanged() const {
        for (const auto& changed : observers) changed();
    }

    std::vector<std::shared_ptr<SimScreen>> attached;
    std::vector<std::function<void()>> observers;
};

}  // namespace quillane::sim
