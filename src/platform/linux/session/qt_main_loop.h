#pragma once

#include <QSocketNotifier>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/clock.h"
#include "platform/executor.h"

namespace quillane::session {

// Qt's event loop on the main thread, and time from a steady clock whose timers fire there.
// Jobs from other threads wait in a queue of ours and wake the loop through an event file, so
// that every hand-over between threads goes through a lock that the sanitizers can see.
class QtMainLoop : public Executor, public quillane::Clock {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> job) override;
    std::chrono::nanoseconds now() const override;
    void schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override;

private:
    void runJobs();

    int wakeFd_;
    QSocketNotifier notifier_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace quillane::session
