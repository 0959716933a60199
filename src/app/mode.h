#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillane {

// `quillane --render <input> <output> [options…]`
struct RenderMode {
    std::string input;
    std::string output;
    std::vector<std::string> options;
    friend bool operator==(const RenderMode&, const RenderMode&) = default;
};

// `quillane --self-test <result path> […]`
struct SelfTestMode {
    std::string resultPath;
    friend bool operator==(const SelfTestMode&, const SelfTestMode&) = default;
};

// `quillane --help` (or -h) and `quillane --version`: print and end, as any command does.
struct HelpMode {
    friend bool operator==(const HelpMode&, const HelpMode&) = default;
};
struct VersionMode {
    friend bool operator==(const VersionMode&, const VersionMode&) = default;
};

// `quillane --on`, `--off`, `--toggle`, `--status`: a request to the menu-bar application
// running in this session, by the name of its method on the bus.
struct ControlMode {
    std::string method;
    friend bool operator==(const ControlMode&, const ControlMode&) = default;
};

// Anything else: the menu-bar application.
struct MenuBarMode {
    friend bool operator==(const MenuBarMode&, const MenuBarMode&) = default;
};

using Mode = std::variant<RenderMode, SelfTestMode, HelpMode, VersionMode, ControlMode, MenuBarMode>;

// The mode of a process's argument list (argument 0 is the program path). Only argument 1 is
// looked at for a mode word, exact case; too few arguments fall through to the menu bar.
Mode chooseMode(std::span<const std::string> arguments);

}  // namespace quillane
