#include <cstdio>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/mode.h"
#include "offline/render_file.h"
#include "platform/linux/session/dbus_control_client.h"
#include "platform/linux/desktop.h"
#include "platform/linux/plugin/plugin_bus.h"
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
    auto desktop = startDesktop(argc, argv);
    if (!desktop) return SelfTest::writeResult(mode.resultPath, "error " + desktop.error().description());
    // Held for the life of the process: the application does not own its delegate.
    auto selfTest = std::make_shared<SelfTest>(mode.resultPath);
    return (*desktop)->run([selfTest] { selfTest->applicationDidFinishLaunching(); });
}

constexpr const char* usage =
    "usage: quillane                       the tray application: Ctrl+Alt+Super+P turns the filter on and off\n"
    "       quillane --on | --off | --toggle | --status    switch the running one, or print its state\n"
    "       quillane --render <input image> <output.png> [red|green|blue] [invert] [text=<level>] "
    "[leak=<fraction>] [stronger]\n"
    "       quillane --self-test <result file> [count-only]\n"
    "       quillane --help | --version\n";

int run(const HelpMode&, int&, char**) {
    std::fputs(usage, stdout);
    return 0;
}

int run(const VersionMode&, int&, char**) {
    std::fputs("quillane " QUILLANE_VERSION "\n", stdout);
    return 0;
}

// The running application does it; the state is one line: on or off, the glasses, and
// "stronger" with Stronger Privacy. --on waits until the filter is on, or says why it is not:
// as long as a compositor may take to answer each of a switch-on's calls, and then some.
int run(const ControlMode& mode, int& argc, char** argv) {
    const bool waits = mode.method == "TurnOn";
    const auto answered = session::callRunningApplication(argc, argv, waits ? "TurnOnAndWait" : mode.method,
                                                          waits ? 3 * plugin::bus::callTimeout() : 1000);
    if (!answered) {
        writeStandardError("quillane: " + answered.error().localizedDescription + "\n");
        return 1;
    }
    if (const auto& status = *answered) {
        const std::string line = std::string(status->on ? "on " : "off ") + status->glasses +
                                 (status->strongerPrivacy ? " stronger" : "") + "\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}

int run(const MenuBarMode&, int& argc, char** argv) {
    auto desktop = startDesktop(argc, argv);
    if (!desktop) {
        writeStandardError("quillane: " + desktop.error().localizedDescription + "\n");
        return 1;
    }
    // One icon and one hot key a display: a second start only says so.
    if (!(*desktop)->claimSoleInstance()) {
        writeStandardError("quillane: Quillane is already running on this display.\n");
        return 1;
    }
    // Held for the life of the process: the application does not own its delegate.
    auto delegate = std::make_shared<AppDelegate>();
    const int status = (*desktop)->run([delegate] { delegate->applicationDidFinishLaunching(); });
    delegate->applicationWillTerminate();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return std::visit([&](const auto& mode) { return run(mode, argc, argv); }, chooseMode(arguments));
}
