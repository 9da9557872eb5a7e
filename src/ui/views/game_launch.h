// Starting the game that was just installed, patched or restored, from the Finished page: a Linux
// build through its launcher script (prepared first), a Windows build through the first Windows
// compatibility launcher found on the machine. The installer never waits for the game.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "engine/game.h"
#include "engine/shared_state.h"

namespace vm::ui {

inline constexpr std::array<std::string_view, 2> VELLMOOR_EXE_NAMES = {"VELLMOOR.exe",
                                                                       "vellmoor.exe"};
inline constexpr std::array<std::string_view, 2> OSTRA_EXE_NAMES = {"Vellmoor Ostra.exe",
                                                                    "VellmoorOstra.exe"};
inline constexpr std::array<std::string_view, 3> QUARN_OSTRA_EXE_NAMES = {
    "Vellmoor Quarn and Ostra.exe", "VELLMOOR.exe", "vellmoor.exe"};

// The executable names tried first, in order, indexed by GameId.
inline constexpr std::array<std::span<const std::string_view>, GAME_COUNT> GAME_EXE_NAMES = {
    VELLMOOR_EXE_NAMES, OSTRA_EXE_NAMES, QUARN_OSTRA_EXE_NAMES};

// Starts the game in `folder` (the Finished page's copies of selected_game and result_folder).
// A failure shows the Error page with its message; nothing else in the state changes.
void launch_game(const StateRef& state, GameId game, const std::filesystem::path& folder);

// The game's Windows executable: the first of its GAME_EXE_NAMES that exists, else the first
// ".exe" entry of the folder that is no uninstaller, crash reporter or patcher.
std::optional<std::filesystem::path> find_game_executable(GameId game,
                                                          const std::filesystem::path& folder);

}  // namespace vm::ui
