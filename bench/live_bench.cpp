// The live path on a real X server: a 1920 × 1080 Xvfb monitor under the live filter (the test
// probe, which runs the program's DisplayFilter visibly). Measures
//   busy:  frames filtered and shown per second while a window changes every 16 ms, and the CPU
//          that the filter's process and the X server use;
//   delay: from a change of the page to its filtered picture on screen;
//   idle:  frames and CPU while nothing changes.
//
//   quillane_live_bench [seconds per phase]
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/xvfb.h"

namespace {

using namespace quillane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920, height = 1080;

// CPU time a process has used so far.
std::chrono::duration<double> cpuTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(field);
    }
    return std::chrono::duration<double>(double(ticks) / double(sysconf(_SC_CLK_TCK)));
}

// The probe's last "drawn <n>" count, reading what it has written so far.
long framesDrawn(test::BackgroundProcess& probe, long last) {
    while (auto line = probe.readLine(0ms)) {
        if (line->starts_with("drawn ")) last = std::stol(line->substr(6));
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
        const std::uint32_t white = 0xffffff;
        xcb_create_window(c_, 24, window_, root_, 900, 500, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, &white);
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
    double framesPerSecond, filterCpu, serverCpu;
};

Usage measure(test::BackgroundProcess& probe, pid_t server, std::chrono::seconds length) {
    const long frames = framesDrawn(probe, 0);
    const auto probeCpu = cpuTime(probe.pid()), serverCpu = cpuTime(server);
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {double(framesDrawn(probe, frames) - frames) / seconds,
            100 * (cpuTime(probe.pid()) - probeCpu).count() / seconds,
            100 * (cpuTime(server) - serverCpu).count() / seconds};
}

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[std::size_t(p * double(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::atoi(argv[1]) : 5);
    test::XvfbSession xvfb(width, height);
    Marker marker(xvfb.display());
    auto probe = xvfb.start(QUILLANE_LIVE_PROBE, {});
    if (probe->readLine(30s) != "started 1") return 1;
    const pid_t server = xvfb.serverPid();

    std::optional<Usage> busy;
    {
        auto page = xvfb.start(QUILLANE_PAGE_WINDOW, {"0", "0", "800", "600", QUILLANE_SAMPLE_PAGE, "animate"});
        page->readLine();
        busy = measure(*probe, server, length);
    }

    // The filtered pictures of a white and a black marker, once the screen has settled.
    std::vector<std::uint8_t> settled[2];
    for (int shade = 0; shade < 2; ++shade) {
        marker.paint(shade ? 0 : 0xffffff);
        std::this_thread::sleep_for(1s);
        settled[shade] = marker.shown();
    }
    std::vector<double> delays;
    for (int i = 0; i < 40; ++i) {
        const int shade = i % 2;
        marker.paint(shade ? 0 : 0xffffff);
        const auto changed = Clock::now();
        while (marker.shown() != settled[shade] && Clock::now() - changed < 2s) {
        }
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        std::this_thread::sleep_for(100ms);
    }

    std::this_thread::sleep_for(1s);
    const Usage idle = measure(*probe, server, length);

    std::printf("live path, %d x %d, %lld s a phase\n", width, height, (long long)length.count());
    std::printf("busy:  %.1f frames/s, filter %.0f %% CPU, X server %.0f %% CPU\n", busy->framesPerSecond,
                busy->filterCpu, busy->serverCpu);
    std::printf("delay: median %.1f ms, 95th percentile %.1f ms, worst %.1f ms (%zu changes)\n",
                percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0), delays.size());
    std::printf("idle:  %.1f frames/s, filter %.1f %% CPU, X server %.1f %% CPU\n", idle.framesPerSecond,
                idle.filterCpu, idle.serverCpu);
}
