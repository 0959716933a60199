#include "support/kwin_session.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kwin_screenshot.h"

namespace quillane::test {

namespace {

std::atomic<int> sessions;

std::vector<std::string> options(int width, int height, int outputs, double scale, bool withEffect) {
    std::ostringstream scaleText;
    scaleText << scale;
    std::vector<std::string> options{std::to_string(width) + "x" + std::to_string(height), "--outputs",
                                     std::to_string(outputs), "--scale", scaleText.str()};
    if (withEffect) options.insert(options.end(), {"--effects", QUILLANE_KWIN_PLUGINS});
    return options;
}

}  // namespace

KWinSession::KWinSession(int width, int height, int outputs, double scale, bool withEffect)
    : WaylandSession("kwin", options(width, height, outputs, scale, withEffect)),
      busName_("kwin-session-" + QString::number(++sessions)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress()), busName_)) {}

KWinSession::~KWinSession() { QDBusConnection::disconnectFromBus(busName_); }

Pixels KWinSession::screenshot(const std::string& output) const {
    auto picture = tools::kwinScreenshot(output, bus_);
    if (!picture) throw std::runtime_error("no screenshot of " + output + ": " + log());
    return {picture->width, picture->height, std::move(picture->bytes)};
}

std::string KWinSession::log() const {
    std::ifstream file(directory() + "/kwin.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace quillane::test
