#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quillane {

// A queue of tasks run one at a time, in the order they were submitted, on one thread of its
// own.
class SerialQueue {
public:
    // A hint for the platform's scheduler; it never changes the order of tasks.
    enum class Priority { userInteractive, userInitiated, utility, background };

    explicit SerialQueue(std::string label, Priority priority = Priority::userInitiated);
    // Runs the tasks already submitted, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;
    Priority priority() const;

    void async(std::function<void()> task);
    // Runs the task after every task submitted before it and waits for it. Not to be called
    // from a task of this queue.
    void sync(const std::function<void()>& task);
    // Whether the caller is running on this queue.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillane
