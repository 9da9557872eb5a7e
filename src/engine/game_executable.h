// What starts a Windows build of a game: its executable, picked by name and then by a scan of
// the folder, and the Windows compatibility launchers in order of preference. Shared by the game
// launch and the desktop entries, so that both start the same program the same way.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "engine/game_records.h"

namespace vm::engine {

// The executable names tried first, in order, indexed by GameId.
inline constexpr auto GAME_EXE_NAMES = per_game(&GameRecord::exe_names);

inline constexpr std::array<std::string_view, 3> WINDOWS_LAUNCHERS = {"umu-run", "wine64", "wine"};

// The game's Windows executable: the first of its GAME_EXE_NAMES that exists, else the first
// ".exe" entry of the folder that is no uninstaller, crash reporter or patcher.
std::optional<std::filesystem::path> find_game_executable(GameId game,
                                                          const std::filesystem::path& folder);

// The first of WINDOWS_LAUNCHERS that is an executable file in a folder of PATH, as an absolute
// path; nothing when none is installed.
std::optional<std::filesystem::path> find_windows_launcher_path();

}  // namespace vm::engine
