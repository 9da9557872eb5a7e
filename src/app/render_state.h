// What drawing needs once the window exists, made anew at every resume: the step from the
// Suspended state to the Running one builds the presenter surface, the toolkit's input state,
// the fonts, the style (colours) and the ten pictures' textures.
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
UiApp load_ui_app(toolkit::GuiContext& gui, engine::StateRef shared);

// Starts copying the pictures' texels for the next load_ui_app on a thread of its own, so that
// the copies (some 5 MB of fresh memory) overlap the window's creation. Main thread only.
void prepare_ui_pictures();

}  // namespace vm::app
