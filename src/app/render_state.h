// From the Suspended state to the Running one: surface, input state, fonts, colours and the
// ten pictures.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/runner_state.h"
#include "app/toolkit/gui_context.h"
#include "app/ui_app.h"
#include "engine/shared_state.h"

namespace vm::app {

// Running, or Failed with a Presenter error when the surface cannot be made (everything the
// suspended state held is then released, the window with it).
RunnerState create_render_state(SuspendedState suspended);

// The ten embedded pictures in their slots (registered in slot order), and the shared state.
// Each is registered as decode_webp gives it, decoded once by the build (app/prebaked_assets.h),
// sampled nearest or linearly as its row says; a picture that does not decode leaves its slot
// empty.
UiApp load_ui_app(toolkit::GuiContext& gui, StateRef shared);

}  // namespace vm::app
