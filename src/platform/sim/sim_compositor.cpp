#include "platform/sim/sim_compositor.h"

namespace quillane::sim {

void SimPass::start(std::function<void(std::optional<Error>)> completion) {
    compositor_.started(shared_from_this(), std::move(completion));
}

void SimPass::update(const UniformBytes& newUniforms) {
    if (stopped) return;
    uniforms = newUniforms;
    ++updates;
    // The compositor paints the display again with them.
    if (compositor_.drawing(displayID).get() == this) compositor_.repaint(displayID);
}

void SimPass::stop() {
    stopped = true;
    compositor_.stopped(*this);
}

std::shared_ptr<FilterPass> SimCompositor::makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                                    bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) {
    return passes_.emplace_back(
        std::make_shared<SimPass>(*this, displayID, std::move(uniforms), opacity, countOnly, std::move(delegate)));
}

void SimCompositor::started(const std::shared_ptr<SimPass>& pass, std::function<void(std::optional<Error>)> completion) {
    std::optional<Error> failure;
    if (!failures_.empty()) {
        failure = failures_.front();
        failures_.pop_front();
    } else if (!displays_.contains(pass->displayID)) {
        failure = Error{"Compositor", 1, "The compositor has no display " + std::to_string(pass->displayID) + "."};
    } else if (held_.contains(pass->displayID) && !pass->countOnly && pass->opacity > 0) {
        failure = Error{"Compositor", displayHeldCode, "Another program filters the display " + std::to_string(pass->displayID) + "."};
    }
    // Only a pass that is still wanted takes its display; the newest one wins.
    if (!failure && !pass->stopped) {
        pass->started = true;
        drawing_[pass->displayID] = pass;
        repaint(pass->displayID);
    }
    loop_->schedule(latency_, [completion = std::move(completion), failure] { completion(failure); });
}

void SimCompositor::stopped(const SimPass& pass) {
    const auto found = drawing_.find(pass.displayID);
    if (found != drawing_.end() && found->second.lock().get() == &pass) drawing_.erase(found);
}

void SimCompositor::repaint(std::uint32_t displayID) {
    if (const auto pass = drawing(displayID)) ++pass->frames;
}

std::shared_ptr<SimPass> SimCompositor::drawing(std::uint32_t displayID) const {
    const auto found = drawing_.find(displayID);
    return found == drawing_.end() ? nullptr : found->second.lock();
}

void SimCompositor::freeDisplay(std::uint32_t displayID) {
    held_.erase(displayID);
    loop_->post([this] {
        if (onDisplayFreed) onDisplayFreed();
    });
}

void SimCompositor::removeDisplay(std::uint32_t displayID) {
    displays_.erase(displayID);
    const auto pass = drawing(displayID);
    drawing_.erase(displayID);
    if (!pass) return;
    const Error gone{"Compositor", 2, "The display " + std::to_string(displayID) + " was disconnected."};
    loop_->post([pass, gone] {
        if (const auto delegate = pass->delegate.lock()) delegate->passDidStopWithError(*pass, gone);
    });
}

}  // namespace quillane::sim
