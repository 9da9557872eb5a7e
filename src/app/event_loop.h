// The event loop over SDL2, emitting what the runner's state machine expects: one "resumed" at
// the start, window events, repaint events posted from any thread through a proxy, a redraw
// for each window that asked for one before the loop waits again, "about to wait" after each
// drained batch, and plain waiting in between.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/quit_signals.h"
#include "app/runner_error.h"

namespace vm::app {

// The loop's user event: a repaint request of the toolkit.
struct RepaintEvent {
    std::uint64_t pass_number = 0;
    std::uint64_t viewport_id = 0;
};

struct WindowEvent {
    enum class Kind {
        // The window manager's close, or SIGINT / SIGTERM (SDL_QUIT).
        CloseRequested,
        RedrawRequested,
        // Input, focus, size and the rest: sdl holds the event.
        Other,
    };
    std::uint32_t window_id = 0;
    Kind kind = Kind::Other;
    SDL_Event sdl{};
};

namespace loop_event {
struct Resumed {};
struct Suspended {};
struct AboutToWait {};
struct NewEvents {};
struct DeviceEvent {};
struct LoopExiting {};
struct MemoryWarning {};
}  // namespace loop_event

using LoopEvent =
    std::variant<WindowEvent, RepaintEvent, loop_event::Resumed, loop_event::Suspended,
                 loop_event::AboutToWait, loop_event::NewEvents, loop_event::DeviceEvent,
                 loop_event::LoopExiting, loop_event::MemoryWarning>;

// Sends repaint events to the loop from any thread. A send after the loop is gone fails.
class EventLoopProxy {
  public:
    bool send(const RepaintEvent& event) const;

  private:
    friend class EventLoop;
    EventLoopProxy(std::uint32_t event_type, std::shared_ptr<std::atomic<bool>> alive)
        : event_type_(event_type), alive_(std::move(alive)) {}

    std::uint32_t event_type_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

class EventLoop {
  public:
    // SDL's video start, which reads the environment that prepare_display_environment
    // (display_environment.h) set and changes the locale itself (SDL 2.26 opens its X11 input
    // method with LC_ALL set to "" and then puts the old value back): glibc allows that only
    // while the process has one thread, so the program calls this before its first thread
    // starts. Only the first call starts the video; create() uses its outcome, and starts the
    // video itself when nothing did. The video driver is chosen from the environment: X11 when
    // DISPLAY is set, else Wayland when WAYLAND_DISPLAY and XDG_RUNTIME_DIR are.
    static void start_video();
    // One per process; not made when the video did not start.
    static std::variant<std::unique_ptr<EventLoop>, EventLoopError> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    EventLoopProxy proxy() const;

    // Runs until an exit is asked for; an error of SDL's event wait ends it too.
    std::optional<EventLoopError> run(const std::function<void(LoopEvent&, EventLoop&)>& handler);

    // Wait for the next event without a time limit, instead of going round again at once (the
    // loop's starting control flow). It holds until the loop ends.
    void set_wait() { waits_ = true; }
    bool waits() const { return waits_; }
    void exit() { exiting_ = true; }
    bool exiting() const { return exiting_; }

    // The window gets a RedrawRequested before the loop waits again.
    void request_redraw(std::uint32_t window_id);
    bool redraw_pending(std::uint32_t window_id) const;

    // Windows made on this loop (SDL_QUIT becomes their close request); a new window gets one
    // redraw.
    void track_window(std::uint32_t window_id);

    // "x11" or "wayland".
    const char* video_driver() const;

  private:
    EventLoop(std::uint32_t repaint_type);
    void deliver(const SDL_Event& sdl, const std::function<void(LoopEvent&, EventLoop&)>& handler);

    std::uint32_t repaint_type_;
    std::shared_ptr<std::atomic<bool>> alive_;
    bool waits_ = false;
    bool exiting_ = false;
    std::vector<std::uint32_t> redraws_;
    std::vector<std::uint32_t> windows_;
    std::unique_ptr<QuitSignals> quit_signals_;
};

}  // namespace vm::app
