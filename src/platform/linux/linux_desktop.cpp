#include "platform/linux/linux_desktop.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/linux/linux_application.h"
#include "platform/linux/linux_screens.h"
#include "platform/linux/overlay_windows.h"
#include "platform/linux/qt_user_defaults.h"
#include "platform/linux/system_log.h"
#include "platform/linux/tray_status_bar.h"
#include "platform/linux/capture/x11_capture_service.h"
#include "platform/linux/x11_hot_keys.h"
#include "platform/platform.h"
#include "platform/serial_queue.h"

namespace quillane::x11 {

namespace {

// Qt's event loop on the main thread, and time from a steady clock whose timers fire there.
// Jobs from other threads wait in a queue of ours and wake the loop through an event file, so
// that every hand-over between threads goes through a lock that the sanitizers can see.
class QtMainLoop : public Executor, public quillane::Clock {
public:
    QtMainLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), notifier_(wakeFd_, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { runJobs(); });
    }
    ~QtMainLoop() override { close(wakeFd_); }

    void post(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
    }
    std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override {
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
        post([milliseconds, fire = std::move(fire)] {
            QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(), fire);
        });
    }

private:
    void runJobs() {
        std::uint64_t count;
        (void)!read(wakeFd_, &count, sizeof count);
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
    }

    int wakeFd_;
    QSocketNotifier notifier_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

class QueueExecutor : public Executor {
public:
    void post(std::function<void()> job) override { queue_.async(std::move(job)); }

private:
    SerialQueue queue_{"local.quillane.background", SerialQueue::Priority::userInitiated};
};

constexpr std::array mainExtensions{Extension::xfixes, Extension::shape, Extension::randr};

}  // namespace

struct LinuxDesktop::Services {
    std::unique_ptr<QApplication> application;
    std::shared_ptr<Connection> connection;
};

std::expected<std::unique_ptr<LinuxDesktop>, Error> LinuxDesktop::start(int& argc, char** argv) {
    auto opened = Connection::open();
    if (!opened) return std::unexpected(opened.error());
    std::shared_ptr<Connection> connection = std::move(*opened);
    if (auto ready = connection->require(mainExtensions); !ready) return std::unexpected(ready.error());
    // Qt would pick Wayland where it can; the overlays and the capture are X11's.
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto services = std::make_unique<Services>();
    services->application = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    services->connection = connection;
    auto screens = std::make_shared<LinuxScreenList>(connection);
    auto loop = std::make_shared<QtMainLoop>();
    auto log = std::make_shared<SystemLog>();
    setPlatform({.application = std::make_shared<LinuxApplication>(std::vector<std::string>(argv, argv + argc)),
                 .screenList = screens,
                 .windowServer = std::make_shared<X11WindowServer>(connection, screens),
                 .captureService = X11CaptureService::make(),
                 .statusBar = std::make_shared<TrayStatusBar>(),
                 .userDefaults = std::make_shared<QtUserDefaults>(*log),
                 .eventManager = std::make_shared<X11HotKeys>(),
                 .log = log,
                 .clock = loop,
                 .mainExecutor = loop,
                 .backgroundExecutor = std::make_shared<QueueExecutor>()});
    return std::unique_ptr<LinuxDesktop>(new LinuxDesktop(std::move(services)));
}

LinuxDesktop::LinuxDesktop(std::unique_ptr<Services> services) : services_(std::move(services)) {}

LinuxDesktop::~LinuxDesktop() { setPlatform({}); }

bool LinuxDesktop::claimSoleInstance() {
    const Connection& connection = *services_->connection;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t running = connection.atom("_QUILLANE_RUNNING");
    // A selection belongs to one client at a time, and goes when its owner's connection does.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, 0, owner, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    auto current = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, running), nullptr));
    if (current && current->owner != XCB_NONE) return false;
    xcb_set_selection_owner(c, owner, running, XCB_CURRENT_TIME);
    current = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, running), nullptr));
    return current && current->owner == owner;
}

int LinuxDesktop::run(std::function<void()> launched) {
    platform().mainExecutor->post(std::move(launched));
    return services_->application->exec();
}

}  // namespace quillane::x11
