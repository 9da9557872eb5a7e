// Finding the three games' folders on the user's disk.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/game_records.h"

namespace vm::engine {

// One entry per game; an absent path means the game was not found.
using DetectedGames = std::array<std::optional<std::filesystem::path>, GAME_COUNT>;

struct GameFile {
    std::filesystem::path path;  // full path of the data file
    bool is_unx;                 // true for a Linux build's game.unx, false for data.win
};

inline constexpr auto INSTALL_FOLDER_NAMES = per_game(&GameRecord::install_folder_name);

DetectedGames detect_games();
bool has_game_files(const std::filesystem::path& folder);
std::optional<GameFile> find_game_file(const std::filesystem::path& folder);
std::filesystem::path default_install_dir(GameId game);

}  // namespace vm::engine
