#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/screen.h"
#include "platform/sim/sim_screen.h"

namespace quillane::sim {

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
