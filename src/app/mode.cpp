#include "app/mode.h"

#include <utility>

namespace quillane {

Mode chooseMode(std::span<const std::string> arguments) {
    if (arguments.size() >= 4 && arguments[1] == "--render") {
        return RenderMode{arguments[2], arguments[3], {arguments.begin() + 4, arguments.end()}};
    }
    if (arguments.size() >= 3 && arguments[1] == "--self-test") return SelfTestMode{arguments[2]};
    if (arguments.size() >= 2 && (arguments[1] == "--help" || arguments[1] == "-h")) return HelpMode{};
    if (arguments.size() >= 2 && arguments[1] == "--version") return VersionMode{};
    static constexpr std::pair<const char*, const char*> controls[] = {
        {"--on", "TurnOn"}, {"--off", "TurnOff"}, {"--toggle", "Toggle"}, {"--status", "Status"}};
    for (const auto& [word, method] : controls) {
        if (arguments.size() >= 2 && arguments[1] == word) return ControlMode{method};
    }
    return MenuBarMode{};
}

}  // namespace quillane
