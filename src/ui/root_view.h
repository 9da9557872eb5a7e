// The root view: drawn once per pass, before the runner applies the pass's window commands.
#pragma once

#include "app/ui_app.h"

namespace vm::ui {

void show_root_ui(const app::UiApp& app);

}  // namespace vm::ui
