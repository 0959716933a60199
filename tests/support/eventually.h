#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillane::test {

// Waits, in real time, for work on other threads (frame queues, the software GPU); false
// after ten seconds.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quillane::test
