/*
 * Takes the loop's events for one window and turns a redraw request into a presented picture.
 * Other events only feed the input state, which decides whether a redraw is due. paint_frame()
 * then sizes the surface, runs the interface pass on the gathered input, renders its meshes into
 * the surface's buffer and presents it. A failing surface step ends the frame early with a
 * RunnerError naming that step.
 */
#include "app/frame.h"

#include <algorithm>

#include "app/first_frame.h"
#include "app/window_commands.h"

namespace vm::app {

std::optional<RunnerError> handle_window_event(RunningState& running, const LoopEvent& event,
                                               EventLoop& loop) {
    loop.set_wait();
    const auto* window_event = std::get_if<WindowEvent>(&event);
    // Events without a window, such as AboutToWait, and those of other windows end here.
    if (window_event == nullptr || window_event->window_id != running.window->id()) {
        return std::nullopt;
    }
    switch (window_event->kind) {
        case WindowEvent::Kind::CloseRequested:
            loop.exit();
            return std::nullopt;
        case WindowEvent::Kind::RedrawRequested:
            return paint_frame(running, loop);
        case WindowEvent::Kind::Other:
            if (running.input_state->on_event(window_event->sdl)) {
                loop.request_redraw(running.window->id());
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RunnerError> paint_frame(RunningState& running, EventLoop& loop) {
    const auto [inner_w, inner_h] = running.window->inner_size_pixels();
    // A window reporting 0 x 0 still gets a 1 x 1 surface, while the input below keeps the
    // reported size.
    const auto width = static_cast<std::uint32_t>(std::max(inner_w, 1));
    const auto height = static_cast<std::uint32_t>(std::max(inner_h, 1));
    if (auto error = running.surface->resize(width, height)) {
        return RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_SURFACE_RESIZE}};
    }
    toolkit::GuiContext& gui = *running.core.gui_context;
    // Monitor scale times interface zoom: a scale of 2 with a zoom of 1.25 gives 2.5 pixels per
    // point.
    const float ppp = running.window->scale_factor() * gui.zoom_factor();
    toolkit::PassInput input = running.input_state->take_input(inner_w, inner_h, ppp);
    // What the window commands of the previous pass queued.
    for (toolkit::InputEvent& e : running.pending_events) {
        input.events.push_back(std::move(e));
    }
    // Emptied before the pass because the frame context refers to this same vector: what is queued
    // during the pass must stay for the next frame.
    running.pending_events.clear();
    UiFrameContext frame{gui,
                         *running.input_state,
                         *running.window,
                         running.ui_app,
                         running.fullscreen,
                         running.visible,
                         running.pending_events,
                         loop};
    toolkit::PassOutput out = gui.run_pass(std::move(input), [&] {
        running.core.root_view(running.ui_app);
        apply_window_commands(frame);
    });
    running.input_state->handle_platform_output(out.platform, out.had_input, out.pixels_per_point);
    // ImGui tessellated during the pass; out.primitives are its meshes.
    auto buffer = running.surface->buffer();
    if (auto* error = std::get_if<PresenterError>(&buffer)) {
        return RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_BUFFER_ACCESS}};
    }
    std::span<std::uint32_t> words = std::get<std::span<std::uint32_t>>(buffer);
    // The renderer clears the buffer itself, beside the drawing of new pixmaps, where the
    // first touch of a fresh surface's pages costs least. The uploads are not needed after the
    // frame: the store takes their pixels.
    render::render_frame_taking_updates(
        running.core.renderer, {words.data(), words.size(), width, height}, out.primitives,
        std::move(out.textures.uploads), out.textures.frees, out.pixels_per_point);
    if (auto error = running.surface->present()) {
        return RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_PRESENT}};
    }
    // A dropped frame never reached the window, so it is asked for again and does not release
    // wait_for_first_frame().
    if (running.surface->frame_dropped()) {
        loop.request_redraw(running.window->id());
    } else {
        note_frame_presented();
    }
    return std::nullopt;
}

}  // namespace vm::app
