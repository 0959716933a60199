#include "app/mode.h"

#include <gtest/gtest.h>

namespace quillane {
namespace {

struct ModeCase {
    std::vector<std::string> arguments;
    Mode expected;
};

TEST(ChooseMode, FollowsTheModeTable) {
    const std::vector<ModeCase> cases = {
        {{"quillane"}, MenuBarMode{}},
        {{"quillane", "--render"}, MenuBarMode{}},
        {{"quillane", "--render", "in.png"}, MenuBarMode{}},
        {{"quillane", "--render", "in.png", "out.png"}, RenderMode{"in.png", "out.png", {}}},
        {{"quillane", "--render", "in.png", "out.png", "green", "text=0.5", "--self-test"},
         RenderMode{"in.png", "out.png", {"green", "text=0.5", "--self-test"}}},
        {{"quillane", "--self-test"}, MenuBarMode{}},
        {{"quillane", "--self-test", "result.txt"}, SelfTestMode{"result.txt"}},
        {{"quillane", "--self-test", "result.txt", "count-only", "more"}, SelfTestMode{"result.txt"}},
        // Mode words count only as the second argument, in exact case.
        {{"quillane", "in.png", "--render", "a", "b"}, MenuBarMode{}},
        {{"quillane", "x", "--self-test", "result.txt"}, MenuBarMode{}},
        {{"quillane", "--Render", "in.png", "out.png"}, MenuBarMode{}},
        {{"quillane", "--SELF-TEST", "result.txt"}, MenuBarMode{}},
        {{"quillane", "--render ", "in.png", "out.png"}, MenuBarMode{}},
        {{"quillane", "-psn_0_12345"}, MenuBarMode{}},
        {{"quillane", "--help"}, HelpMode{}},
        {{"quillane", "-h", "more"}, HelpMode{}},
        {{"quillane", "--version"}, VersionMode{}},
        {{"quillane", "--Help"}, MenuBarMode{}},
        {{"quillane", "x", "--version"}, MenuBarMode{}},
        {{"quillane", "--on"}, ControlMode{"TurnOn"}},
        {{"quillane", "--off", "more"}, ControlMode{"TurnOff"}},
        {{"quillane", "--toggle"}, ControlMode{"Toggle"}},
        {{"quillane", "--status"}, ControlMode{"Status"}},
        {{"quillane", "--ON"}, MenuBarMode{}},
        {{"quillane", "x", "--on"}, MenuBarMode{}},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(chooseMode(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

}  // namespace
}  // namespace quillane
