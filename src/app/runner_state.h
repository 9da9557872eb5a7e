// The runner's state machine: its four states and what each holds.
//
// What lives from the start to the end (RunnerCore) moves whole from one state to the next; each
// state adds only what its phase makes. Members are declared in the reverse of their release
// order, since C++ destroys them last to first: the core is declared last so that the GUI context
// goes first, and in RunningState the surface goes before the window it draws into.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/presenter.h"
#include "app/run_options.h"
#include "app/runner_error.h"
#include "app/toolkit/gui_context.h"
#include "app/toolkit/input_state.h"
#include "app/ui_app.h"
#include "app/ui_pictures.h"
#include "app/window.h"
#include "engine/shared_state.h"
#include "render/software_renderer.h"

namespace vm::app {

// What every frame draws; start-up hands in the program's own (the wizard's root view).
using RootView = std::function<void(const UiApp&)>;

struct RunnerCore {
    RootView root_view;
    // Set on the GUI context at every resume.
    toolkit::FontSource fonts;
    // Registered with the GUI context at every resume.
    UiPictures pictures;
    engine::StateRef shared;
    render::SoftwareRenderer renderer;
    RunOptions options;
    PresenterContext presenter_context;
    toolkit::GuiContextRef gui_context;
};

struct StartingState {
    RunnerCore core;
};

// The window, made on the first resume, lives until the end.
struct SuspendedState {
    WindowRef window;
    RunnerCore core;
};

struct RunningState {
    WindowRef window;
    bool visible = true;
    bool fullscreen = false;
    // Cut, copy and paste queued by the window commands of a pass, for the next frame's input.
    std::vector<toolkit::InputEvent> pending_events;
    UiApp ui_app;
    std::unique_ptr<toolkit::InputState> input_state;
    std::unique_ptr<Surface> surface;
    RunnerCore core;
};

namespace runner_state {
// Without an error only while a transition runs.
struct Failed {
    std::optional<RunnerError> error;
};
using Starting = StartingState;
using Suspended = SuspendedState;
using Running = RunningState;
}  // namespace runner_state

using RunnerState = std::variant<runner_state::Failed, runner_state::Starting,
                                 runner_state::Suspended, runner_state::Running>;

}  // namespace vm::app
