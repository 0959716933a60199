#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/compositor.h"
#include "platform/sim/run_loop.h"

namespace quillane::sim {

class SimCompositor;

// One pass as the compositor keeps it: what it was given, and what became of it.
class SimPass : public FilterPass, public std::enable_shared_from_this<SimPass> {
public:
    SimPass(SimCompositor& compositor, std::uint32_t displayID, UniformBytes uniforms, double opacity, bool countOnly,
            std::weak_ptr<FilterPassDelegate> delegate)
        : displayID(displayID), uniforms(std::move(uniforms)), opacity(opacity), countOnly(countOnly),
          delegate(std::move(delegate)), compositor_(compositor) {}

    void start(std::function<void(std::optional<Error>)> completion) override;
    void update(const UniformBytes& newUniforms) override;
    void stop() override;
    std::int64_t framesDrawn() override { return frames; }

    const std::uint32_t displayID;
    UniformBytes uniforms;
    const double opacity;
    const bool countOnly;
    const std::weak_ptr<FilterPassDelegate> delegate;
    bool started = false;
    bool stopped = false;
    std::int64_t frames = 0;
    int updates = 0;

private:
    SimCompositor& compositor_;
};

// A compositor that runs the filter program itself, as Wayland desktops' do: it keeps one pass
// per display, draws the display's frames on cue, and refuses or ends passes on cue. Start
// completions and stop reports arrive through the run loop. Main thread only.
class SimCompositor : public Compositor {
public:
    explicit SimCompositor(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {}

    std::shared_ptr<FilterPass> makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                         bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) override;

    // The displays it draws.
    void addDisplay(std::uint32_t displayID) { displays_.insert(displayID); }
    // The display goes: its pass ends with an error, as the compositor reports it.
    void removeDisplay(std::uint32_t displayID);
    void failNextStart(Error error) { failures_.push_back(std::move(error)); }
    // Another program shows its pass over the display: starts there are refused until it lets
    // the display go, which is told.
    void holdDisplay(std::uint32_t displayID) { held_.insert(displayID); }
    void freeDisplay(std::uint32_t displayID);
    void setStartLatency(std::chrono::nanoseconds latency) { latency_ = latency; }

    // The compositor paints a frame of the display: the pass that draws it draws (or counts) it.
    void repaint(std::uint32_t displayID);
    // The pass that draws the display now, if any.
    std::shared_ptr<SimPass> drawing(std::uint32_t displayID) const;
    // Every pass made, in order.
    const std::vector<std::shared_ptr<SimPass>>& passes() const { return passes_; }

private:
    friend class SimPass;
    void started(const std::shared_ptr<SimPass>& pass, std::function<void(std::optional<Error>)> completion);
    void stopped(const SimPass& pass);

    std::shared_ptr<RunLoop> loop_;
    std::set<std::uint32_t> displays_;
    std::set<std::uint32_t> held_;
    std::deque<Error> failures_;
    std::chrono::nanoseconds latency_{0};
    std::vector<std::shared_ptr<SimPass>> passes_;
    std::map<std::uint32_t, std::weak_ptr<SimPass>> drawing_;
};

}  // namespace quillane::sim
