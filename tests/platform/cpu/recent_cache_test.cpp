#include "platform/cpu/recent_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillane {
namespace {

using Cache = cpu::RecentCache<int, std::string>;

std::size_t lengthOf(const std::string& s) { return s.size(); }

TEST(RecentCache, KeepsTheMostRecentlyUsedWithinItsBudget) {
    Cache cache(10, lengthOf);
    int made = 0;
    const auto get = [&](int key, std::size_t length) {
        return cache.get(key, [&] {
            ++made;
            return std::string(length, char('a' + key));
        });
    };
    get(1, 4);
    get(2, 4);
    EXPECT_EQ(*get(1, 4), "bbbb");
    EXPECT_EQ(made, 2);
    // A third value of 4 goes over 10: the least recently used (2) goes.
    get(3, 4);
    get(1, 4);
    EXPECT_EQ(made, 3);
    get(2, 4);
    EXPECT_EQ(made, 4);
    // The newest stays even when it alone is over the budget, and a value in use outlives its
    // place in the cache.
    const auto held = get(4, 4);
    const auto huge = get(5, 50);
    EXPECT_EQ(huge->size(), 50u);
    EXPECT_EQ(*held, "eeee");
    get(5, 50);
    EXPECT_EQ(made, 6);
    get(4, 4);
    EXPECT_EQ(made, 7);
}

TEST(RecentCache, ThreadsShareOneValuePerKey) {
    Cache cache(1 << 20, lengthOf);
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                seen[t] = cache.get(i % 3, [&] {
                              ++made;
                              return std::string(8, 'x');
                          }).get();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 3);
    for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
}

}  // namespace
}  // namespace quillane
