#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filter/brightness_weights.h"
#include "filter/filter_settings.h"
#include "filter/renderer.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "platform/task.h"

namespace quillane {

// The live filter of one display, as the application and the self-test switch it: an overlay
// that draws the filtered capture of the display (DisplayFilter), or, where the compositor runs
// the filter program itself, the compositor's last pass over the display (CompositorFilter).
// The platform decides which.
class LiveFilter {
public:
    virtual ~LiveFilter() = default;

    // The platform's filter for the screen, with the settings; none when the screen has no
    // usable display number.
    static std::shared_ptr<LiveFilter> make(const Screen& screen, std::shared_ptr<Renderer> renderer,
                                            FilterSettings settings);
    // Starts each filter of a set made by make(), in order, after every one was shown; fails at
    // the first failure, leaving the filters after it unstarted. Gives the number of overlays
    // the capture found (for the compositor's passes: the displays it took).
    static Task<std::size_t> startAll(std::vector<std::shared_ptr<LiveFilter>> filters);

    // Puts the filter on its display; it shows nothing until its start.
    virtual void show() = 0;
    // 1 shows the filtered picture; 0 draws it and shows none of it.
    virtual void setAlphaValue(double alpha) = 0;
    // The display shows as it is again; the work of a start still under way is undone when it ends.
    virtual void stop() = 0;
    // Draws with the settings from now on, at once.
    virtual void update(FilterSettings settings) = 0;
    // Frames drawn (or counted) so far.
    virtual std::int64_t framesDrawn() const = 0;
    // The number of the display it filters.
    std::uint32_t displayID() const { return displayID_; }

    // Called when the system ends the filter by itself, with why. Set before the start.
    std::function<void(const Error&)> onStopped;
    // Count complete frames without drawing them. Set before the start.
    bool countOnly = false;

protected:
    explicit LiveFilter(std::uint32_t displayID) : displayID_(displayID) {}
    // The screen's display number, when its description has one that is a number.
    static std::optional<std::uint32_t> displayNumber(const Screen& screen);
    // The brightness weights of the screen's primaries.
    static Weights weightsOf(const Screen& screen);

private:
    const std::uint32_t displayID_;
};

}  // namespace quillane
