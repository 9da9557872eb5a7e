/*
 * Carries a signal to SDL through a pipe: the handler writes one byte, and the watcher thread,
 * free to call SDL, reads it and pushes SDL_QUIT. The pipe is global, so two QuitSignals must not
 * live at once.
 */
#include "app/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vm::app {

namespace {

// One loop per process, so one pipe: the handler may only use async-signal-safe calls.
int wake_pipe[2] = {-1, -1};

constexpr char QUIT = 1;
constexpr char STOP = 0;

void on_quit_signal(int) {
    // The handler may interrupt code that is about to read errno.
    const int saved = errno;
    const ssize_t ignored = ::write(wake_pipe[1], &QUIT, 1);
    (void)ignored;
    errno = saved;
}

void watch() {
    for (;;) {
        char byte = STOP;
        const ssize_t n = ::read(wake_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != 1 || byte == STOP) {
            return;
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

}  // namespace

QuitSignals::QuitSignals() {
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) {
        // Without a pipe no handler is installed, and the destructor sees no thread and returns.
        return;
    }
    watcher_ = std::thread(watch);
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &old_term_);
    sigaction(SIGINT, &action, &old_int_);
}

QuitSignals::~QuitSignals() {
    if (!watcher_.joinable()) {
        return;
    }
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
    // Sent after the old handlers are back; the join then comes before the closes, so the thread
    // cannot read a closed descriptor.
    const ssize_t ignored = ::write(wake_pipe[1], &STOP, 1);
    (void)ignored;
    watcher_.join();
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
}

}  // namespace vm::app
