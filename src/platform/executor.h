#pragma once

#include <functional>

namespace quillane {

// Where asynchronous work runs: the main thread's event loop, a background pool, …
class Executor {
public:
    virtual ~Executor() = default;
    // Runs the job later, never inside this call.
    virtual void post(std::function<void()> job) = 0;
};

}  // namespace quillane
