/*
 * Builds the program's parts, runs the event loop over a state machine and reports how it ended.
 * run_gui calls start_runner, lets the loop pass each event to dispatch_loop_event, and gives the
 * final state to finish_runner. The first resume turns Starting into Suspended by making the
 * window, then into Running by making the render state; a suspend goes back to Suspended and keeps
 * the window. A failure is stored in the state as Failed and the loop is asked to exit, so the
 * error waits there until finish_runner takes it out.
 */
#include "app/runner.h"

#include <utility>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/render_state.h"
#include "app/toolkit/overloaded.h"
#include "render/simd_level.h"

namespace vm::app {

namespace {

// Takes the state out, leaving Failed without an error in its place.
RunnerState take(RunnerState& state) {
    // The caller then owns the old contents and must store a new state; on a path that forgets to,
    // the runner reads as Failed with no error.
    return std::exchange(state, runner_state::Failed{});
}

// The error goes in before the exit is asked for; from then on dispatch_loop_event ignores events,
// so nothing overwrites it.
void fail(RunnerState& state, RunnerError error, EventLoop& loop) {
    state = runner_state::Failed{std::move(error)};
    loop.exit();
}

// The window exists: the render state makes the rest of the running state.
void start_running(RunnerState& state, SuspendedState suspended, EventLoop& loop) {
    state = create_render_state(std::move(suspended));
    // The error is already inside the state, so only the exit is left to ask for.
    if (std::holds_alternative<runner_state::Failed>(state)) {
        loop.exit();
    }
}

}  // namespace

void send_repaint_event(const EventLoopProxy& proxy, std::uint64_t pass_number,
                        std::uint64_t viewport_id, double) {
    proxy.send(RepaintEvent{pass_number, viewport_id});
}

std::variant<std::unique_ptr<Runner>, RunnerError> start_runner(RunOptions options,
                                                                engine::StateRef shared,
                                                                RootView root_view,
                                                                toolkit::FontSource fonts,
                                                                UiPictures pictures) {
    // Reads the options before they are moved into the core below.
    render::SoftwareRenderer renderer(options.renderer_settings, render::detect_simd_level());
    // The fonts that the first resume sets start loading at once, beside the window's creation.
    auto gui = std::make_shared<toolkit::GuiContext>();
    gui->prepare_fonts(fonts.definitions, fonts.prebaked);
    auto loop = EventLoop::create();
    if (auto* error = std::get_if<EventLoopError>(&loop)) {
        return RunnerError{runner_error::EventLoop{std::move(*error)}};
    }
    auto runner = std::make_unique<Runner>();
    runner->loop = std::move(std::get<std::unique_ptr<EventLoop>>(loop));
    auto presenter = PresenterContext::create(*runner->loop);
    if (auto* error = std::get_if<PresenterError>(&presenter)) {
        return RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_CONTEXT_CREATION}};
    }
    // The callback holds a proxy of its own and only sends an event, so a repaint request reaches
    // the state through the loop's handler and not from inside the GUI context.
    gui->set_repaint_callback(
        [proxy = runner->loop->proxy()](std::uint64_t pass, std::uint64_t viewport, double delay) {
            send_repaint_event(proxy, pass, viewport, delay);
        });
    runner->state = runner_state::Starting{
        RunnerCore{std::move(root_view), std::move(fonts), std::move(pictures), std::move(shared),
                   std::move(renderer), std::move(options), std::get<PresenterContext>(presenter),
                   std::move(gui)}};
    return runner;
}

std::optional<RunnerError> finish_runner(RunnerState& state,
                                         std::optional<EventLoopError> loop_result) {
    auto* failed = std::get_if<runner_state::Failed>(&state);
    std::optional<RunnerError> recorded;
    // Failed without an error is what take leaves behind and counts as no error here.
    if (failed != nullptr && failed->error) {
        recorded = std::move(failed->error);
    }
    // Releases the window and the core while the event loop, which the caller still owns, is
    // alive.
    state = runner_state::Failed{};
    if (!loop_result) {
        return recorded;
    }
    // With both errors, neither is lost: the loop's is the outer one and carries the recorded one
    // as suppressed.
    if (recorded) {
        return RunnerError{runner_error::SuppressedEventLoop{
            std::move(*loop_result), std::make_unique<RunnerError>(std::move(*recorded))}};
    }
    return RunnerError{runner_error::EventLoop{std::move(*loop_result)}};
}

