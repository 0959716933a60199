#include "platform/sim/run_loop.h"

namespace quillane::sim {

namespace {
// How long, in real time, the loop waits for other threads before it gives up.
constexpr std::chrono::seconds patience{10};
}  // namespace

void RunLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(job));
    }
    wake_.notify_all();
}

std::chrono::nanoseconds RunLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void RunLoop::schedule(std::chrono::nanoseconds delay, std::function<void()> fire) {
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::pair{now_ + delay, timerCount_++}, std::move(fire));
    }
    wake_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!ready_.empty()) {
            auto job = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (!ready_.empty()) continue;
        if (outsideWork_ > 0) {
            // Whatever the work changes, `done` is asked again once it is over.
            if (!wake_.wait_for(lock, patience, [&] { return !ready_.empty() || outsideWork_ == 0; })) return false;
            continue;
        }
        if (timers_.empty()) {
            if (!wake_.wait_for(lock, patience, [&] { return !ready_.empty() || outsideWork_ > 0 || !timers_.empty(); })) {
                return false;
            }
            continue;
        }
        auto next = timers_.begin();
        now_ = std::max(now_, next->first.first);
        ready_.push_back(std::move(next->second));
        timers_.erase(next);
    }
}

bool RunLoop::runFor(std::chrono::nanoseconds duration) {
    auto reached = std::make_shared<bool>(false);
    schedule(duration, [reached] { *reached = true; });
    return runUntil([&] { return *reached; });
}

void RunLoop::beginOutsideWork() {
    std::lock_guard lock(mutex_);
    ++outsideWork_;
}

void RunLoop::endOutsideWork() {
    {
        std::lock_guard lock(mutex_);
        --outsideWork_;
    }
    wake_.notify_all();
}

}  // namespace quillane::sim
