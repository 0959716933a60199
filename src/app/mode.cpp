#include "app/mode.h"

namespace quillane {

Mode chooseMode(std::span<const std::string> arguments) {
    if (arguments.size() >= 4 && arguments[1] == "--render") {
        return RenderMode{arguments[2], arguments[3], {arguments.begin() + 4, arguments.end()}};
    }
    if (arguments.size() >= 3 && arguments[1] == "--self-test") return SelfTestMode{arguments[2]};
    if (arguments.size() >= 2 && (arguments[1] == "--help" || arguments[1] == "-h")) return HelpMode{};
    if (arguments.size() >= 2 && arguments[1] == "--version") return VersionMode{};
    return MenuBarMode{};
}

}  // namespace quillane
