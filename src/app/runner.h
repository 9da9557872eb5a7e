// The application runner: the event loop drives the state machine from the first resume to the
// window's close.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "app/event_loop.h"
#include "app/run_options.h"
#include "app/runner_error.h"
#include "app/runner_state.h"
#include "app/ui_pictures.h"
#include "engine/shared_state.h"

namespace vm::app {

// Runs the program's window until it closes; returns the error that ended it, if any. A
// second call in one process fails with EventLoop.
// Every frame draws root_view, with these fonts and pictures.
std::optional<RunnerError> run_gui(RunOptions options, engine::StateRef shared, RootView root_view,
                                   toolkit::FontSource fonts, UiPictures pictures);

// What run_gui builds before the loop runs (steps that tests drive one by one): the event loop
// and the Starting state. Members in reverse release order: the state goes before the loop.
struct Runner {
    std::unique_ptr<EventLoop> loop;
    RunnerState state;
};

// The renderer, the event loop, the presenter context, the GUI context with its repaint
// callback, and the Starting state drawing root_view; the fonts start baking (or loading) and the
// pictures' texels copying at once.
std::variant<std::unique_ptr<Runner>, RunnerError> start_runner(RunOptions options,
                                                                engine::StateRef shared,
                                                                RootView root_view,
                                                                toolkit::FontSource fonts,
                                                                UiPictures pictures);

// The loop's result combined with the state it left.
std::optional<RunnerError> finish_runner(RunnerState& state,
                                         std::optional<EventLoopError> loop_result);

// The GUI context's repaint callback: a RepaintEvent through the proxy; the delay is not used,
// and a send that fails is ignored.
void send_repaint_event(const EventLoopProxy& proxy, std::uint64_t pass_number,
                        std::uint64_t viewport_id, double delay_seconds);

// The loop's handler. Once an exit was asked for, nothing.
void dispatch_loop_event(RunnerState& state, LoopEvent& event, EventLoop& loop);

void resume_runner(RunnerState& state, EventLoop& loop);
void suspend_runner(RunnerState& state, EventLoop& loop);

// A redraw when the viewport's pass count is the event's pass number or one more.
void repaint_test(const RunningState& running, const RepaintEvent& event, EventLoop& loop);

}  // namespace vm::app
