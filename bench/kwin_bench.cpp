// What Quillane's KWin effect costs KWin per frame: a headless KWin of its own, compositing with
// OpenGL on the software rasteriser (llvmpipe), one output of 1920 × 1080, the same scene with
// the filter drawn (red glasses, lens leak 0.1) and without it (the effect only counting the
// output's frames), in turns:
//   full:  a client redraws the whole output every frame (weston-simple-egl, full screen);
//   small: a client changes a small part of the output every frame (weston-simple-damage);
//   idle:  nothing changes.
// For each: frames per second, and KWin's CPU per frame (all its threads, the rasteriser's among
// them; the client's own drawing is not in it).
//
//   quillane_kwin_bench [seconds per measurement]
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "filter/renderer.h"
#include "platform/linux/kwin/effect_bus.h"
#include "process_cpu.h"
#include "support/kwin_session.h"

namespace {

using namespace quillane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* output = "Virtual-0";

// The effect, steered as the application steers it; its passes last while this connection does.
class Effect {
public:
    explicit Effect(const test::KWinSession& kwin)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(kwin.busAddress()), "bench")) {
        QDBusMessage load = QDBusMessage::createMethodCall(kwin::bus::service, "/Effects", "org.kde.kwin.Effects", "loadEffect");
        load << QString(kwin::bus::effectName);
        bus_.call(load);
    }

    // The output drawn through the filter, or only its frames counted.
    void filter(bool drawn) {
        FilterSettings settings;
        settings.lensLeak = 0.1f;
        const program::Uniforms uniforms = Renderer::uniforms(settings, 1, BrightnessWeights::sRGB);
        QDBusMessage call = method("Filter");
        call << QString(output) << QByteArray(reinterpret_cast<const char*>(&uniforms), sizeof uniforms) << 1.0 << !drawn;
        const QDBusMessage reply = bus_.call(call);
        if (reply.type() == QDBusMessage::ErrorMessage) std::fprintf(stderr, "%s\n", qPrintable(reply.errorMessage()));
    }

    long long framesDrawn() {
        QDBusMessage call = method("FramesDrawn");
        call << QString(output);
        const QDBusReply<qlonglong> reply = bus_.call(call);
        return reply.isValid() ? reply.value() : -1;
    }

private:
    static QDBusMessage method(const char* name) {
        return QDBusMessage::createMethodCall(kwin::bus::service, kwin::bus::path, kwin::bus::interface, name);
    }

    QDBusConnection bus_;
};

struct Sample {
    double framesPerSecond;
    double cpuPerFrame;  // ms
    double cpuShare;     // % of one core
};

Sample measure(const test::KWinSession& kwin, Effect& effect, bool drawn, std::chrono::seconds duration) {
    effect.filter(drawn);
    std::this_thread::sleep_for(1s);
    const auto start = Clock::now();
    const long long frames = effect.framesDrawn();
    const auto cpu = bench::cpuTime(kwin.kwinPid());
    std::this_thread::sleep_for(duration);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double newFrames = double(effect.framesDrawn() - frames);
    const double used = (bench::cpuTime(kwin.kwinPid()) - cpu).count();
    return {newFrames / seconds, newFrames > 0 ? 1000 * used / newFrames : 0, 100 * used / seconds};
}

void phase(const char* name, const test::KWinSession& kwin, Effect& effect, std::chrono::seconds duration) {
    // In turns, twice, so that the machine's noise falls on both.
    for (int round = 0; round < 2; ++round) {
        for (const bool drawn : {false, true}) {
            const Sample s = measure(kwin, effect, drawn, duration);
            std::printf("%-6s %-8s %6.1f frames/s  KWin %6.2f ms CPU a frame  (%5.1f %% of a core)\n", name,
                        drawn ? "filter" : "without", s.framesPerSecond, s.cpuPerFrame, s.cpuShare);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds duration(argc > 1 ? std::stoi(argv[1]) : 5);
    test::KWinSession kwin(1920, 1080);
    Effect effect(kwin);
    {
        const auto client = kwin.start("weston-simple-egl", {"-f", "-o"});
        std::this_thread::sleep_for(2s);
        phase("full", kwin, effect, duration);
    }
    {
        const auto client = kwin.start("weston-simple-damage", {"--width=1920", "--height=1080"});
        std::this_thread::sleep_for(2s);
        phase("small", kwin, effect, duration);
    }
    std::this_thread::sleep_for(1s);
    phase("idle", kwin, effect, duration);
}
