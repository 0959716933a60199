#include "platform/linux/plugin/plugin_desktop.h"

#include <QApplication>
#include <QDBusConnection>

#include "platform/linux/session/dbus_control_bus.h"
#include "platform/linux/session/linux_application.h"
#include "platform/linux/plugin/compositor_capture_service.h"
#include "platform/linux/plugin/plugin_compositor.h"
#include "platform/linux/plugin/plugin_screen_list.h"
#include "platform/linux/session/qt_main_loop.h"
#include "platform/linux/session/qt_user_defaults.h"
#include "platform/linux/session/queue_executor.h"
#include "platform/linux/session/system_log.h"
#include "platform/linux/session/tray_status_bar.h"
#include "platform/linux/session/xdg_autostart.h"
#include "platform/platform.h"

namespace quillane::plugin {

struct PluginDesktop::Services {
    std::unique_ptr<QApplication> application;
};

std::expected<std::unique_ptr<PluginDesktop>, Error> PluginDesktop::make(int& argc, char** argv, const PluginAddress& plugin,
                                                   const HotKeysMaker& hotKeys, std::string noTray) {
    // The session's X server (XWayland) would do for the tray and menus too, but Wayland's own
    // windows place and scale as the rest of the desktop.
    qputenv("QT_QPA_PLATFORM", "wayland");
    auto services = std::make_unique<Services>();
    services->application = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    auto screens = std::make_shared<PluginScreenList>(bus, plugin);
    if (!screens->refreshNow()) {
        return std::unexpected(makeError(ErrorCode::noAnswer, std::string(plugin.compositor) + " does not answer.", plugin.compositor));
    }
    auto loop = std::make_shared<session::QtMainLoop>();
    auto background = std::make_shared<session::QueueExecutor>();
    auto log = std::make_shared<session::SystemLog>();
    setPlatform({.application = std::make_shared<session::LinuxApplication>(std::vector<std::string>(argv, argv + argc)),
                 .screenList = screens,
                 .windowServer = nullptr,
                 .captureService = std::make_shared<CompositorCaptureService>(),
                 .compositor = std::make_shared<PluginCompositor>(bus, screens, plugin, loop, background),
                 .statusBar = std::make_shared<session::TrayStatusBar>(std::move(noTray)),
                 .userDefaults = std::make_shared<session::QtUserDefaults>(*log),
                 .eventManager = hotKeys(bus),
                 .log = log,
                 .loginItem = std::make_shared<session::XdgAutostart>(),
                 .controlBus = std::make_shared<session::DBusControlBus>(),
                 .clock = loop,
                 .mainExecutor = loop,
                 .backgroundExecutor = background});
    return std::unique_ptr<PluginDesktop>(new PluginDesktop(std::move(services)));
}

PluginDesktop::PluginDesktop(std::unique_ptr<Services> services) : services_(std::move(services)) {}

PluginDesktop::~PluginDesktop() { setPlatform({}); }

bool PluginDesktop::claimSoleInstance() { return QDBusConnection::sessionBus().registerService("local.quillane.Quillane"); }

int PluginDesktop::run(std::function<void()> launched) {
    platform().mainExecutor->post(std::move(launched));
    return services_->application->exec();
}

}  // namespace quillane::plugin
