#include "platform/sim/sim_desktop.h"

namespace quillane::sim {

SimDesktop::SimDesktop() {
    setPlatform({.application = application,
                 .screenList = screens,
                 .windowServer = windows,
                 .captureService = capture,
                 .compositor = nullptr,
                 .statusBar = statusBar,
                 .userDefaults = defaults,
                 .eventManager = events,
                 .log = log,
                 .loginItem = loginItem,
                 .controlBus = controlBus,
                 .clock = loop,
                 .mainExecutor = loop,
                 .backgroundExecutor = background});
}

void SimDesktop::useCompositor() {
    Platform withCompositor = platform();
    withCompositor.compositor = compositor;
    setPlatform(std::move(withCompositor));
}

SimDesktop::~SimDesktop() { setPlatform({}); }

SimScreen& SimDesktop::addScreen(std::uint32_t number, Rect frame, double scale) {
    capture->addDisplay(number);
    compositor->addDisplay(number);
    return screens->add(SimScreen::numbered(number, frame, scale));
}

}  // namespace quillane::sim
