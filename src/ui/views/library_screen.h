// The first page: the three game tiles, and the selection that leads to the Options page.
#pragma once

#include <cstdint>

#include "app/toolkit/layout.h"
#include "app/ui_app.h"
#include "engine/game.h"

namespace vm::ui {

inline constexpr float TILE_WIDTH = 260;
inline constexpr float TILE_HEIGHT = 390;
inline constexpr float TILE_GAP = 48;
inline constexpr std::uint8_t NO_PICK = 0xFF;

// The space before the first tile, for an available width.
float library_pad(float width);
// The space above the row, for an available height.
float library_top(float height);

void show_library_screen(toolkit::Area& ui, const app::UiApp& app);
void show_game_tiles(toolkit::Area& row, float pad, float gap, ImVec2 tile_size,
                     std::uint8_t& picked, const app::UiApp& app);
// Points the wizard at game in one locked step: its folders, method and the Options page.
void select_game(const engine::StateRef& state, engine::GameId game);

}  // namespace vm::ui
