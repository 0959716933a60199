#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace quillane::test {

// A wait of the tests, longer where everything runs that many times slower than on this
// machine (QUILLANE_TEST_TIME_SCALE; a virtual machine under software emulation sets it).
inline std::chrono::milliseconds scaled(std::chrono::milliseconds wait) {
    static const int scale = [] {
        const char* text = std::getenv("QUILLANE_TEST_TIME_SCALE");
        return text ? std::max(1, std::atoi(text)) : 1;
    }();
    return wait * scale;
}

// Waits, in real time, for work on other threads (frame queues, the software GPU); false
// after ten seconds (scaled).
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quillane::test
