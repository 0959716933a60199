#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/live_filter.h"
#include "platform/compositor.h"

namespace quillane {

// The live filter of one display where the compositor runs the filter program itself: the
// compositor draws each frame of the display through the program as its last pass, with the
// uniforms that the renderer's rules make of the settings, the display's scale and its
// brightness weights. The program draws nothing itself and holds no screen contents.
class CompositorFilter : public LiveFilter,
                         public FilterPassDelegate,
                         public std::enable_shared_from_this<CompositorFilter> {
public:
    // A filter for the screen; none when the screen has no usable display number.
    static std::shared_ptr<CompositorFilter> make(const Screen& screen, FilterSettings settings);
    // Starts each filter in order; fails at the first failure, leaving the filters after it
    // unstarted. Gives the number of displays the compositor took.
    static Task<std::size_t> startAll(std::vector<std::shared_ptr<CompositorFilter>> filters);

    // Nothing shows before the start: the compositor has nothing to put on the display first.
    void show() override {}
    void setAlphaValue(double alpha) override { alpha_ = alpha; }
    // Has the compositor draw the display through the program; a filter stopped already stays so.
    Task<void> start();
    void stop() override;
    void update(FilterSettings settings) override;
    std::int64_t framesDrawn() const override;

    void passDidStopWithError(FilterPass& pass, const Error& error) override;


private:
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    CompositorFilter(Passkey, std::uint32_t displayID, FilterSettings settings, const Screen& screen);

private:
    UniformBytes uniforms() const;

    const double scale_;
    const Weights weights_;
    FilterSettings settings_;
    double alpha_ = 1;
    bool stopped_ = false;
    std::shared_ptr<FilterPass> pass_;
};

}  // namespace quillane
