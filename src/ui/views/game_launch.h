// Starting the game that was just installed, patched or restored, from the Finished page: a Linux
// build through its launcher script (prepared first), a Windows build through the first Windows
// compatibility launcher found on the machine. The installer never waits for the game.
#pragma once

#include <filesystem>

#include "engine/game.h"
#include "engine/shared_state.h"

namespace vm::ui {

// Starts the game in `folder` (the Finished page's copies of selected_game and result_folder).
// A failure shows the Error page with its message; nothing else in the state changes.
void launch_game(const engine::StateRef& state, engine::GameId game,
                 const std::filesystem::path& folder);

}  // namespace vm::ui
