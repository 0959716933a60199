/*
 * Brings the program up on X11 and takes it down again. The order in start() matters: the X
 * connection and its extensions are checked first, then Qt is created, then the services that rely
 * on Qt are built and installed as the global platform. The window server and the screen list
 * share the connection opened here, which also carries the claim to be the sole instance. Control
 * then passes to Qt's event loop in run().
 */
#include "platform/linux/x11/x11_desktop.h"

#include <QApplication>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/x11/capture/x11_capture_service.h"
#include "platform/linux/session/dbus_control_bus.h"
#include "platform/linux/session/linux_application.h"
#include "platform/linux/x11/x11_screen_list.h"
#include "platform/linux/session/qt_main_loop.h"
#include "platform/linux/session/qt_user_defaults.h"
#include "platform/linux/session/queue_executor.h"
#include "platform/linux/session/system_log.h"
#include "platform/linux/session/tray_status_bar.h"
#include "platform/linux/x11/x11_hot_keys.h"
#include "platform/linux/x11/x11_window_server.h"
#include "platform/linux/session/xdg_autostart.h"
#include "platform/platform.h"

namespace quillane::x11 {

namespace {

constexpr std::array mainExtensions{Extension::xfixes, Extension::shape, Extension::randr};

}  // namespace

// Members are destroyed in reverse order, so this reference to the connection goes before the
// application does.
struct X11Desktop::Services {
    std::unique_ptr<QApplication> application;
    std::shared_ptr<Connection> connection;
};

std::expected<std::unique_ptr<X11Desktop>, Error> X11Desktop::start(int& argc, char** argv) {
    auto opened = Connection::open();
    if (!opened) return std::unexpected(opened.error());
    std::shared_ptr<Connection> connection = std::move(*opened);
    if (auto ready = connection->require(mainExtensions); !ready) return std::unexpected(ready.error());
    // Qt would pick Wayland where it can; the overlays and the capture are X11's.
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto services = std::make_unique<Services>();
    // Must precede the services: X11HotKeys takes Qt's own X connection from the application, and
    // X11WindowServer hooks into its event dispatcher.
    services->application = std::make_unique<QApplication>(argc, argv);
    // Otherwise closing the last window would end exec() and with it the program.
    QApplication::setQuitOnLastWindowClosed(false);
    services->connection = connection;
    auto screens = std::make_shared<X11ScreenList>(connection);
    auto loop = std::make_shared<session::QtMainLoop>();
    auto log = std::make_shared<session::SystemLog>();
    auto watchdog = std::make_shared<FrameWatchdog>(log);
    // Qt has by now removed the arguments it recognises from argc and argv, so LinuxApplication
    // gets the rest. One loop object serves as both clock and main executor, and one watchdog is
    // shared by the window server and the capture service.
    setPlatform({.application = std::make_shared<session::LinuxApplication>(std::vector<std::string>(argv, argv + argc)),
                 .screenList = screens,
                 .windowServer = std::make_shared<X11WindowServer>(connection, screens, watchdog),
                 .captureService = X11CaptureService::make(watchdog),
                 .compositor = nullptr,
                 .statusBar = std::make_shared<session::TrayStatusBar>(),
                 .userDefaults = std::make_shared<session::QtUserDefaults>(*log),
                 .eventManager = std::make_shared<X11HotKeys>(),
                 .log = log,
                 .loginItem = std::make_shared<session::XdgAutostart>(),
                 .controlBus = std::make_shared<session::DBusControlBus>(),
                 .clock = loop,
                 .mainExecutor = loop,
                 .backgroundExecutor = std::make_shared<session::QueueExecutor>()});
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(services)));
}

X11Desktop::X11Desktop(std::unique_ptr<Services> services) : services_(std::move(services)) {}

// The platform is emptied before services_ is destroyed, so the references it holds are dropped
// while QApplication still exists.
X11Desktop::~X11Desktop() { setPlatform({}); }

bool X11Desktop::claimSoleInstance() {
    const Connection& connection = *services_->connection;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t running = connection.atom("_QUILLANE_RUNNING");
    // A selection belongs to one client at a time, and goes when its owner's connection does.
    const xcb_window_t owner = xcb_generate_id(c);
    // Never mapped: the window exists only to own the selection.
    xcb_create_window(c, 0, owner, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    auto current = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, running), nullptr));
    if (current && current->owner != XCB_NONE) return false;
    xcb_set_selection_owner(c, owner, running, XCB_CURRENT_TIME);
    // Setting an owner brings no answer, so the owner is read back; a missing reply counts as not
    // claimed.
    current = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, running), nullptr));
    return current && current->owner == owner;
}

int X11Desktop::run(std::function<void()> launched) {
    // Posted before exec() blocks, so that the callback is left to the main executor instead of
    // running ahead of the loop.
    platform().mainExecutor->post(std::move(launched));
    return services_->application->exec();
}

}  // namespace quillane::x11
