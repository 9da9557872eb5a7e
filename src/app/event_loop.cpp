/*
 * Turns SDL's event queue into LoopEvent values and hands them to the handler given to run().
 * create() makes sure the video was started, then registers the event type that proxies push into
 * SDL's queue. run() drains that queue through deliver(), which either calls the handler or notes
 * a redraw, and then sends the collected redraws. Proxies share only the alive_ flag with the
 * loop, so they can outlive it.
 */
#include "app/event_loop.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace vm::app {

namespace {

// Never cleared: a second create() gets RecreationAttempt even when the first one failed or its
// loop is gone.
std::atomic<bool> loop_made{false};
// Outcome of the single video start, kept for create(). It has no lock, so start_video() and
// create() must not overlap on two threads.
struct VideoStart {
    bool tried = false;
    std::optional<EventLoopError> error;
};
VideoStart video_start;

// An empty variable counts as unset: with DISPLAY="" and both Wayland variables filled,
// start_video() picks wayland.
bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// SDL_Event is a union, so the member read must match the type. An event without a window gives
// nullopt, and deliver() goes on to its application and device cases.
std::optional<std::uint32_t> window_of(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTEDITING:
            return e.edit.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE:
            return e.drop.windowID;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool EventLoopProxy::send(const RepaintEvent& event) const {
    if (!alive_->load()) {
        return false;
    }
    SDL_Event e{};
    e.type = event_type_;
    // The two numbers travel inside the pointer fields themselves, so nothing is allocated and an
    // event that is never delivered leaks nothing. deliver() casts them back.
    e.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(event.pass_number));
    e.user.data2 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(event.viewport_id));
    return SDL_PushEvent(&e) == 1;
}

void EventLoop::start_video() {
    if (video_start.tried) {
        return;
    }
    // Set before the outcome is known, so a failed start is kept and not tried again.
    video_start.tried = true;
    const char* driver = nullptr;
    if (set_in_environment("DISPLAY")) {
        driver = "x11";
    } else if (set_in_environment("WAYLAND_DISPLAY") && set_in_environment("XDG_RUNTIME_DIR")) {
        driver = "wayland";
    } else {
        video_start.error = EventLoopError{
            EventLoopError::Kind::NotSupported,
            "aucun serveur d'affichage : ni DISPLAY ni WAYLAND_DISPLAY"};
        return;
    }
    // Override priority makes this choice win over an SDL_VIDEODRIVER variable in the environment,
    // which would beat a hint of normal priority.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    // X11: the shared-memory frame buffer instead of one through OpenGL. Wayland has no frame
    // buffer of its own in SDL 2.26 and keeps SDL's default, a texture of a GPU renderer.
    if (std::string_view(driver) == "x11") {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // SDL's video start otherwise keeps the screen saver off for as long as the program runs.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The first click on an unfocused window reaches it, as on any other window.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Keeps SDL from installing its own handlers for SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window has no system decorations, so Wayland needs no client-side ones: libdecor
    // would only be loaded to draw nothing, and without its plugins it writes to standard error.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        video_start.error = EventLoopError{EventLoopError::Kind::Os, SDL_GetError()};
        SDL_Quit();
    }
}

std::variant<std::unique_ptr<EventLoop>, EventLoopError> EventLoop::create() {
    // Test and set are one atomic step, so of two simultaneous calls only one gets past.
    if (loop_made.exchange(true)) {
        return EventLoopError{EventLoopError::Kind::RecreationAttempt, ""};
    }
    start_video();
    if (video_start.error) {
        return *video_start.error;
    }
    // On desktops SDL turns text input on with the video; it stays off here until something starts
    // it.
    SDL_StopTextInput();
    const std::uint32_t repaint_type = SDL_RegisterEvents(1);
    if (repaint_type == static_cast<std::uint32_t>(-1)) {
        SDL_Quit();
        return EventLoopError{EventLoopError::Kind::Os, "SDL_RegisterEvents"};
    }
    return std::unique_ptr<EventLoop>(new EventLoop(repaint_type));
}

EventLoop::EventLoop(std::uint32_t repaint_type)
    : repaint_type_(repaint_type),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      quit_signals_(std::make_unique<QuitSignals>()) {}

// The body runs before the members are destroyed, so quit_signals_ is reset by hand to end while
// SDL is still up. alive_ turns false before SDL_Quit(), so a later send() returns false without
// touching SDL.
EventLoop::~EventLoop() {
    quit_signals_.reset();
    alive_->store(false);
    SDL_Quit();
}

