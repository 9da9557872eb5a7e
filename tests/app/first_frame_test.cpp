/*
 * Checks that wait_for_first_frame returns once note_frame_presented has been called, or otherwise
 * when its limit runs out. A table pairs each description with a body, in_child forks to run it,
 * and the loop decodes the raw wait status handed back. A crash in a body therefore fails that
 * case alone.
 */
#include "app/first_frame.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vm::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first frame is noted once per process: each case runs in a child of its own, which ends
// with 0 when the wait behaved.
int in_child(bool (*body)()) {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers inherited from the test runner.
    if (pid == 0) {
        ::_exit(body() ? 0 : 1);
    }
    // Stays -1 if waitpid fails, which WIFEXITED rejects, so the case fails.
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(FirstFrame, TheWaitEndsWhenAFrameIsPresentedOrAtItsLimit) {
    struct Case {
        const char* what;
        bool (*body)();
    };
    const Case cases[] = {
        {"a frame presented from another thread ends the wait at once",
         [] {
             std::thread presenter([] {
                 std::this_thread::sleep_for(50ms);
                 note_frame_presented();
             });
             const auto start = Clock::now();
             wait_for_first_frame(20s);
             const auto waited = Clock::now() - start;
             presenter.join();
             // The clock starts after the presenter, so 40ms allows for part of its 50ms sleep
             // having passed; 10s rules out the 20s limit.
             return waited >= 40ms && waited < 10s;
         }},
        {"without a frame the wait ends at its limit",
         [] {
             const auto start = Clock::now();
             wait_for_first_frame(150ms);
             return Clock::now() - start >= 150ms;
         }},
        {"after the first frame every wait returns at once",
         [] {
             note_frame_presented();
             note_frame_presented();
             const auto start = Clock::now();
             wait_for_first_frame(20s);
             return Clock::now() - start < 10s;
         }},
    };
    for (const Case& c : cases) {
        const int status = in_child(c.body);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    }
}

}  // namespace
}  // namespace vm::app
