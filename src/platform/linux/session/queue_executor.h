/*
 * Passes each posted job on to a serial queue that the executor owns, which lives as long as it
 * does.
 */
#pragma once

#include <functional>

#include "platform/executor.h"
#include "platform/serial_queue.h"

namespace quillane::session {

class QueueExecutor : public Executor {
public:
    void post(std::function<void()> job) override { queue_.async(std::move(job)); }

private:
    SerialQueue queue_{"local.quillane.background", SerialQueue::Priority::userInitiated};
};

}  // namespace quillane::session
