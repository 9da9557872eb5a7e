// What drawing needs once the window exists, made anew at every resume: the step from the
// Suspended state to the Running one builds the presenter surface, the toolkit's input state,
// the fonts, the style (colours) and the ten pictures' textures.
#pragma once

#include "app/runner_state.h"
#include "app/toolkit/gui_context.h"
#include "app/ui_app.h"
#include "app/ui_pictures.h"
#include "engine/shared_state.h"

namespace vm::app {

// Running, or Failed with a Presenter error when the surface cannot be made (everything the
// suspended state held is then released, the window with it).
RunnerState create_render_state(SuspendedState suspended);

// The pictures in their slots (registered in slot order), and the shared state. Each is
// registered with the texels it was handed, borrowed, not copied, and sampled nearest or
// linearly as it says; a picture without texels leaves its slot empty.
UiApp load_ui_app(toolkit::GuiContext& gui, const UiPictures& pictures, engine::StateRef shared);

}  // namespace vm::app
