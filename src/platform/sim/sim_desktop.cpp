#include "platform/sim/sim_desktop.h"

namespace quillane::sim {

SimDesktop::SimDesktop() { setPlatform({windows, capture, loop, loop, background}); }

SimDesktop::~SimDesktop() { setPlatform({}); }

SimScreen SimDesktop::addScreen(std::uint32_t number, Rect frame, double scale) {
    capture->addDisplay(number);
    return SimScreen::numbered(number, frame, scale);
}

}  // namespace quillane::sim
