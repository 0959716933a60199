// The live path on a real X server: an Xvfb desktop of two monitors, "big" (3024 × 1964, shown
// at scale 2) beside "small" (1920 × 1080, scale 1), under the live filter (the test probe, which
// runs the program's DisplayFilter visibly, red glasses). Measures
//   scenes:  on the big monitor, typing (a 40 × 20 block changes 10 times a second), a quarter of
//            the screen scrolling at 60 Hz and the whole screen changing at 60 Hz (live_scene.h):
//            the X server's CPU for each without the filter, then with it the frames filtered and
//            shown per second on each monitor, the CPU of the filter's process and of the X server,
//            and the extra CPU (the filter's process plus what the X server uses beyond the same
//            scene without the filter; 100 % is one core);
//   delay:   from a change of the screen to its filtered picture on screen, while a window on each
//            monitor changes every 16 ms;
//   memory:  the filter's resident memory, and how much the X server grew while the filter ran;
//   idle:    frames and CPU while nothing changes;
//   blanked: the same while the screen saver blanks the monitors and the windows keep changing;
//   locked:  the same while a screen locker (i3lock) holds the screen;
//   off:     what the filter's process and the X server keep once the filter is switched off.
// With "soak", it keeps the windows changing for that many minutes instead and samples the
// filter's memory, open files and shared memory every minute.
//
//   quillane_live_bench [seconds per phase]
//   quillane_live_bench soak <minutes>
#include <xcb/xcb.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "live_scene.h"
#include "process_cpu.h"
#include "support/xvfb.h"

namespace {

using namespace quillane;
using bench::cpuTime;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Rect big{0, 0, 3024, 1964}, small{3024, 0, 1920, 1080};

// A line of /proc/<pid>/status, such as "VmRSS", in kB.
long statusField(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// The process's open files.
int openFiles(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    int files = 0;
    DIR* dir = opendir(folder.c_str());
    while (dir) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        files += entry->d_name[0] != '.';
    }
    if (dir) closedir(dir);
    return files;
}

// The shared memory the process has mapped (the frame and drawable buffers it shares with the
// X server, whose files it closes once the server has them).
int sharedMappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int mappings = 0;
    for (std::string line; std::getline(maps, line);) mappings += line.find("/memfd:") != std::string::npos;
    return mappings;
}

// The probe's last "drawn <a>,<b>" counts, reading what it has written so far.
std::vector<long> framesDrawn(test::BackgroundProcess& probe, std::vector<long> last) {
    while (auto line = probe.readLine(0ms)) {
        // A filter that stops by itself spoils the figures: it is said.
        if (line->starts_with("stopped ")) std::fprintf(stderr, "%s\n", line->c_str());
        if (!line->starts_with("drawn ")) continue;
        last.clear();
        std::stringstream counts(line->substr(6));
        for (std::string count; std::getline(counts, count, ',');) last.push_back(std::stol(count));
    }
    return last;
}

// A square window of the bench's own, under the overlay, whose colour it switches.
class Marker {
public:
    explicit Marker(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0xffffff, 1};
        xcb_create_window(c_, 24, window_, root_, 900, 500, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~Marker() { xcb_disconnect(c_); }

    void paint(std::uint32_t color) {
        xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXEL, &color);
        xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
        xcb_flush(c_);
    }
    // What the screen shows over the middle of the marker.
    std::vector<std::uint8_t> shown() {
        auto* image = xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 916, 516, 32, 32, ~0u), nullptr);
        std::vector<std::uint8_t> bytes;
        if (image) bytes.assign(xcb_get_image_data(image), xcb_get_image_data(image) + xcb_get_image_data_length(image));
        std::free(image);
        return bytes;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0, window_ = 0;
};

struct Usage {
    std::vector<double> framesPerSecond;
    double filterCpu = 0, serverCpu = 0;
};

