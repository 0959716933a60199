#include "platform/task.h"

namespace quillane {

Error cancellationError() { return {"Swift.CancellationError", 1, "The operation was cancelled."}; }

bool Cancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Cancellation::cancel() {
    std::map<std::uint64_t, std::function<void()>> wakers;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        wakers.swap(wakers_);
    }
    for (auto& [id, wake] : wakers) wake();
}

std::optional<std::uint64_t> Cancellation::onCancel(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return std::nullopt;
    wakers_.emplace(nextId_, std::move(wake));
    return nextId_++;
}

void Cancellation::forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
}

}  // namespace quillane
