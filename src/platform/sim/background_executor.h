#pragma once

#include <functional>
#include <memory>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/sim/run_loop.h"

namespace quillane::sim {

// A background executor on a real thread of its own, which the run loop waits for before it
// moves time on.
class BackgroundExecutor : public Executor {
public:
    explicit BackgroundExecutor(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {}
    void post(std::function<void()> job) override;

private:
    std::shared_ptr<RunLoop> loop_;
    SerialQueue queue_{"local.quillane.sim.background", SerialQueue::Priority::userInitiated};
};

}  // namespace quillane::sim
