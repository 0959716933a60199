/*
 * Brings jobs to the thread of Qt's loop: post queues a job under the lock and raises the event
 * file's counter, whose notifier calls runJobs. Timers take the same way, so that each QTimer
 * starts on the loop's thread.
 */
#include "platform/linux/session/qt_main_loop.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quillane::session {

QtMainLoop::QtMainLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), notifier_(wakeFd_, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { runJobs(); });
}

QtMainLoop::~QtMainLoop() { close(wakeFd_); }

void QtMainLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // After the job is queued: a wake-up before it could find the queue empty and leave the job
    // lying.
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

std::chrono::nanoseconds QtMainLoop::now() const { return std::chrono::steady_clock::now().time_since_epoch(); }

void QtMainLoop::schedule(std::chrono::nanoseconds delay, std::function<void()> fire) {
    // Rounded up, so that no timer is set short: 1.2 ms becomes 2 ms.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
    post([milliseconds, fire = std::move(fire)] {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(), fire);
    });
}

void QtMainLoop::runJobs() {
    // The read sets the counter back to zero before the queue is emptied, so a job posted in
    // between wakes the loop again.
    std::uint64_t count;
    (void)!read(wakeFd_, &count, sizeof count);
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    // Run without the lock, so that a job may post another, which waits for the next wake-up.
    for (auto& job : jobs) job();
}

}  // namespace quillane::session
