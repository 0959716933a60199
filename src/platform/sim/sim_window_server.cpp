#include "platform/sim/sim_window_server.h"

namespace quillane::sim {

std::shared_ptr<Window> SimWindowServer::makeWindow(Rect contentRect, unsigned styleMask, BackingStore backing,
                                                   bool defer) {
    std::lock_guard lock(mutex_);
    auto window = std::make_shared<SimWindow>(nextNumber_++, contentRect, styleMask, backing, defer);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<View> SimWindowServer::makeView(Rect frame) { return std::make_shared<SimView>(frame); }

std::shared_ptr<MetalLayer> SimWindowServer::makeMetalLayer() {
    std::lock_guard lock(mutex_);
    layers_.push_back(std::make_shared<SimLayer>());
    return layers_.back();
}

std::vector<std::shared_ptr<SimWindow>> SimWindowServer::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::vector<std::shared_ptr<SimLayer>> SimWindowServer::layers() const {
    std::lock_guard lock(mutex_);
    return layers_;
}

}  // namespace quillane::sim
