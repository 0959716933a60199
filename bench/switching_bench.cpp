// What switching the filter on and off costs the compositor: a headless KWin or GNOME Shell of
// its own with Quillane's plug-in, and the Quillane application switched by its commands, as a
// user's script would.
//   stall:  two 3840 × 2160 outputs; the longest time the compositor's main thread did not
//           answer a ping (every 2 ms, on a connection of its own) while nothing happened, while
//           the filter was on and nothing changed, and from `quillane --on` to the filter's being
//           on, five times each;
//   memory: two 1920 × 1080 outputs; the compositor's resident memory before and after a
//           number of switch-ons and -offs (each on waited for), after its JavaScript's garbage
//           was collected (GNOME Shell), and with the C library's free pages given back.
//   clients: two 1920 × 1080 outputs, no application; the compositor's resident memory before
//           and after a number of other programs of the session came and went, one after the
//           other, each with a pass drawn unseen on both outputs (as any program may ask for),
//           and while as many held theirs at once; before is after a first such program went.
// It drives only the application, so the same source measures an older build of it (but for
// clients, which calls the plug-in itself).
//
//   quillane_switching_bench kwin|gnome stall|memory|clients [switches or clients]
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter/renderer.h"
#include "platform/linux/plugin/program_files.h"
#include "support/gnome_session.h"
#include "support/kwin_session.h"
#include "support/process.h"

namespace {

using namespace quillane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The compositor under measurement, as far as the benchmark needs it.
struct Compositor {
    const char* name;
    const char* service;
    const char* path;
    const char* outputs[2];
    const test::WaylandSession& session;
    pid_t pid;
    // Collects what garbage the compositor can (GNOME Shell's JavaScript); nothing elsewhere.
    std::function<void()> collect;
    // Loads Quillane's plug-in, as the application does at its start.
    std::function<void()> loadPlugin;
};

// The longest a ping to the compositor went unanswered, from now until the next read.
class Pinger {
public:
    explicit Pinger(const Compositor& compositor)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(compositor.session.busAddress()), "pinger")),
          service_(compositor.service), thread_([this] { run(); }) {}
    ~Pinger() {
        done_ = true;
        thread_.join();
        QDBusConnection::disconnectFromBus("pinger");
    }

    // The longest wait, in milliseconds, since the last read.
    double longest() { return longest_.exchange(0.0); }

