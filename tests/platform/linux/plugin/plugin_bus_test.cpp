#include "platform/linux/plugin/plugin_bus.h"

#include <gtest/gtest.h>

namespace quillane::plugin::bus {
namespace {

TEST(CompositorAnswerLimit, IsTenSecondsUnlessSetToWholeSecondsInRange) {
    const struct {
        const char* setting;
        int milliseconds;
    } cases[] = {
        {nullptr, 10'000}, {"", 10'000},   {"60", 60'000},  {"1", 1'000},    {"600", 600'000},
        {"0", 10'000},     {"601", 10'000}, {"-5", 10'000}, {"2.5", 10'000}, {"60s", 10'000}, {" 60", 10'000},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(callTimeoutFrom(one.setting), one.milliseconds) << (one.setting ? one.setting : "(unset)");
    }
}

}  // namespace
}  // namespace quillane::plugin::bus
