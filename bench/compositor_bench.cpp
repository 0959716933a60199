// What Quillane's plug-in costs the compositor per frame: a headless KWin (the effect) or GNOME
// Shell (the extension) of its own, compositing with OpenGL on the software rasteriser
// (llvmpipe), one output of 1920 × 1080, the same scene with the filter drawn (red glasses, lens
// leak 0.1) and without it (the plug-in only counting the output's frames), in turns:
//   full:  a client redraws the whole output every frame (weston-simple-egl, full screen);
//   small: a client changes a small part of the output every frame (weston-simple-damage);
//   idle:  nothing changes.
// For each: frames per second, and the compositor's CPU per frame (all its threads, the
// rasteriser's among them; the client's own drawing is not in it).
//
// With gnome-pass, GNOME Shell's pass alone, as the shell's CPU a frame with the filter drawn
// over that with it only counting frames, at 1280 × 800 and at 3024 × 1964: a full-screen client
// redraws every frame, and each frame is made to finish before the next (a finish() of the
// view's framebuffer after its paint; without it the software rasteriser batches frames, and a
// measurement catches a random number of its bursts). Off and on in turns, five times.
//
//   quillane_compositor_bench kwin|gnome|gnome-pass [seconds per measurement]
#include <QDBusConnection>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "filter/renderer.h"
#include "filter_interface.h"
#include "platform/linux/gnome/gnome_extension.h"
#include "platform/linux/kwin/kwin_effect.h"
#include "platform/linux/plugin/program_files.h"
#include "process_cpu.h"
#include "support/gnome_session.h"
#include "support/kwin_session.h"

namespace {

using namespace quillane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920, height = 1080;

// The compositor under measurement, as far as the benchmark needs it.
struct Compositor {
    const char* name;
    plugin::PluginAddress plugin;
    QString output;
    std::string busAddress;
    pid_t pid;
    std::function<std::unique_ptr<test::BackgroundProcess>(const std::string&, const std::vector<std::string>&)> start;
    int width = ::width, height = ::height;
};

// The plug-in, steered as the application steers it; its passes last while this connection does.
class Plugin {
public:
    explicit Plugin(const Compositor& compositor)
        : compositor_(compositor),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(compositor.busAddress), QString::fromStdString(compositor.busAddress))),
          plugin_(compositor.plugin.service, compositor.plugin.path, bus_) {
        FilterSettings settings;
        settings.lensLeak = 0.1f;
        const program::Uniforms block = Renderer::uniforms(settings, 1, BrightnessWeights::sRGB);
        uniforms_.resize(sizeof block);
        std::memcpy(uniforms_.data(), &block, sizeof block);
    }

    // The output drawn through the filter, or only its frames counted, by a new pass that
    // replaces the one before.
    void filter(bool drawn) {
        const UniformBytes sent = drawn ? uniforms_ : UniformBytes();
        auto reply = plugin_.Filter(++pass_, compositor_.output, QByteArray(reinterpret_cast<const char*>(uniforms_.data()), qsizetype(uniforms_.size())),
                                    plugin::dotPatternFile(compositor_.width, compositor_.height, sent), plugin::shadingTableFile(sent),
                                    1.0, !drawn);
        reply.waitForFinished();
        if (reply.isError()) std::fprintf(stderr, "%s\n", qPrintable(reply.error().message()));
    }

    long long framesDrawn() {
        auto reply = plugin_.FramesDrawn(pass_);
        reply.waitForFinished();
        return reply.isValid() ? reply.value() : -1;
    }

private:
    const Compositor& compositor_;
    UniformBytes uniforms_;
    QDBusConnection bus_;
    LocalQuillaneFilterInterface plugin_;
    qulonglong pass_ = 0;
};

struct Sample {
    double framesPerSecond;
    double cpuPerFrame;  // ms
    double cpuShare;     // % of one core
};

Sample measure(const Compositor& compositor, Plugin& plugin, bool drawn, std::chrono::seconds duration) {
    plugin.filter(drawn);
    std::this_thread::sleep_for(1s);
    const auto start = Clock::now();
    const long long frames = plugin.framesDrawn();
    const auto cpu = bench::cpuTime(compositor.pid);
    std::this_thread::sleep_for(duration);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double newFrames = double(plugin.framesDrawn() - frames);
    const double used = (bench::cpuTime(compositor.pid) - cpu).count();
    return {newFrames / seconds, newFrames > 0 ? 1000 * used / newFrames : 0, 100 * used / seconds};
}

