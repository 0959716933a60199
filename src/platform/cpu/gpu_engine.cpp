#include "platform/cpu/gpu_engine.h"

#include <algorithm>

namespace quillane::cpu {

GpuEngine& GpuEngine::shared() {
    // Never destroyed: its threads serve until the process ends.
    static GpuEngine* engine = new GpuEngine(std::max(1u, std::thread::hardware_concurrency()));
    return *engine;
}

GpuEngine::GpuEngine(unsigned threads) {
    // The thread that calls parallelFor works too.
    for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

void GpuEngine::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return next_ < count_; });
        while (runOne(lock)) {
        }
    }
}

// Takes the next index, if any, and runs it without the lock.
bool GpuEngine::runOne(std::unique_lock<std::mutex>& lock) {
    if (next_ >= count_) return false;
    const int index = next_++;
    const auto* body = body_;
    lock.unlock();
    (*body)(index);
    lock.lock();
    if (++done_ == count_) finished_.notify_all();
    return true;
}

void GpuEngine::parallelFor(int count, const std::function<void(int)>& body) {
    std::unique_lock lock(mutex_);
    body_ = &body;
    count_ = count;
    next_ = 0;
    done_ = 0;
    wake_.notify_all();
    while (runOne(lock)) {
    }
    finished_.wait(lock, [&] { return done_ == count_; });
    body_ = nullptr;
    count_ = 0;
    next_ = 0;
}

void GpuEngine::forEachBand(int rows, const std::function<void(int, int)>& body) {
    const int rowsPerBand = std::max(8, rows / (workerCount() * 8));
    const int bands = (rows + rowsPerBand - 1) / rowsPerBand;
    parallelFor(bands, [&](int band) { body(band * rowsPerBand, std::min(rows, (band + 1) * rowsPerBand)); });
}

}  // namespace quillane::cpu
