#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serial_queue.h"

namespace quillane::cpu {

// The software GPU's hardware: one scheduler that runs committed work in order, a fixed pool
// of workers sized to the machine that the work is split across, and a completion thread.
// One per process, as a machine has one GPU.
class GpuEngine {
public:
    static GpuEngine& shared();

    // Runs jobs one after another, in submission order.
    void execute(std::function<void()> job) { scheduler_.async(std::move(job)); }
    // Runs completion handlers, in order, off the scheduler.
    void complete(std::function<void()> handler) { completions_.async(std::move(handler)); }
    // Calls body(0) … body(count - 1) across the workers and the calling thread; returns when
    // all are done. Only for jobs on the scheduler, one call at a time.
    void parallelFor(int count, const std::function<void(int)>& body);
    // Splits `rows` rows into bands, a few per worker, and calls body(first, end) for each
    // through parallelFor.
    void forEachBand(int rows, const std::function<void(int, int)>& body);
    int workerCount() const { return int(workers_.size()) + 1; }

private:
    explicit GpuEngine(unsigned threads);
    void work();
    bool runOne(std::unique_lock<std::mutex>& lock);

    SerialQueue scheduler_{"local.quillane.gpu", SerialQueue::Priority::userInteractive};
    SerialQueue completions_{"local.quillane.gpu.completion", SerialQueue::Priority::userInteractive};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(int)>* body_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int done_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace quillane::cpu
