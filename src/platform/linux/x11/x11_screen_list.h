#pragma once

#include <memory>

#include "platform/linux/x11/randr_monitors.h"
#include "platform/screen.h"

namespace quillane::x11 {

// One display as Qt and RandR describe it at one moment.
struct X11Screen : Screen {
    // The RandR monitor's name, as its atom and as its text.
    std::uint32_t number = 0;
    std::string name;
    Rect points;
    double scale = 1;
    bool p3 = false;
    int framesPerSecond = 60;
    // Where the display is on the root window, in device pixels.
    Rect pixels;

    std::map<std::string, DescriptionValue> deviceDescription() const override;
    std::string localizedName() const override { return name; }
    double backingScaleFactor() const override { return scale; }
    bool canRepresentDisplayGamut(DisplayGamut gamut) const override { return gamut == DisplayGamut::sRGB || p3; }
    Rect frame() const override { return points; }
    int maximumFramesPerSecond() const override { return framesPerSecond; }
};

// Qt's screens, in Qt's order, each matched by name to its RandR monitor: Qt knows the scale
// of each screen, RandR the monitor's number, refresh rate and panel. A screen without an
// active monitor is left out.
class X11ScreenList : public ScreenList {
public:
    explicit X11ScreenList(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::vector<std::shared_ptr<Screen>> screens() const override;
    // Qt's signals of screens added, removed, moved or rescaled, folded into one call.
    void observeScreenParameters(std::function<void()> changed) override;
    // A rectangle in points, in device pixels of the screen that its top-left corner is on.
    Rect pixelRect(Rect points) const;

private:
    std::vector<std::shared_ptr<X11Screen>> describe() const;

    std::shared_ptr<Connection> connection_;
};

}  // namespace quillane::x11
