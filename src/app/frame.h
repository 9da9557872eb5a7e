// The road of one frame, from a window event to the presented picture.
#pragma once

#include <optional>
#include <vector>

#include "app/event_loop.h"
#include "app/runner_error.h"
#include "app/runner_state.h"

namespace vm::app {

// What the pass's root callback reaches, for the length of one pass.
struct UiFrameContext {
    toolkit::GuiContext& gui_context;
    toolkit::InputState& input_state;
    Window& window;
    const UiApp& ui_app;
    bool& fullscreen;
    bool& visible;
    std::vector<toolkit::InputEvent>& pending_events;
    EventLoop& event_loop;
};

// A window event or the end-of-iteration notice (which only sets waiting).
std::optional<RunnerError> handle_window_event(RunningState& running, const LoopEvent& event,
                                               EventLoop& loop);

std::optional<RunnerError> paint_frame(RunningState& running, EventLoop& loop);

}  // namespace vm::app