EventLoopProxy EventLoop::proxy() const {
    return EventLoopProxy(repaint_type_, alive_);
}

const char* EventLoop::video_driver() const {
    return SDL_GetCurrentVideoDriver();
}

// One entry per window: three requests before the next drain still give one RedrawRequested.
void EventLoop::request_redraw(std::uint32_t window_id) {
    if (!redraw_pending(window_id)) {
        redraws_.push_back(window_id);
    }
}

bool EventLoop::redraw_pending(std::uint32_t window_id) const {
    for (std::uint32_t id : redraws_) {
        if (id == window_id) {
            return true;
        }
    }
    return false;
}

// Ids are never taken out again, which is why deliver() asks SDL whether a window still exists.
void EventLoop::track_window(std::uint32_t window_id) {
    windows_.push_back(window_id);
    request_redraw(window_id);
}

// The order of the tests matters: exposure and close are SDL_WINDOWEVENTs too, and window_of()
// would claim them as Other if it came first.
void EventLoop::deliver(const SDL_Event& e,
                        const std::function<void(LoopEvent&, EventLoop&)>& handler) {
    LoopEvent event;
    if (e.type == repaint_type_) {
        event = RepaintEvent{reinterpret_cast<std::uintptr_t>(e.user.data1),
                             reinterpret_cast<std::uintptr_t>(e.user.data2)};
    } else if (e.type == SDL_QUIT) {
        for (std::uint32_t id : windows_) {
            if (SDL_GetWindowFromID(id) != nullptr) {
                LoopEvent close = WindowEvent{id, WindowEvent::Kind::CloseRequested, e};
                handler(close, *this);
            }
        }
        return;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // Exposures are not passed on; several in one batch merge into a single redraw.
        request_redraw(e.window.windowID);
        return;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        event = WindowEvent{e.window.windowID, WindowEvent::Kind::CloseRequested, e};
    } else if (const std::optional<std::uint32_t> id = window_of(e)) {
        event = WindowEvent{*id, WindowEvent::Kind::Other, e};
    } else if (e.type == SDL_APP_WILLENTERBACKGROUND) {
        event = loop_event::Suspended{};
    } else if (e.type == SDL_APP_DIDENTERFOREGROUND) {
        event = loop_event::Resumed{};
    } else if (e.type == SDL_APP_LOWMEMORY) {
        event = loop_event::MemoryWarning{};
    } else {
        event = loop_event::DeviceEvent{};
    }
    handler(event, *this);
}

// Each round sends NewEvents, the queued events, the redraws, then AboutToWait. LoopExiting comes
// last in every case, also after a failed wait.
std::optional<EventLoopError> EventLoop::run(
    const std::function<void(LoopEvent&, EventLoop&)>& handler) {
    std::optional<EventLoopError> failure;
    LoopEvent resumed = loop_event::Resumed{};
    handler(resumed, *this);
    while (!exiting_) {
        LoopEvent new_events = loop_event::NewEvents{};
        handler(new_events, *this);
        SDL_Event e;
        bool have = false;
        // Blocks only when no redraw is owed. After track_window() the first round therefore
        // polls, and the window is painted without needing an event first.
        if (waits_ && redraws_.empty()) {
            have = SDL_WaitEvent(&e) == 1;
            if (!have) {
                failure = EventLoopError{EventLoopError::Kind::Os, SDL_GetError()};
                break;
            }
        } else {
            have = SDL_PollEvent(&e) == 1;
        }
        while (have && !exiting_) {
            deliver(e, handler);
            // Empties the queue before painting, so a burst of mouse moves costs one frame. After
            // exit() no further event is taken.
            have = !exiting_ && SDL_PollEvent(&e) == 1;
        }
        std::vector<std::uint32_t> redraws;
        // Swapped out because the handler may request redraws while this list is walked; those
        // land in the emptied redraws_ and make the next round poll instead of wait.
        redraws.swap(redraws_);
        for (std::uint32_t id : redraws) {
            if (exiting_) {
                break;
            }
            LoopEvent redraw = WindowEvent{id, WindowEvent::Kind::RedrawRequested, {}};
            handler(redraw, *this);
        }
        LoopEvent about_to_wait = loop_event::AboutToWait{};
        handler(about_to_wait, *this);
    }
    LoopEvent exiting = loop_event::LoopExiting{};
    handler(exiting, *this);
    return failure;
}

}  // namespace vm::app
