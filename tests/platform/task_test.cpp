#include "platform/task.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/sim_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class Tasks : public test::SimDesktopTest {};

Task<int> twice(int value) {
    if (auto slept = co_await sleepFor(10ms); !slept) co_return std::unexpected(slept.error());
    co_return value * 2;
}

Task<int> failing() {
    co_return std::unexpected(Error{"test", 7, "no"});
    // Never reached: a failure ends the task.
}

TEST_F(Tasks, AwaitedTasksHandBackValuesAndErrors) {
    auto task = []() -> Task<int> {
        const auto a = co_await twice(3);
        const auto b = co_await twice(a.value());
        const auto c = co_await failing();
        EXPECT_EQ(c.error().code, 7);
        co_return b.value() + 1;
    };
    EXPECT_EQ(run(task()).value(), 13);
    EXPECT_EQ(desktop.loop->now(), 20ms);
}

TEST_F(Tasks, ResumeOnMovesTheRestOfATaskAndTheAwaiterStaysPut) {
    const auto mainThread = std::this_thread::get_id();
    std::thread::id inside, after;
    auto background = [&]() -> Task<void> {
        co_await resumeOn(desktop.background);
        inside = std::this_thread::get_id();
        co_await sleepFor(5ms);
        EXPECT_EQ(std::this_thread::get_id(), inside);
        co_return {};
    };
    auto outer = [&]() -> Task<void> {
        co_await background();
        after = std::this_thread::get_id();
        co_return {};
    };
    ASSERT_TRUE(run(outer()));
    EXPECT_NE(inside, mainThread);
    EXPECT_EQ(after, mainThread);
}

TEST_F(Tasks, CancellationReachesWaitsInAwaitedTasks) {
    std::optional<std::expected<int, Error>> result;
    auto longWait = []() -> Task<int> {
        if (auto slept = co_await sleepFor(1h); !slept) co_return std::unexpected(slept.error());
        co_return 1;
    };
    auto task = [&]() -> Task<int> {
        const auto first = co_await twice(1);
        const auto waited = co_await longWait();
        EXPECT_EQ(waited.error(), cancellationError());
        // Once cancelled, a wait fails at once.
        co_return co_await twice(first.value() + waited.error().code);
    };
    const TaskHandle handle = launch<int>(desktop.loop, task(), [&](auto r) { result = r; });
    ASSERT_TRUE(desktop.loop->runFor(15ms));
    handle.cancel();
    ASSERT_TRUE(desktop.loop->runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error(), cancellationError());
    // The hour-long wait ended when the task was cancelled.
    EXPECT_EQ(desktop.loop->now(), 15ms);
}

}  // namespace
}  // namespace quillane
