#include "platform/linux/kwin/kwin_desktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "platform/linux/kwin/compositor_capture_service.h"
#include "platform/linux/kwin/effect_bus.h"
#include "platform/linux/kwin/kglobalaccel_hot_keys.h"
#include "platform/linux/kwin/kwin_compositor.h"
#include "platform/linux/kwin/kwin_errors.h"
#include "platform/linux/kwin/kwin_screen_list.h"
#include "platform/linux/dbus_control_bus.h"
#include "platform/linux/linux_application.h"
#include "platform/linux/qt_main_loop.h"
#include "platform/linux/qt_user_defaults.h"
#include "platform/linux/queue_executor.h"
#include "platform/linux/system_log.h"
#include "platform/linux/tray_status_bar.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/platform.h"

namespace quillane::kwin {

namespace {

QDBusMessage effects(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(bus::service, "/Effects", "org.kde.kwin.Effects", method);
    call << QString(bus::effectName);
    return call;
}

// KWin runs the effect of this build, or says why not.
std::expected<void, Error> loadEffect(QDBusConnection bus) {
    const QDBusReply<bool> loaded = bus.call(effects("isEffectLoaded"));
    const bool ready = loaded.isValid() && loaded.value();
    if (!ready) {
        const QDBusReply<bool> load = bus.call(effects("loadEffect"));
        if (!load.isValid() || !load.value()) {
            return std::unexpected(makeError(
                ErrorCode::effectMissing,
                "KWin couldn't load Quillane's effect, which draws the filter on Plasma's Wayland session. Build "
                "Quillane where KWin's development files are installed (kwin-dev) and install it with cmake "
                "--install, which puts quillane.so in KWin's folder of effects (qt5/plugins/kwin/effects/plugins); "
                "KWin must composite with OpenGL. Then start Quillane again."));
        }
    }
    const QDBusReply<uint> version =
        bus.call(QDBusMessage::createMethodCall(bus::service, bus::path, bus::interface, "Version"));
    if (!version.isValid() || version.value() != bus::interfaceVersion) {
        return std::unexpected(makeError(ErrorCode::effectOutdated,
                                         "KWin runs another version of Quillane's effect than this Quillane's. Log "
                                         "out and in again, so that KWin loads the one installed now."));
    }
    return {};
}

}  // namespace

bool KWinDesktop::isRunning() {
    return onSessionBus([](QDBusConnection bus) {
        const auto registered = bus.isConnected() ? bus.interface()->isServiceRegistered(bus::service) : QDBusReply<bool>();
        return registered.isValid() && registered.value();
    });
}

struct KWinDesktop::Services {
    std::unique_ptr<QApplication> application;
};

std::expected<std::unique_ptr<KWinDesktop>, Error> KWinDesktop::start(int& argc, char** argv) {
    // Before Qt connects to the display, which a refusal then spares.
    if (auto loaded = onSessionBus(loadEffect); !loaded) return std::unexpected(loaded.error());
    return make(argc, argv, kwinEffect, [](QDBusConnection bus) { return std::make_shared<KGlobalAccelHotKeys>(bus); },
                {});
}

std::unique_ptr<KWinDesktop> KWinDesktop::make(int& argc, char** argv, const EffectAddress& effect,
                                               const HotKeysMaker& hotKeys, std::string noTray) {
    // The session's X server (XWayland) would do for the tray and menus too, but Wayland's own
    // windows place and scale as the rest of the desktop.
    qputenv("QT_QPA_PLATFORM", "wayland");
    auto services = std::make_unique<Services>();
    services->application = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    auto screens = std::make_shared<KWinScreenList>(bus, effect);
    auto loop = std::make_shared<x11::QtMainLoop>();
    auto log = std::make_shared<x11::SystemLog>();
    setPlatform({.application = std::make_shared<x11::LinuxApplication>(std::vector<std::string>(argv, argv + argc)),
                 .screenList = screens,
                 .windowServer = nullptr,
                 .captureService = std::make_shared<CompositorCaptureService>(),
                 .compositor = std::make_shared<KWinCompositor>(bus, screens, effect),
                 .statusBar = std::make_shared<x11::TrayStatusBar>(std::move(noTray)),
                 .userDefaults = std::make_shared<x11::QtUserDefaults>(*log),
                 .eventManager = hotKeys(bus),
                 .log = log,
                 .loginItem = std::make_shared<x11::XdgAutostart>(),
                 .controlBus = std::make_shared<x11::DBusControlBus>(),
                 .clock = loop,
                 .mainExecutor = loop,
                 .backgroundExecutor = std::make_shared<x11::QueueExecutor>()});
    return std::unique_ptr<KWinDesktop>(new KWinDesktop(std::move(services)));
}

KWinDesktop::KWinDesktop(std::unique_ptr<Services> services) : services_(std::move(services)) {}

KWinDesktop::~KWinDesktop() { setPlatform({}); }

bool KWinDesktop::claimSoleInstance() { return QDBusConnection::sessionBus().registerService("local.quillane.Quillane"); }

int KWinDesktop::run(std::function<void()> launched) {
    platform().mainExecutor->post(std::move(launched));
    return services_->application->exec();
}

}  // namespace quillane::kwin
