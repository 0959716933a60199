#include "app/mode.h"

namespace quillane {

Mode chooseMode(std::span<const std::string> arguments) {
    if (arguments.size() >= 4 && arguments[1] == "--render") {
        return RenderMode{arguments[2], arguments[3], {arguments.begin() + 4, arguments.end()}};
    }
    if (arguments.size() >= 3 && arguments[1] == "--self-test") return SelfTestMode{arguments[2]};
    return MenuBarMode{};
}

}  // namespace quillane