void phase(const char* name, const Compositor& compositor, Plugin& plugin, std::chrono::seconds duration) {
    // In turns, twice, so that the machine's noise falls on both.
    for (int round = 0; round < 2; ++round) {
        for (const bool drawn : {false, true}) {
            const Sample s = measure(compositor, plugin, drawn, duration);
            std::printf("%-6s %-8s %6.1f frames/s  %s %6.2f ms CPU a frame  (%5.1f %% of a core)\n", name,
                        drawn ? "filter" : "without", s.framesPerSecond, compositor.name, s.cpuPerFrame, s.cpuShare);
            std::fflush(stdout);
        }
    }
}

void run(const Compositor& compositor, std::chrono::seconds duration) {
    Plugin plugin(compositor);
    {
        const auto client = compositor.start("weston-simple-egl", {"-f", "-o"});
        std::this_thread::sleep_for(2s);
        phase("full", compositor, plugin, duration);
    }
    {
        const auto client = compositor.start("weston-simple-damage",
                                             {"--width=" + std::to_string(width), "--height=" + std::to_string(height)});
        std::this_thread::sleep_for(2s);
        phase("small", compositor, plugin, duration);
    }
    std::this_thread::sleep_for(1s);
    phase("idle", compositor, plugin, duration);
}

// GNOME Shell's pass at each size, off and on in turns: the CPU a frame of each round, and the
// ratio of the sums.
void gnomePass(std::chrono::seconds duration) {
    for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{3024, 1964}}) {
        const test::GnomeSession gnome(w, h, {.monitors = 1});
        gnome.eval("global.stage.connect('after-paint', (stage, view) => view?.get_framebuffer().finish())");
        const Compositor compositor{"GNOME Shell", gnome::shellExtension, "Meta-0", gnome.busAddress(), gnome.shellPid(),
                                    [&](const auto& program, const auto& arguments) { return gnome.start(program, arguments); },
                                    w, h};
        Plugin plugin(compositor);
        const auto client = compositor.start("weston-simple-egl", {"-f", "-o"});
        std::this_thread::sleep_for(2s);
        double cpu[2] = {0, 0}, frames[2] = {0, 0};
        for (int round = 0; round < 5; ++round) {
            for (const bool drawn : {false, true}) {
                const Sample sample = measure(compositor, plugin, drawn, duration);
                std::printf("%d x %d %-8s %6.1f frames/s  %6.2f ms of the shell's CPU a frame\n", w, h,
                            drawn ? "filter" : "without", sample.framesPerSecond, sample.cpuPerFrame);
                std::fflush(stdout);
                cpu[drawn] += sample.cpuPerFrame * sample.framesPerSecond;
                frames[drawn] += sample.framesPerSecond;
            }
        }
        std::printf("%d x %d: a frame with the filter costs %.2f times one without\n", w, h,
                    (cpu[1] / frames[1]) / (cpu[0] / frames[0]));
    }
}

// KWin loads the effect when asked, as the application asks it.
void loadEffect(const test::KWinSession& kwin) {
    const auto loaded = kwin::effectReady(QDBusConnection::connectToBus(QString::fromStdString(kwin.busAddress()), "load"));
    if (!loaded) throw std::runtime_error(loaded.error().description());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    const std::chrono::seconds duration(argc > 2 ? std::stoi(argv[2]) : 5);
    if (which == "kwin") {
        const test::KWinSession kwin(width, height);
        loadEffect(kwin);
        run({"KWin", kwin::kwinEffect, "Virtual-0", kwin.busAddress(), kwin.kwinPid(),
             [&](const auto& program, const auto& arguments) { return kwin.start(program, arguments); }},
            duration);
    } else if (which == "gnome-pass") {
        gnomePass(duration);
    } else if (which == "gnome") {
        const test::GnomeSession gnome(width, height, {.monitors = 1});
        run({"GNOME Shell", gnome::shellExtension, "Meta-0", gnome.busAddress(), gnome.shellPid(),
             [&](const auto& program, const auto& arguments) { return gnome.start(program, arguments); }},
            duration);
    } else {
        std::fprintf(stderr, "usage: %s kwin|gnome|gnome-pass [seconds per measurement]\n", argv[0]);
        return 2;
    }
}
