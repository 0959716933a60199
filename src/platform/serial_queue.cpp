#include "platform/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace quillane {

struct SerialQueue::State {
    std::string label;
    Priority priority;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
    std::thread thread;

    // The thread keeps the state alive, so a queue destroyed by one of its own tasks is safe.
    static void run(std::shared_ptr<State> state) {
        // The label names the thread in debuggers and `top`; Linux keeps its first 15 bytes.
        pthread_setname_np(pthread_self(), state->label.substr(0, 15).c_str());
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->closing || !state->tasks.empty(); });
            if (state->tasks.empty()) return;
            auto task = std::move(state->tasks.front());
            state->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label, Priority priority) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->priority = priority;
    state_->thread = std::thread(&State::run, state_);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_one();
    if (isCurrent()) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

const std::string& SerialQueue::label() const { return state_->label; }
SerialQueue::Priority SerialQueue::priority() const { return state_->priority; }

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->thread.get_id(); }

}  // namespace quillane
