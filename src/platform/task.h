#pragma once

// C++ coroutines for the program's asynchronous operations. A `Task<T>` produces a
// std::expected<T, Error>; it runs on an executor, and every wait inside it resumes on that
// same executor. A task starts when it is awaited (inheriting the awaiting task's executor and
// cancellation) or launched; `co_await resumeOn(e)` moves the rest of a task to another
// executor.

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/executor.h"
#include "platform/platform.h"

namespace quillane {

// What a wait in a cancelled task fails with.
Error cancellationError();

template <class T>
class Task;

namespace detail {

struct PromiseBase {
    std::shared_ptr<Executor> executor;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::coroutine_handle<> continuation;
    std::shared_ptr<Executor> continuationExecutor;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
    bool isCancelled() const { return cancelled && cancelled->load(); }
};

// Resumes a suspended coroutine on the executor it runs on.
inline void resumeLater(const std::shared_ptr<Executor>& executor, std::coroutine_handle<> handle) {
    executor->post([handle] { handle.resume(); });
}

template <class T>
struct Promise : PromiseBase {
    std::optional<std::expected<T, Error>> result;
    std::function<void(std::expected<T, Error>)> onDone;

    Task<T> get_return_object() { return Task<T>(std::coroutine_handle<Promise>::from_promise(*this)); }
    void return_value(std::expected<T, Error> value) { result.emplace(std::move(value)); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        void await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            Promise& promise = handle.promise();
            if (promise.continuation) {
                // The awaiting task owns this frame and may destroy it as soon as it runs.
                resumeLater(promise.continuationExecutor, promise.continuation);
                return;
            }
            // A launched task reports where it was launched.
            promise.continuationExecutor->post([handle] {
                auto onDone = std::move(handle.promise().onDone);
                auto result = std::move(*handle.promise().result);
                handle.destroy();
                if (onDone) onDone(std::move(result));
            });
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Result = std::expected<T, Error>;

    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Starts the task on the awaiting task's thread, with its executor and cancellation; the
    // awaiting task goes on, on its own executor, once this one is done.
    struct Awaiter {
        std::coroutine_handle<promise_type> child;
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            const detail::PromiseBase& from = parent.promise();
            promise_type& to = child.promise();
            to.executor = from.executor;
            to.cancelled = from.cancelled;
            to.continuation = parent;
            to.continuationExecutor = from.executor;
            return child;
        }
        Result await_resume() { return std::move(*child.promise().result); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

    std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

private:
    std::coroutine_handle<promise_type> handle_;
};

// A launched task, which can be asked to stop: its waits then fail with the cancellation error.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_) *cancelled_ = true;
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Starts a task on `executor`; `onDone` gets its result there.
template <class T>
TaskHandle launch(std::shared_ptr<Executor> executor, Task<T> task,
                  std::function<void(std::expected<T, Error>)> onDone = {}) {
    auto handle = task.release();
    auto& promise = handle.promise();
    promise.executor = executor;
    promise.continuationExecutor = executor;
    promise.cancelled = std::make_shared<std::atomic<bool>>(false);
    promise.onDone = std::move(onDone);
    TaskHandle taskHandle(promise.cancelled);
    detail::resumeLater(executor, handle);
    return taskHandle;
}

// Moves the rest of the awaiting task to `executor`.
struct ResumeOn {
    std::shared_ptr<Executor> executor;
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        handle.promise().executor = executor;
        detail::resumeLater(executor, handle);
    }
    void await_resume() noexcept {}
};
inline ResumeOn resumeOn(std::shared_ptr<Executor> executor) { return {std::move(executor)}; }

// Waits on the platform's clock; fails with the cancellation error when the task was
// cancelled before or during the wait.
struct Sleep {
    std::chrono::nanoseconds duration;
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool await_ready() noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        auto& promise = handle.promise();
        cancelled = promise.cancelled;
        if (promise.isCancelled()) return false;
        platform().clock->schedule(duration, [executor = promise.executor, handle] {
            detail::resumeLater(executor, handle);
        });
        return true;
    }
    std::expected<void, Error> await_resume() {
        if (cancelled && *cancelled) return std::unexpected(cancellationError());
        return {};
    }
};
inline Sleep sleepFor(std::chrono::nanoseconds duration) { return {duration, nullptr}; }

// Waits for a platform operation that reports through a callback, called on any thread.
template <class T>
struct Completion {
    std::function<void(std::function<void(T)>)> start;
    std::optional<T> value;
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        start([this, executor = handle.promise().executor, handle](T result) {
            value.emplace(std::move(result));
            detail::resumeLater(executor, handle);
        });
    }
    T await_resume() { return std::move(*value); }
};
template <class T>
Completion<T> completion(std::function<void(std::function<void(T)>)> start) {
    return {std::move(start), std::nullopt};
}

}  // namespace quillane
