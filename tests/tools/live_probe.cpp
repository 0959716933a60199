// Runs the live filter visibly over every display of the X11 desktop, for the tests that look
// at what reaches the screen.
//
//   quillane_live_probe [red|green|blue] [stall]
//
// Prints "started <displays>" once every capture runs, then "drawn <a>,<b>,…" whenever the
// counts change, and "stopped <description>" when a capture stops by itself; "error
// <description>" and status 1 when the filter cannot start. With "stall", once every display has
// drawn a frame, it holds every drawable of the overlays' layers, so that no frame reaches the
// screen any more, and prints "stalled". SIGUSR1 changes the settings live to the next glasses
// (red, green, blue, red…), as the menu does, and prints "settings <glasses>"; SIGUSR2 switches
// the filter off, as the menu does, and prints "off".
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include "display/display_filter.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/overlay_window.h"
#include "platform/platform.h"

namespace {

using namespace quillane;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::shared_ptr<DisplayFilter>> filters;
FilterSettings current;
std::atomic<bool> settingsAsked{false};
std::atomic<bool> offAsked{false};

void nextGlasses() {
    current.glasses = Glasses::allCases[(std::size_t(Glasses::Case(current.glasses)) + 1) % Glasses::allCases.size()];
    for (const auto& filter : filters) filter->update(current);
    say("settings " + std::string(current.glasses.rawValue()));
}

Task<void> startFilters(FilterSettings settings) {
    auto renderer = Renderer::make();
    if (!renderer) co_return std::unexpected(renderer.error());
    for (const auto& screen : platform().screenList->screens()) {
        if (auto filter = DisplayFilter::make(*screen, *renderer, settings)) filters.push_back(filter);
    }
    for (const auto& filter : filters) {
        filter->onStopped = [](const Error& error) { say("stopped " + error.description()); };
    }
    for (const auto& filter : filters) filter->show();
    auto started = co_await DisplayFilter::startCapturing(filters);
    if (!started) co_return std::unexpected(started.error());
    co_return {};
}

void stall();

void reportFrames(bool stalling) {
    if (settingsAsked.exchange(false)) nextGlasses();
    if (offAsked.exchange(false)) {
        for (const auto& filter : filters) filter->stop();
        filters.clear();
        say("off");
    }
    static std::string last;
    static bool stalled = false;
    std::string counts;
    bool everyDisplayDrew = true;
    for (const auto& filter : filters) {
        if (!counts.empty()) counts += ',';
        const auto drawn = filter->framesDrawn();
        counts += std::to_string(drawn);
        everyDisplayDrew &= drawn > 0;
    }
    if (counts != last) say("drawn " + counts);
    last = counts;
    if (stalling && everyDisplayDrew && !std::exchange(stalled, true)) stall();
}

// The frame path stuck, as a hung GPU or presentation would leave it.
void stall() {
    static std::vector<std::shared_ptr<gpu::Drawable>> held;
    for (const auto& filter : filters) {
        const auto layer = std::dynamic_pointer_cast<x11::OverlayWindow>(filter->window())->layer();
        while (auto drawable = layer->nextDrawable()) held.push_back(drawable);
    }
    say("stalled");
}

}  // namespace

int main(int argc, char** argv) {
    FilterSettings settings;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& argument : arguments) settings.glasses = Glasses::fromRawValue(argument).value_or(settings.glasses);
    const bool stalling = std::ranges::find(arguments, "stall") != arguments.end();
    current = settings;
    signal(SIGUSR1, [](int) { settingsAsked = true; });
    signal(SIGUSR2, [](int) { offAsked = true; });
    auto desktop = x11::X11Desktop::start(argc, argv);
    if (!desktop) {
        say("error " + desktop.error().description());
        return 1;
    }
    return (*desktop)->run([settings, stalling] {
        launch<void>(platform().mainExecutor, startFilters(settings), [stalling](std::expected<void, Error> started) {
            if (!started) {
                say("error " + started.error().description());
                platform().application->exit(1);
            }
            say("started " + std::to_string(filters.size()));
            auto* timer = new QTimer();
            QObject::connect(timer, &QTimer::timeout, [stalling] { reportFrames(stalling); });
            // Seldom enough that asking costs the benchmark's figures little.
            timer->start(200);
        });
    });
}
