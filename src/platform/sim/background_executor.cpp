#include "platform/sim/background_executor.h"

namespace quillane::sim {

void BackgroundExecutor::post(std::function<void()> job) {
    loop_->beginOutsideWork();
    queue_.async([loop = loop_, job = std::move(job)] {
        job();
        loop->endOutsideWork();
    });
}

}  // namespace quillane::sim
