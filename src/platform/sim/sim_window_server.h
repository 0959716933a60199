#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sim/sim_layer.h"
#include "platform/sim/sim_window.h"
#include "platform/window.h"

namespace quillane::sim {

class SimWindowServer : public WindowServer {
public:
    static constexpr int shieldingLevel = 2147483628;

    std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing,
                                       bool defer) override;
    std::shared_ptr<View> makeView(Rect frame) override;
    std::shared_ptr<MetalLayer> makeMetalLayer() override;
    int shieldingWindowLevel() const override { return shieldingLevel; }

    // Every window made, in the order made (which is also the order of their numbers).
    std::vector<std::shared_ptr<SimWindow>> windows() const;
    std::vector<std::shared_ptr<SimLayer>> layers() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimWindow>> windows_;
    std::vector<std::shared_ptr<SimLayer>> layers_;
    std::int64_t nextNumber_ = 101;
};

}  // namespace quillane::sim
