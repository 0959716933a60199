#pragma once

#include <chrono>
#include <functional>

namespace quillane {

// The platform's time, so that a simulation can run waits in virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
    // Calls `fire` once `delay` has passed, on a thread of the clock's.
    virtual void schedule(std::chrono::nanoseconds delay, std::function<void()> fire) = 0;
};

}  // namespace quillane
