#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/sim/run_loop.h"
#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_window_server.h"

namespace quillane::sim {

// The whole simulated desktop: run loop and virtual clock, windows, capture. Installs itself
// as the platform while it lives.
class SimDesktop {
public:
    SimDesktop();
    ~SimDesktop();

    // A screen that the capture also offers.
    SimScreen addScreen(std::uint32_t number, Rect frame = {0, 0, 1512, 982}, double scale = 2);

    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
    std::shared_ptr<BackgroundExecutor> background = std::make_shared<BackgroundExecutor>(loop);
    std::shared_ptr<SimWindowServer> windows = std::make_shared<SimWindowServer>();
    std::shared_ptr<SimCaptureService> capture = std::make_shared<SimCaptureService>(loop, windows);
};

}  // namespace quillane::sim
