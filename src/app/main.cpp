#include <cstdio>
#include <string>
#include <vector>

#include "app/mode.h"
#include "offline/render_file.h"

namespace {

using namespace quillane;

// One write, so that the line reaches standard error whole.
void writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int run(const RenderMode& mode) {
    const auto rendered = renderFile(mode.input, mode.output, mode.options);
    if (rendered) return 0;
    writeStandardError("error: " + rendered.error().localizedDescription + "\n");
    return 1;
}

int run(const SelfTestMode&) {
    writeStandardError("quillane: the self-test is not part of this build yet\n");
    return 2;
}

int run(const MenuBarMode&) {
    writeStandardError(
        "quillane: the menu-bar application is not part of this build yet\n"
        "usage: quillane --render <input image> <output.png> [red|green|blue] [invert] [text=<level>] "
        "[leak=<fraction>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return std::visit([](const auto& mode) { return run(mode); }, chooseMode(arguments));
}