private:
    void run() {
        while (!done_) {
            const auto start = Clock::now();
            bus_.call(QDBusMessage::createMethodCall(service_, "/", "org.freedesktop.DBus.Peer", "Ping"), QDBus::Block, 30'000);
            const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest_ = std::max(longest_.load(), waited);
            std::this_thread::sleep_for(2ms);
        }
    }

    QDBusConnection bus_;
    QString service_;
    std::atomic<double> longest_ = 0;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

void command(const Compositor& compositor, const char* word) {
    const auto ran = compositor.session.run(QUILLANE_EXECUTABLE, {word});
    if (ran.status != 0) throw std::runtime_error(std::string("quillane ") + word + " failed: " + ran.standardError);
}

// Switched on, and waited for.
void switchOn(const Compositor& compositor, test::BackgroundProcess& app) {
    command(compositor, "--on");
    if (!test::says(app, "quillane: Filter on for 2 display(s)")) throw std::runtime_error("the filter did not come on");
}

void stall(const Compositor& compositor, test::BackgroundProcess& app) {
    Pinger pinger(compositor);
    double idle = 0, on = 0, switching = 0;
    for (int round = 0; round < 5; ++round) {
        pinger.longest();
        std::this_thread::sleep_for(2s);
        idle = std::max(idle, pinger.longest());
        switchOn(compositor, app);
        switching = std::max(switching, pinger.longest());
        std::this_thread::sleep_for(2s);
        on = std::max(on, pinger.longest());
        command(compositor, "--off");
    }
    std::printf("%s, two 3840 x 2160 outputs, longest unanswered ping: idle %.0f ms, filter on %.0f ms, switching on %.0f ms\n",
                compositor.name, idle, on, switching);
}

// A program of the session with a pass drawn unseen on each output, until it goes.
class Client {
public:
    Client(const Compositor& compositor, int number)
        : name_("client-" + QString::number(number)),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(compositor.session.busAddress()), name_)) {
        const program::Uniforms block = Renderer::uniforms({}, 1, BrightnessWeights::sRGB);
        const UniformBytes uniforms(reinterpret_cast<const std::uint8_t*>(&block), reinterpret_cast<const std::uint8_t*>(&block + 1));
        const QByteArray bytes(reinterpret_cast<const char*>(uniforms.data()), qsizetype(uniforms.size()));
        for (const char* output : compositor.outputs) {
            QDBusMessage call = QDBusMessage::createMethodCall(compositor.service, compositor.path, "local.quillane.Filter", "Filter");
            call << qulonglong(1 + calls_.size()) << QString(output) << bytes
                 << QVariant::fromValue(plugin::dotPatternFile(1920, 1080, uniforms))
                 << QVariant::fromValue(plugin::shadingTableFile(uniforms)) << 0.0 << false;
            calls_.push_back(bus_.asyncCall(call, 30'000));
        }
        for (auto& call : calls_) call.waitForFinished();
    }
    ~Client() { QDBusConnection::disconnectFromBus(name_); }
    // Whether the plug-in drew both passes (rather than refusing them past its limit); why not
    // is said once.
    bool drawn() const {
        static bool said = false;
        for (const auto& call : calls_) {
            if (!call.isError()) continue;
            if (!std::exchange(said, true)) std::fprintf(stderr, "refused: %s\n", qPrintable(call.error().message()));
            return false;
        }
        return true;
    }

private:
    QString name_;
    QDBusConnection bus_;
    std::vector<QDBusPendingCall> calls_;
};

// Resident memory a few seconds after the last program went, when the compositor has freed
// what it will.
long settledKiB(const Compositor& compositor) {
    std::this_thread::sleep_for(3s);
    return residentKiB(compositor.pid);
}

// Resident memory once the C library gave back every page it holds free: what the compositor
// still uses.
long trimmedKiB(const Compositor& compositor) {
    test::runProcess("gdb", {"-p", std::to_string(compositor.pid), "-batch", "-ex", "call (int)malloc_trim(0)"});
    return residentKiB(compositor.pid);
}

void clients(const Compositor& compositor, int count) {
    compositor.loadPlugin();
    // What the first pass makes once for good (the program, the pictures of the outputs) is
    // in the figure before.
    Client(compositor, -1);
    const long before = settledKiB(compositor), beforeTrimmed = trimmedKiB(compositor);
    int drawn = 0;
    for (int i = 0; i < count; ++i) drawn += Client(compositor, i).drawn();
    const long afterOneByOne = settledKiB(compositor);
    std::vector<std::unique_ptr<Client>> together;
    int admitted = 0;
    for (int i = 0; i < count; ++i) admitted += together.emplace_back(std::make_unique<Client>(compositor, count + i))->drawn();
    const long held = residentKiB(compositor.pid);
    together.clear();
    const long after = settledKiB(compositor);
    compositor.collect();
    const long afterTrimmed = trimmedKiB(compositor);
    std::printf("%s, two 1920 x 1080 outputs, resident memory: %ld MB before; %ld MB after %d programs came and went one "
                "after the other (%d drawn); %ld MB while %d held theirs at once (%d drawn), %ld MB after they went; "
                "with the C library's free pages given back, %ld MB before and %ld MB after\n",
                compositor.name, before / 1024, afterOneByOne / 1024, count, drawn, held / 1024, count, admitted, after / 1024,
                beforeTrimmed / 1024, afterTrimmed / 1024);
}

// The compositor's memory across switching: before, after the switches, and after its garbage
// was collected; then with the C library's free pages given back, which is what the compositor
// still uses (run with one switch for what the first makes for good). The C library's pages are
// given back only at the end: a debugger stopping the compositor between switches made a later
// switch-on miss its time.
void memory(const Compositor& compositor, test::BackgroundProcess& app, int switches) {
    const long before = residentKiB(compositor.pid);
    for (int i = 0; i < switches; ++i) {
        switchOn(compositor, app);
        command(compositor, "--off");
    }
    const long after = residentKiB(compositor.pid);
    compositor.collect();
    std::this_thread::sleep_for(2s);
    const long collected = residentKiB(compositor.pid);
    std::printf("%s, two 1920 x 1080 outputs, resident memory: %ld MB before, %ld MB after %d switch-ons and -offs, %ld MB "
                "after collecting garbage, %ld MB with the C library's free pages given back\n",
                compositor.name, before / 1024, after / 1024, switches, collected / 1024, trimmedKiB(compositor) / 1024);
}

void measure(const Compositor& compositor, const std::string& what, int switches) {
    if (what == "clients") return clients(compositor, switches);
    const auto app = compositor.session.start(QUILLANE_EXECUTABLE, {}, {}, true);
    // The application is ready once it answers its commands.
    while (compositor.session.run(QUILLANE_EXECUTABLE, {"--status"}).status != 0) std::this_thread::sleep_for(100ms);
    if (what == "stall") return stall(compositor, *app);
    memory(compositor, *app, switches);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "", what = argc > 2 ? argv[2] : "";
    const int switches = argc > 3 ? std::stoi(argv[3]) : (what == "clients" ? 300 : 1000);
    if ((which != "kwin" && which != "gnome") || (what != "stall" && what != "memory" && what != "clients")) {
        std::fprintf(stderr, "usage: %s kwin|gnome stall|memory|clients [switches or clients]\n", argv[0]);
        return 2;
    }
    const int width = what == "stall" ? 3840 : 1920, height = what == "stall" ? 2160 : 1080;
    if (which == "kwin") {
        const test::KWinSession kwin(width, height, 2);
        measure({"KWin", "org.kde.KWin", "/org/kde/KWin/Effect/Quillane", {"Virtual-0", "Virtual-1"}, kwin, kwin.kwinPid(), [] {},
                 [&] { kwin.call("org.kde.KWin", "/Effects", "org.kde.kwin.Effects.loadEffect", {"quillane"}); }},
                what, switches);
    } else {
        const test::GnomeSession gnome(width, height, {.monitors = 2});
        measure({"GNOME Shell", "org.gnome.Shell", "/org/gnome/Shell/Extensions/Quillane", {"Meta-0", "Meta-1"}, gnome,
                 gnome.shellPid(), [&] { gnome.eval("imports.system.gc()"); }, [] {}},
                what, switches);
    }
}
