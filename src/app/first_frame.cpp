/*
 * Holds a one-time flag that the painting side raises and other threads wait on with a time limit.
 * Once raised it stays up, so later waits return at once.
 */
#include "app/first_frame.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vm::app {

namespace {

struct FirstFrame {
    std::atomic<bool> shown{false};
    std::mutex mutex;
    std::condition_variable changed;
};

// Never destroyed: a detached thread may still wait on it while the process exits.
FirstFrame& first_frame() {
    static FirstFrame* const state = new FirstFrame;
    return *state;
}

}  // namespace

void note_frame_presented() {
    FirstFrame& f = first_frame();
    if (f.shown.load(std::memory_order_acquire)) {
        return;
    }
    {
        // Stored under the mutex so that a waiter cannot miss the notification between testing the
        // flag and going to sleep.
        const std::lock_guard lock(f.mutex);
        f.shown.store(true, std::memory_order_release);
    }
    f.changed.notify_all();
}

void wait_for_first_frame(std::chrono::milliseconds limit) {
    FirstFrame& f = first_frame();
    std::unique_lock lock(f.mutex);
    f.changed.wait_for(lock, limit, [&] { return f.shown.load(std::memory_order_acquire); });
}

}  // namespace vm::app
