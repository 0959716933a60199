#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace quillane {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
    SerialQueue queue("test.order", SerialQueue::Priority::utility);
    EXPECT_EQ(queue.label(), "test.order");
    EXPECT_EQ(queue.priority(), SerialQueue::Priority::utility);
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (++running > 1) overlapped = true;
            order.push_back(i);
            --running;
        });
    }
    bool current = false;
    queue.sync([&] { current = queue.isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, FinishesSubmittedTasksWhenDestroyed) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("test.drain");
        for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialQueue, MayBeDestroyedByItsOwnTask) {
    auto queue = std::make_shared<SerialQueue>("test.self");
    std::promise<void> released, destroyed;
    queue->async([gate = released.get_future().share()] { gate.wait(); });
    // Once the test lets go, this task holds the last reference.
    queue->async([&destroyed, holder = std::make_shared<std::shared_ptr<SerialQueue>>(queue)] {
        holder->reset();
        destroyed.set_value();
    });
    queue.reset();
    released.set_value();
    EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quillane
