#pragma once

// A compositor that runs the filter program itself, as its last pass over each display: where
// an application may not read the screen without its own overlay (Wayland), the compositor
// draws the filter, and the program only steers it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/error.h"

namespace quillane {

// The program's constant block, byte for byte.
using UniformBytes = std::vector<std::uint8_t>;

class FilterPass;

// Told, on the main thread, when the compositor stops a pass by itself: its display went away,
// or the compositor ended.
class FilterPassDelegate {
public:
    virtual ~FilterPassDelegate() = default;
    virtual void passDidStopWithError(FilterPass& pass, const Error& error) = 0;
};

// One display drawn through the program by the compositor.
class FilterPass {
public:
    virtual ~FilterPass() = default;
    // Draws the display through the program from the compositor's next frame on; the
    // completion gets the error, if any, on the main thread.
    virtual void start(std::function<void(std::optional<Error>)> completion) = 0;
    // Draws with these uniforms from now on, at once.
    virtual void update(const UniformBytes& uniforms) = 0;
    // The display is drawn as it is again; a pass that a newer one replaced on its display
    // leaves that one alone.
    virtual void stop() = 0;
    // Frames the compositor drew through the program since the start, or counted.
    virtual std::int64_t framesDrawn() = 0;
};

class Compositor {
public:
    // The code, in the compositor's domain, of a start refused because another program shows
    // its own pass over the display.
    static constexpr int displayHeldCode = 9;

    virtual ~Compositor() = default;
    // A pass over the display, not started. `opacity` 0 runs the program and shows none of
    // its picture; `countOnly` counts frames without running it. The delegate is held weakly.
    virtual std::shared_ptr<FilterPass> makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                                 bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) = 0;

    // Called on the main thread whenever a display that another program's pass showed on is
    // free again.
    std::function<void()> onDisplayFreed;
};

}  // namespace quillane
