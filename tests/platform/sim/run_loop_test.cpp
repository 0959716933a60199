#include "platform/sim/run_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sim/background_executor.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

TEST(SimRunLoop, TimersFireInTimeOrderAfterWhatIsReady) {
    auto loop = std::make_shared<sim::RunLoop>();
    std::vector<std::pair<int, std::chrono::nanoseconds>> fired;
    loop->schedule(30ms, [&] { fired.push_back({3, loop->now()}); });
    loop->schedule(10ms, [&] { fired.push_back({1, loop->now()}); });
    loop->schedule(10ms, [&] { fired.push_back({2, loop->now()}); });
    loop->post([&] { fired.push_back({0, loop->now()}); });
    ASSERT_TRUE(loop->runUntil([&] { return fired.size() == 4; }));
    EXPECT_EQ(fired, (std::vector<std::pair<int, std::chrono::nanoseconds>>{{0, 0ms}, {1, 10ms}, {2, 10ms}, {3, 30ms}}));
}

TEST(SimRunLoop, TimeStandsStillWhileBackgroundWorkRuns) {
    auto loop = std::make_shared<sim::RunLoop>();
    sim::BackgroundExecutor background(loop);
    std::chrono::nanoseconds postedAt{-1};
    bool timerFired = false;
    loop->schedule(1ms, [&] { timerFired = true; });
    background.post([&] {
        // Real time passes here; virtual time must not.
        std::this_thread::sleep_for(30ms);
        loop->post([&] { postedAt = loop->now(); });
    });
    ASSERT_TRUE(loop->runUntil([&] { return timerFired; }));
    EXPECT_EQ(postedAt, 0ms);
}

TEST(SimRunLoop, ChecksAgainWhenBackgroundWorkEnds) {
    auto loop = std::make_shared<sim::RunLoop>();
    sim::BackgroundExecutor background(loop);
    std::atomic<bool> done = false;
    background.post([&] { done = true; });
    EXPECT_TRUE(loop->runUntil([&] { return done.load(); }));
}

}  // namespace
}  // namespace quillane
