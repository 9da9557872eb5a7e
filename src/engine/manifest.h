// The record form of versions.json: one ProjectInfo per project id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/game_records.h"
#include "engine/project_info.h"

namespace vm::engine {

inline constexpr auto PROJECT_IDS = per_game(&GameRecord::project_id);
inline constexpr auto DEFAULT_VERSIONS = per_game(&GameRecord::version);

std::string_view project_id(GameId game);

// The manifest's version of the game (even when empty), else its built-in default.
std::string latest_version(const std::optional<Manifest>& manifest, GameId game);

std::optional<Manifest> clone_manifest(const std::optional<Manifest>& manifest);

// The manifest's entry for the game's project id, if any.
const ProjectInfo* find_project(const std::optional<Manifest>& manifest, GameId game);

}  // namespace vm::engine
