#include <cstdio>
#include <string>
#include <vector>

#include "app/mode.h"
#include "offline/render_file.h"
#include "platform/linux/linux_desktop.h"
#include "selftest/self_test.h"

namespace {

using namespace quillane;

// One write, so that the line reaches standard error whole.
void writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int run(const RenderMode& mode, int&, char**) {
    const auto rendered = renderFile(mode.input, mode.output, mode.options);
    if (rendered) return 0;
    writeStandardError("error: " + rendered.error().localizedDescription + "\n");
    return 1;
}

int run(const SelfTestMode& mode, int& argc, char** argv) {
    auto desktop = x11::LinuxDesktop::start(argc, argv);
    if (!desktop) return SelfTest::writeResult(mode.resultPath, "error " + desktop.error().description());
    // Held for the life of the process: the application does not own its delegate.
    auto selfTest = std::make_shared<SelfTest>(mode.resultPath);
    return (*desktop)->run([selfTest] { selfTest->applicationDidFinishLaunching(); });
}

int run(const MenuBarMode&, int&, char**) {
    writeStandardError(
        "quillane: the menu-bar application is not part of this build yet\n"
        "usage: quillane --render <input image> <output.png> [red|green|blue] [invert] [text=<level>] "
        "[leak=<fraction>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return std::visit([&](const auto& mode) { return run(mode, argc, argv); }, chooseMode(arguments));
}
