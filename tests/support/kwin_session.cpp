#include "support/kwin_session.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillane::test {

namespace {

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
    : WaylandSession("kwin", options(width, height, outputs, scale, withEffect)) {}

Pixels KWinSession::screenshot(const std::string& output) const {
    const std::string path = directory() + "/screenshot.png";
    const auto taken = run(QUILLANE_SCREENSHOT, {path, "--kwin=" + output});
    if (taken.status != 0) throw std::runtime_error("no screenshot: " + taken.standardError + log());
    return loadImage(path);
}

std::string KWinSession::log() const {
    std::ifstream file(directory() + "/kwin.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace quillane::test