// Frames and CPU over `length`; without a probe, the X server's CPU alone.
Usage measure(test::BackgroundProcess* probe, pid_t server, std::chrono::seconds length) {
    const auto frames = probe ? framesDrawn(*probe, {}) : std::vector<long>{};
    const auto probeCpu = probe ? cpuTime(probe->pid()) : std::chrono::duration<double>{}, serverCpu = cpuTime(server);
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Usage usage;
    usage.serverCpu = 100 * (cpuTime(server) - serverCpu).count() / seconds;
    if (!probe) return usage;
    usage.filterCpu = 100 * (cpuTime(probe->pid()) - probeCpu).count() / seconds;
    const auto after = framesDrawn(*probe, frames);
    for (std::size_t i = 0; i < after.size(); ++i) {
        usage.framesPerSecond.push_back(double(after[i] - (i < frames.size() ? frames[i] : 0)) / seconds);
    }
    return usage;
}

void print(const char* phase, const Usage& usage) {
    std::printf("%-8s", phase);
    for (const double rate : usage.framesPerSecond) std::printf(" %5.1f", rate);
    std::printf(" frames/s (big, small); filter %.1f %% CPU, X server %.1f %% CPU\n", usage.filterCpu, usage.serverCpu);
}

// A scene with the filter, against the X server's CPU for the same scene without it.
void print(const char* phase, const Usage& usage, const Usage& without) {
    std::printf("%-8s", phase);
    for (const double rate : usage.framesPerSecond) std::printf(" %5.1f", rate);
    std::printf(" frames/s (big, small); filter %.1f %% CPU, X server %.1f %% CPU (%.1f %% without the filter): "
                "extra %.1f %% CPU\n",
                usage.filterCpu, usage.serverCpu, without.serverCpu,
                usage.filterCpu + usage.serverCpu - without.serverCpu);
}

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[std::size_t(p * double(values.size() - 1))];
}

// A changing page window on each monitor.
std::vector<std::unique_ptr<test::BackgroundProcess>> busyWindows(const test::XvfbSession& xvfb) {
    std::vector<std::unique_ptr<test::BackgroundProcess>> pages;
    for (const Rect& monitor : {big, small}) {
        pages.push_back(xvfb.start(QUILLANE_PAGE_WINDOW, {std::to_string(int(monitor.x)), "0", "800", "600",
                                                          QUILLANE_SAMPLE_PAGE, "animate"}));
        pages.back()->readLine();
    }
    return pages;
}

std::vector<double> delays(Marker& marker) {
    // The filtered pictures of a white and a black marker, once the screen has settled.
    std::vector<std::uint8_t> settled[2];
    for (int shade = 0; shade < 2; ++shade) {
        marker.paint(shade ? 0 : 0xffffff);
        std::this_thread::sleep_for(1s);
        settled[shade] = marker.shown();
    }
    std::vector<double> measured;
    std::mt19937 random(40);
    std::uniform_int_distribution<int> microseconds(0, 16'667);
    const auto pause = [&](std::mt19937& r) { return std::chrono::microseconds(microseconds(r)); };
    for (int i = 0; i < 40; ++i) {
        const int shade = i % 2;
        marker.paint(shade ? 0 : 0xffffff);
        const auto changed = Clock::now();
        while (marker.shown() != settled[shade] && Clock::now() - changed < 2s) {
        }
        measured.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        // At any point of the display's frame: a pause of whole frames would make each change at
        // the same point.
        std::this_thread::sleep_for(100ms + pause(random));
    }
    return measured;
}

int soak(const test::XvfbSession& xvfb, test::BackgroundProcess& probe, int minutes) {
    auto pages = busyWindows(xvfb);
    std::printf("minute  frames (big, small)  RSS kB  open files  shared memory\n");
    long peak = 0;
    std::vector<long> frames;
    for (int minute = 0; minute <= minutes; ++minute) {
        if (minute > 0) std::this_thread::sleep_for(60s);
        frames = framesDrawn(probe, frames);
        const long rss = statusField(probe.pid(), "VmRSS");
        peak = std::max(peak, rss);
        std::printf("%6d  %8ld %8ld  %7ld  %10d  %13d\n", minute, frames.empty() ? 0 : frames[0],
                    frames.size() < 2 ? 0 : frames[1], rss, openFiles(probe.pid()), sharedMappings(probe.pid()));
        std::fflush(stdout);
    }
    std::printf("peak RSS %ld kB\n", peak);
    return probe.wait(0ms) ? 1 : 0;
}

// Scenes on the big monitor: where each one's window goes.
struct SceneArea {
    bench::Scene::Kind kind;
    Rect area;
};
constexpr SceneArea scenes[] = {{bench::Scene::Kind::typing, {100, 100, 1000, 700}},
                                {bench::Scene::Kind::scroll, {0, 0, big.width / 2, big.height / 2}},
                                {bench::Scene::Kind::full, big}};

// Each scene for `length`, once it runs.
std::vector<Usage> measureScenes(const test::XvfbSession& xvfb, test::BackgroundProcess* probe, pid_t server,
                                 std::chrono::seconds length) {
    std::vector<Usage> usages;
    for (const auto& [kind, area] : scenes) {
        bench::Scene scene(xvfb.display(), kind, area, QUILLANE_SAMPLE_PAGE);
        std::this_thread::sleep_for(1s);
        usages.push_back(measure(probe, server, length));
    }
    return usages;
}

}  // namespace

