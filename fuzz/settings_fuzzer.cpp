// A hand-edited settings file, read at launch: every key through the store and the launch of
// the tray application (its settings, hot key and displays), then the menu built from them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_delegate.h"
#include "platform/linux/session/qt_user_defaults.h"
#include "platform/sim/sim_desktop.h"

namespace {

std::string settingsFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quillane-settings-fuzzer-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    settingsFile = std::string(folder) + "/Quillane/Quillane.conf";
    std::filesystem::create_directories(std::string(folder) + "/Quillane");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(settingsFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    using namespace quillane;
    sim::SimDesktop desktop;
    desktop.addScreen(1, {0, 0, 16, 12}, 1).name = "DP-1";
    desktop.addScreen(2, {16, 0, 16, 12}, 2).name = "HDMI-1";
    Platform withFile = platform();
    withFile.userDefaults = std::make_shared<session::QtUserDefaults>(*desktop.log);
    setPlatform(withFile);
    auto delegate = std::make_shared<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    const FilterSettings& settings = delegate->settings();
    if (!std::isfinite(settings.textLevel) || !std::isfinite(settings.lensLeak)) __builtin_trap();
    auto& item = *desktop.statusBar->items.back();
    item.open();
    item.openSubmenu("Displays");
    delegate->lensLeakTitle();
    desktop.controlBus->handlers.status();
    return 0;
}
