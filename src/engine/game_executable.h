// What starts a Windows build of a game: its executable, picked by name and then by a scan of
// the folder, and the Windows compatibility launchers in order of preference. Shared by the game
// launch and the desktop entries, so that both start the same program the same way.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "game.h"

namespace vm {

inline constexpr std::array<std::string_view, 2> VELLMOOR_EXE_NAMES = {"VELLMOOR.exe",
                                                                       "vellmoor.exe"};
inline constexpr std::array<std::string_view, 2> OSTRA_EXE_NAMES = {"Vellmoor Ostra.exe",
                                                                    "VellmoorOstra.exe"};
inline constexpr std::array<std::string_view, 3> QUARN_OSTRA_EXE_NAMES = {
    "Vellmoor Quarn and Ostra.exe", "VELLMOOR.exe", "vellmoor.exe"};

// The executable names tried first, in order, indexed by GameId.
inline constexpr std::array<std::span<const std::string_view>, GAME_COUNT> GAME_EXE_NAMES = {
    VELLMOOR_EXE_NAMES, OSTRA_EXE_NAMES, QUARN_OSTRA_EXE_NAMES};

inline constexpr std::array<std::string_view, 3> WINDOWS_LAUNCHERS = {"umu-run", "wine64", "wine"};

// The game's Windows executable: the first of its GAME_EXE_NAMES that exists, else the first
// ".exe" entry of the folder that is no uninstaller, crash reporter or patcher.
std::optional<std::filesystem::path> find_game_executable(GameId game,
                                                          const std::filesystem::path& folder);

// The first of WINDOWS_LAUNCHERS that is an executable file in a folder of PATH, as an absolute
// path; nothing when none is installed.
std::optional<std::filesystem::path> find_windows_launcher_path();

}  // namespace vm
