#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/executor.h"

namespace quillane::sim {

// The simulated main thread: an event loop in virtual time. Jobs posted from any thread run on
// the thread that runs the loop; time moves to the next timer only when nothing else can
// happen, so a test of many waits runs in microseconds and always the same way.
class RunLoop : public Executor, public Clock {
public:
    void post(std::function<void()> job) override;
    std::chrono::nanoseconds now() const override;
    void schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override;

    // Runs the loop until `done` holds; false when nothing is left that could make it hold.
    bool runUntil(const std::function<bool()>& done);
    // Runs the loop until `duration` of virtual time has passed; false when it stalls first.
    bool runFor(std::chrono::nanoseconds duration);

    // Work on another thread that will post here when it ends: time stands still meanwhile.
    void beginOutsideWork();
    void endOutsideWork();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> ready_;
    std::map<std::pair<std::chrono::nanoseconds, std::uint64_t>, std::function<void()>> timers_;
    std::uint64_t timerCount_ = 0;
    std::chrono::nanoseconds now_{0};
    int outsideWork_ = 0;
};

}  // namespace quillane::sim