std::optional<RunnerError> run_gui(RunOptions options, engine::StateRef shared, RootView root_view,
                                   toolkit::FontSource fonts, UiPictures pictures) {
    auto started = start_runner(std::move(options), std::move(shared), std::move(root_view),
                                std::move(fonts), std::move(pictures));
    if (auto* error = std::get_if<RunnerError>(&started)) {
        return std::move(*error);
    }
    // The variant owns the runner, so it must stay in place until finish_runner has returned.
    Runner& runner = *std::get<std::unique_ptr<Runner>>(started);
    std::optional<EventLoopError> result = runner.loop->run(
        [&](LoopEvent& event, EventLoop& loop) { dispatch_loop_event(runner.state, event, loop); });
    return finish_runner(runner.state, std::move(result));
}

void repaint_test(const RunningState& running, const RepaintEvent& event, EventLoop& loop) {
    const std::uint64_t count = running.core.gui_context->pass_count(event.viewport_id);
    // A request made in pass 7 asks for a redraw while the count is 7 or 8; at 9 a later pass has
    // already run and the request is out of date.
    if (count == event.pass_number || count == event.pass_number + 1) {
        loop.request_redraw(running.window->id());
    }
}

void dispatch_loop_event(RunnerState& state, LoopEvent& event, EventLoop& loop) {
    // Events may still arrive between the request to exit and the loop's end; they must not revive
    // or replace the final state.
    if (loop.exiting()) {
        return;
    }
    // Only Running handles the event. Failed asks for the exit again, and the states that cannot
    // draw yet put the loop to waiting instead of spinning.
    auto on_window_event = [&](LoopEvent& e) {
        std::visit(
            toolkit::Overloaded{
                [&](runner_state::Running& running) {
                    // On an error, fail replaces the state that running refers to, so nothing may
                    // use running afterwards.
                    if (std::optional<RunnerError> error = handle_window_event(running, e, loop)) {
                        fail(state, std::move(*error), loop);
                    }
                },
                [&](runner_state::Failed&) { loop.exit(); },
                [&](auto&) { loop.set_wait(); },
            },
            state);
    };
    // Window events and AboutToWait share one path, which passes on the whole event. Repaint
    // requests outside Running are dropped, and kinds not listed do nothing.
    std::visit(toolkit::Overloaded{
                   [&](WindowEvent&) { on_window_event(event); },
                   [&](loop_event::AboutToWait&) { on_window_event(event); },
                   [&](RepaintEvent& repaint) {
                       if (auto* running = std::get_if<runner_state::Running>(&state)) {
                           repaint_test(*running, repaint, loop);
                       }
                   },
                   [&](loop_event::Resumed&) { resume_runner(state, loop); },
                   [&](loop_event::Suspended&) { suspend_runner(state, loop); },
                   [](auto&) {},
               },
               event);
}

void resume_runner(RunnerState& state, EventLoop& loop) {
    if (loop.exiting()) {
        return;
    }
    // The branches below work on the local copy, so they can assign to state without destroying
    // what they are reading.
    RunnerState taken = take(state);
    std::visit(toolkit::Overloaded{
                   [&](runner_state::Starting& starting) {
                       // Takes the Starting contents with it: on failure they are gone, and only
                       // the error is stored.
                       auto created = create_main_window(std::move(starting), loop);
                       if (auto* error = std::get_if<RunnerError>(&created)) {
                           fail(state, std::move(*error), loop);
                           return;
                       }
                       start_running(state, std::move(std::get<SuspendedState>(created)), loop);
                   },
                   [&](runner_state::Suspended& suspended) {
                       start_running(state, std::move(suspended), loop);
                   },
                   [&](runner_state::Running&) {
                       // A resume while running rebuilds the drawing parts: the state is put back,
                       // suspended, then resumed. The inner call finds Suspended, so the recursion
                       // ends after one step. The reference running is moved from here and must
                       // not be used.
                       state = std::move(taken);
                       suspend_runner(state, loop);
                       resume_runner(state, loop);
                   },
                   [&](runner_state::Failed&) {
                       // Put back so that a recorded error survives; take has left a Failed
                       // without one.
                       state = std::move(taken);
                       loop.exit();
                   },
               },
               taken);
}

void suspend_runner(RunnerState& state, EventLoop& loop) {
    if (loop.exiting()) {
        return;
    }
    RunnerState taken = take(state);
    std::visit(
        toolkit::Overloaded{
            [&](runner_state::Running& running) {
                // Everything tied to drawing goes first, the surface and textures while the window
                // and GUI context still exist. Events not yet handled are dropped, and a later
                // resume starts with none.
                running.surface.reset();
                running.input_state.reset();
                running.ui_app = UiApp{};
                running.pending_events.clear();
                // Only the window and core carry over, which is what create_render_state needs to
                // build the rest again.
                state = runner_state::Suspended{std::move(running.window), std::move(running.core)};
            },
            [&](runner_state::Failed&) {
                state = std::move(taken);
                loop.exit();
            },
            [&](auto&) { state = std::move(taken); },
        },
        taken);
}

}  // namespace vm::app
