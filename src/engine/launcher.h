// The Linux launcher of a game folder (run.sh, preload library, icon, runtime libraries) and the
// desktop entries. Every step only improves the result: failures are ignored.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "engine/game_records.h"
#include "engine/release_settings.h"
#include "engine/result.h"
#include "engine/shared_state.h"

namespace vm::engine {

inline constexpr auto WM_CLASS_NAMES = per_game(&GameRecord::wm_class);

void setup_linux_launcher(GameId game, const std::filesystem::path& folder);
void copy_steam_runtime_libs(const std::filesystem::path& folder);
// `release` gives the download server and the pinned digest of the downloaded archive.
void ensure_linux_libs(const std::filesystem::path& temp_dir, const std::filesystem::path& folder,
                       const StateRef& state,
                       const ReleaseSettings& release = default_release_settings());
// The menu entry and its desktop copies. A Windows build gets them only when its executable and
// a Windows launcher (umu-run, wine64, wine on PATH) are found: otherwise nothing is written.
Result<void> create_desktop_entries(GameId game, const std::filesystem::path& folder);

}  // namespace vm::engine
