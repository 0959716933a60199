#include "selftest/self_test.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "filter/renderer.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace quillane {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds runTime = 2s;
constexpr std::chrono::nanoseconds stopTime = 300ms;

// A stop report inside double quotes, with quotes, apostrophes, backslashes and characters
// that do not print escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if ((unsigned char)c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", unsigned((unsigned char)c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

template <class T, class Show>
std::string joined(const std::vector<T>& items, const std::string& separator, Show show) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + show(items[i]);
    return out;
}

bool countOnlyRequested() {
    const auto arguments = platform().application->arguments();
    return std::ranges::find(arguments, "count-only") != arguments.end();
}

}  // namespace

// The errors of streams that stopped by themselves, in arrival order, from any thread.
struct SelfTest::StopReports {
    void append(const Error& error) {
        std::lock_guard lock(mutex);
        texts.push_back(error.description());
    }
    std::string bracketed() {
        std::lock_guard lock(mutex);
        std::string list = "[";
        list += joined(texts, ", ", quoted);
        list += "]";
        return list;
    }

    std::mutex mutex;
    std::vector<std::string> texts;
};

void SelfTest::applicationDidFinishLaunching() {
    if (!platform().captureService->preflightScreenCaptureAccess()) {
        finish("no-permission");
        return;
    }
    launch<std::string>(platform().mainExecutor, run(), [self = shared_from_this()](std::expected<std::string, Error> line) {
        if (line) {
            self->finish(*line);
        } else {
            self->endWithError(line.error());
        }
    });
}

Task<std::string> SelfTest::run() {
    auto renderer = Renderer::make();
    if (!renderer) co_return std::unexpected(renderer.error());
    for (const auto& screen : platform().screenList->screens()) {
        if (auto filter = LiveFilter::make(*screen, *renderer, FilterSettings{})) filters_.push_back(filter);
    }
    auto reports = std::make_shared<StopReports>();
    const bool countOnly = countOnlyRequested();
    for (const auto& filter : filters_) {
        filter->setAlphaValue(0);
        filter->countOnly = countOnly;
        filter->onStopped = [reports](const Error& error) { reports->append(error); };
        filter->show();
    }
    auto found = co_await LiveFilter::startAll(filters_);
    if (!found) co_return std::unexpected(found.error());
    if (auto slept = co_await sleepFor(runTime); !slept) co_return std::unexpected(slept.error());
    const std::string frames = joined(filters_, ",", [](const auto& f) { return std::to_string(f->framesDrawn()); });
    for (const auto& filter : filters_) filter->stop();
    // Stops of the captures may still report in.
    if (auto slept = co_await sleepFor(stopTime); !slept) co_return std::unexpected(slept.error());
    co_return "ok displays=" + std::to_string(filters_.size()) + " overlays-found=" +
        std::to_string(*found) + " frames-drawn=" + frames + " stopped=" + reports->bracketed();
}

void SelfTest::endWithError(const Error& error) {
    for (const auto& filter : filters_) filter->stop();
    finish("error " + error.description());
}

void SelfTest::finish(const std::string& line) { platform().application->exit(writeResult(resultPath_, line)); }

int SelfTest::writeResult(const std::string& path, const std::string& line) {
    const std::string text = line + "\n";
    (void)files::writeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return line.starts_with("ok") ? 0 : 1;
}

}  // namespace quillane
