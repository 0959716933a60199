// Runs the live filter visibly over every display of the X11 desktop, for the tests that look
// at what reaches the screen.
//
//   quillane_live_probe [red|green|blue]
//
// Prints "started <displays>" once every capture runs, then "drawn <a>,<b>,…" whenever the
// counts change; "error <description>" and status 1 when the filter cannot start.
#include <QTimer>

#include <cstdio>
#include <string>

#include "display/display_filter.h"
#include "platform/linux/linux_desktop.h"
#include "platform/platform.h"

namespace {

using namespace quillane;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::shared_ptr<DisplayFilter>> filters;

Task<void> startFilters(FilterSettings settings) {
    auto renderer = Renderer::make();
    if (!renderer) co_return std::unexpected(renderer.error());
    for (const auto& screen : platform().screenList->screens()) {
        if (auto filter = DisplayFilter::make(*screen, *renderer, settings)) filters.push_back(filter);
    }
    for (const auto& filter : filters) filter->show();
    auto started = co_await DisplayFilter::startCapturing(filters);
    if (!started) co_return std::unexpected(started.error());
    co_return {};
}

void reportFrames() {
    static std::string last;
    std::string counts;
    for (const auto& filter : filters) {
        if (!counts.empty()) counts += ',';
        counts += std::to_string(filter->framesDrawn());
    }
    if (counts != last) say("drawn " + counts);
    last = counts;
}

}  // namespace

int main(int argc, char** argv) {
    FilterSettings settings;
    if (argc > 1) settings.glasses = Glasses::fromRawValue(argv[1]).value_or(Glasses::red);
    auto desktop = x11::LinuxDesktop::start(argc, argv);
    if (!desktop) {
        say("error " + desktop.error().description());
        return 1;
    }
    return (*desktop)->run([settings] {
        launch<void>(platform().mainExecutor, startFilters(settings), [](std::expected<void, Error> started) {
            if (!started) {
                say("error " + started.error().description());
                platform().application->exit(1);
            }
            say("started " + std::to_string(filters.size()));
            auto* timer = new QTimer();
            QObject::connect(timer, &QTimer::timeout, reportFrames);
            timer->start(50);
        });
    });
}
