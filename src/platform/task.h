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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/executor.h"
#include "platform/platform.h"

namespace quillane {

// What a wait in a cancelled task fails with.
Error cancellationError();

// Whether a launched task (and every task it awaits) was asked to stop, and the waits to end
// when it is.
class Cancellation {
public:
    bool isCancelled() const;
    void cancel();
    // Calls `wake` once when the task is cancelled, unless forgotten first; none, without
    // calling it, when the task already is cancelled.
    std::optional<std::uint64_t> onCancel(std::function<void()> wake);
    void forget(std::uint64_t id);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::function<void()>> wakers_;
};

template <class T>
class Task;

namespace detail {

struct PromiseBase {
    std::shared_ptr<Executor> executor;
    std::shared_ptr<Cancellation> cancellation;
    std::coroutine_handle<> continuation;
    std::shared_ptr<Executor> continuationExecutor;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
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
            // Copied first: once posted, the awaiting task may run and destroy this frame.
            const auto executor = promise.continuationExecutor;
            if (promise.continuation) {
                resumeLater(executor, promise.continuation);
                return;
            }
            // A launched task reports where it was launched.
            executor->post([handle] {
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
            to.cancellation = from.cancellation;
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
    explicit TaskHandle(std::shared_ptr<Cancellation> cancellation) : cancellation_(std::move(cancellation)) {}
    void cancel() const {
        if (cancellation_) cancellation_->cancel();
    }

private:
    std::shared_ptr<Cancellation> cancellation_;
};

// Starts a task on `executor`; `onDone` gets its result there.
template <class T>
TaskHandle launch(std::shared_ptr<Executor> executor, Task<T> task,
                  std::function<void(std::expected<T, Error>)> onDone = {}) {
    auto handle = task.release();
    auto& promise = handle.promise();
    promise.executor = executor;
    promise.continuationExecutor = executor;
    promise.cancellation = std::make_shared<Cancellation>();
    promise.onDone = std::move(onDone);
    TaskHandle taskHandle(promise.cancellation);
    detail::resumeLater(executor, handle);
    return taskHandle;
}

// Moves the rest of the awaiting task to `executor`.
struct ResumeOn {
    std::shared_ptr<Executor> executor;
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        // Copied first: once posted, the task may run on and end this awaiter.
        const auto target = executor;
        handle.promise().executor = target;
        detail::resumeLater(target, handle);
    }
    void await_resume() noexcept {}
};
inline ResumeOn resumeOn(std::shared_ptr<Executor> executor) { return {std::move(executor)}; }

// Waits on the platform's clock; fails with the cancellation error, at once, when the task is
// cancelled before or during the wait.
struct Sleep {
    std::chrono::nanoseconds duration;
    std::shared_ptr<Cancellation> cancellation;
    std::uint64_t waker = 0;

    bool await_ready() noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        auto& promise = handle.promise();
        cancellation = promise.cancellation;
        // Whichever comes first, the clock or the cancellation, resumes the task. The other
        // may be held by the clock long after; it must not keep the executor alive.
        auto resumed = std::make_shared<std::atomic<bool>>(false);
        auto resume = [resumed, executor = std::weak_ptr<Executor>(promise.executor), handle] {
            if (resumed->exchange(true)) return;
            if (auto target = executor.lock()) detail::resumeLater(target, handle);
        };
        if (cancellation) {
            const auto id = cancellation->onCancel(resume);
            if (!id) return false;
            waker = *id;
        }
        platform().clock->schedule(duration, std::move(resume));
        return true;
    }
    std::expected<void, Error> await_resume() {
        if (!cancellation) return {};
        cancellation->forget(waker);
        if (cancellation->isCancelled()) return std::unexpected(cancellationError());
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
        // Moved out first: the callback may resume the task, and end this awaiter, before
        // `begin` returns.
        const auto begin = std::move(start);
        begin([this, executor = handle.promise().executor, handle](T result) {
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
