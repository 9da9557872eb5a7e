// The runner's side of the window commands: applied at the end of every pass's root callback.
#pragma once

#include "app/frame.h"

namespace vm::app {

// Walks the pass's commands in order under the GUI context's lock, and hands the window the
// pass's drag strip, or none when the pass sent none. What SDL 2.26 cannot do (transparency,
// resize increments, always-on-bottom, removing the icon, the window theme) is left undone, as
// are the commands the program has no use for.
void apply_window_commands(UiFrameContext& frame);

}  // namespace vm::app