int main(int argc, char** argv) {
    const bool soaking = argc > 1 && std::string(argv[1]) == "soak";
    test::XvfbSession xvfb(int(big.width + small.width), int(big.height));
    // Nobody types here: the screen saver would blank the monitors after ten minutes.
    xvfb.run("xset", {"s", "off"});
    xvfb.setMonitor("big", big, "screen");
    xvfb.setMonitor("small", small, "none");
    Marker marker(xvfb.display());
    const pid_t server = xvfb.serverPid();
    const std::chrono::seconds length(argc > 1 && !soaking ? std::atoi(argv[1]) : 5);
    // The scenes cost the X server this much by themselves; its memory grows from here.
    const auto without = soaking ? std::vector<Usage>{} : measureScenes(xvfb, nullptr, server, length);
    const long serverBefore = statusField(server, "VmRSS"), serverSharedBefore = statusField(server, "RssShmem");
    auto probe = xvfb.start(QUILLANE_LIVE_PROBE, {}, {{"QT_SCREEN_SCALE_FACTORS", "big=2;small=1"}});
    if (probe->readLine(30s) != "started 2") return 1;
    if (soaking) return soak(xvfb, *probe, argc > 2 ? std::atoi(argv[2]) : 60);

    std::printf("live path, big %d x %d at scale 2 beside small %d x %d, %lld s a phase\n", int(big.width),
                int(big.height), int(small.width), int(small.height), (long long)length.count());
    const auto with = measureScenes(xvfb, probe.get(), server, length);
    for (std::size_t i = 0; i < with.size(); ++i) print(bench::Scene::name(scenes[i].kind), with[i], without[i]);
    long serverPeak = statusField(server, "VmRSS");
    {
        auto pages = busyWindows(xvfb);
        print("busy", measure(probe.get(), server, length));
        const auto measured = delays(marker);
        std::printf("delay    median %.1f ms, 95th percentile %.1f ms, worst %.1f ms (%zu changes, both monitors "
                    "busy)\n",
                    percentile(measured, 0.5), percentile(measured, 0.95), percentile(measured, 1.0), measured.size());
        serverPeak = std::max(serverPeak, statusField(server, "VmRSS"));
        std::printf("memory   filter %ld kB resident (peak %ld kB); X server grew by %ld kB, %ld kB of it memory it "
                    "shares with the filter\n",
                    statusField(probe->pid(), "VmRSS"), statusField(probe->pid(), "VmHWM"), serverPeak - serverBefore,
                    statusField(server, "RssShmem") - serverSharedBefore);
        xvfb.run("xset", {"s", "activate"});
        std::this_thread::sleep_for(1s);
        print("blanked", measure(probe.get(), server, length));
        xvfb.run("xset", {"s", "reset"});
    }
    std::this_thread::sleep_for(1s);
    print("idle", measure(probe.get(), server, length));
    {
        auto locker = xvfb.start("i3lock", {"--nofork", "--color", "336699"});
        std::this_thread::sleep_for(1s);
        print("locked", measure(probe.get(), server, length));
    }
    probe->signal(SIGUSR2);
    if (!test::says(*probe, "off")) return 1;
    std::this_thread::sleep_for(2s);
    std::printf("off      filter %ld kB resident; X server %ld kB above where it was before the filter\n",
                statusField(probe->pid(), "VmRSS"), statusField(server, "VmRSS") - serverBefore);
}
