#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/sim/background_executor.h"
#include "platform/sim/run_loop.h"
#include "platform/sim/sim_application.h"
#include "platform/sim/sim_capture_service.h"
#include "platform/sim/sim_control_bus.h"
#include "platform/sim/sim_compositor.h"
#include "platform/sim/sim_event_manager.h"
#include "platform/sim/sim_log.h"
#include "platform/sim/sim_login_item.h"
#include "platform/sim/sim_screen_list.h"
#include "platform/sim/sim_status_bar.h"
#include "platform/sim/sim_user_defaults.h"
#include "platform/sim/sim_window_server.h"

namespace quillane::sim {

// The whole simulated desktop: run loop and virtual clock, screens, windows, capture, the
// application with its status bar, settings, hot keys, log, start at login and session bus. Installs itself as the
// platform while it lives.
class SimDesktop {
public:
    SimDesktop();
    ~SimDesktop();

    // Attaches a screen that the capture and the compositor also offer.
    SimScreen& addScreen(std::uint32_t number, Rect frame = {0, 0, 1512, 982}, double scale = 2);
    // From now on the compositor runs the filter program, as on a Wayland desktop.
    void useCompositor();

    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
    std::shared_ptr<SimApplication> application = std::make_shared<SimApplication>();
    std::shared_ptr<SimScreenList> screens = std::make_shared<SimScreenList>();
    std::shared_ptr<BackgroundExecutor> background = std::make_shared<BackgroundExecutor>(loop);
    std::shared_ptr<SimWindowServer> windows = std::make_shared<SimWindowServer>();
    std::shared_ptr<SimCaptureService> capture = std::make_shared<SimCaptureService>(loop, windows);
    std::shared_ptr<SimCompositor> compositor = std::make_shared<SimCompositor>(loop);
    std::shared_ptr<SimStatusBar> statusBar = std::make_shared<SimStatusBar>();
    std::shared_ptr<SimUserDefaults> defaults = std::make_shared<SimUserDefaults>();
    std::shared_ptr<SimEventManager> events = std::make_shared<SimEventManager>();
    std::shared_ptr<SimLog> log = std::make_shared<SimLog>();
    std::shared_ptr<SimLoginItem> loginItem = std::make_shared<SimLoginItem>();
    std::shared_ptr<SimControlBus> controlBus = std::make_shared<SimControlBus>();
};

}  // namespace quillane::sim
