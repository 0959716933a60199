#pragma once

#include <memory>

#include "platform/application.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/control_bus.h"
#include "platform/compositor.h"
#include "platform/event_manager.h"
#include "platform/executor.h"
#include "platform/log.h"
#include "platform/login_item.h"
#include "platform/screen.h"
#include "platform/status_bar.h"
#include "platform/user_defaults.h"
#include "platform/window.h"

namespace quillane {

// The desktop services the live filter runs on, set once by whoever starts the program (or a
// test) before any of them is used.
struct Platform {
    std::shared_ptr<Application> application;
    std::shared_ptr<ScreenList> screenList;
    std::shared_ptr<WindowServer> windowServer;
    std::shared_ptr<CaptureService> captureService;
    // Where the compositor runs the filter program itself; then the live filters are its
    // passes, not overlays with captures.
    std::shared_ptr<Compositor> compositor;
    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<UserDefaults> userDefaults;
    std::shared_ptr<EventManager> eventManager;
    std::shared_ptr<Log> log;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<ControlBus> controlBus;
    std::shared_ptr<Clock> clock;
    // The main thread's event loop.
    std::shared_ptr<Executor> mainExecutor;
    // Where work that must stay off the main thread runs.
    std::shared_ptr<Executor> backgroundExecutor;
};

const Platform& platform();
void setPlatform(Platform platform);

}  // namespace quillane
