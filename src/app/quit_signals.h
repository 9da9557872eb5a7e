// SIGTERM and SIGINT as SDL_QUIT events. SDL's own handlers only flag the quit for the next
// event pump, which never comes while the loop sleeps in SDL_WaitEvent; here a handler wakes a
// thread of ours, which posts the event (SDL_PushEvent wakes the wait).
#pragma once

#include <signal.h>

#include <thread>

namespace vm::app {

class QuitSignals {
  public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

  private:
    struct sigaction old_term_ {};
    struct sigaction old_int_ {};
    std::thread watcher_;
};

}  // namespace vm::app
