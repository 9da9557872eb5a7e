// The wizard's own controls: choice cards, check boxes, the accent and icon buttons, the pixel
// heart and star, the game chip, and the card of the last three pages. Each allocates its exact
// rectangle in the area it is given, reads the pointer's response there and paints itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/toolkit/layout.h"
#include "engine/game.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Painter;
using toolkit::Response;

enum class ButtonIcon : std::uint8_t { None = 0, Back = 1, Grid = 2, Folder = 3, Archive = 4 };

inline constexpr float OPTION_CARD_HEIGHT = 50;

Response option_card(Area& area, std::string_view title, std::string_view subtitle, float width,
                     bool selected, ImU32 accent);
// Flips flag on a click and draws the new state in the same pass.
void checkbox(Area& area, bool& flag, std::string_view label, bool enabled);
Response accent_button(Area& area, std::string_view text, std::optional<ImU32> accent, bool enabled,
                       ImVec2 size);
Response icon_button(Area& area, std::string_view text, ButtonIcon icon, ImVec2 size);

// 14 × 14 points, centred on (centre_x, centre_y) rounded to whole points.
void draw_pixel_heart(const Painter& painter, ImU32 colour, float centre_x, float centre_y);
// 27 × 27 points in a 32 × 32 allocation.
void draw_star_icon(Area& area);
// A row of GAME_CHIP_HEIGHT: the game's accent heart, then its title.
inline constexpr float GAME_CHIP_HEIGHT = 16;
void game_chip(Area& column, engine::GameId game, float text_size, ImU32 ink);
// Paints a card centred in the space still available in area, without allocating it, and
// returns the centred column inside it, CARD_MARGIN in from each side.
inline constexpr float CARD_MARGIN = 26;
Area draw_screen_card(Area& area, ImVec2 size, ImU32 stroke);

}  // namespace vm::ui
