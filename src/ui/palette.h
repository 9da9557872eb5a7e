// The colours that recur across the pages, and the per-game accents.
#pragma once

#include <imgui.h>

#include <array>

#include "app/toolkit/layout.h"
#include "engine/game.h"
#include "ui/game_looks.h"

namespace vm::ui {

using toolkit::colour;

inline constexpr ImU32 TEXT_BRIGHT = colour(0xF5F5FA);
inline constexpr ImU32 TEXT_MUTED = colour(0xA8A8B8);
inline constexpr ImU32 TEXT_DIM = colour(0x707080);
inline constexpr ImU32 ACCENT_GOLD = colour(0xF4C84B);
inline constexpr ImU32 BORDER_BRIGHT = colour(0xEEEEF5);
inline constexpr ImU32 BORDER_DIM = colour(0x2A2A36);
inline constexpr ImU32 ERROR_ACCENT = colour(0xEB5555);
inline constexpr ImU32 PANEL_FILL = colour(0x0E0E13);
inline constexpr ImU32 INSET_FILL = colour(0x0A0A0F);
inline constexpr ImU32 CARD_FILL = colour(0x08080C);
inline constexpr ImU32 WHITE = colour(0xFFFFFF);

inline constexpr auto GAME_ACCENTS = per_game_look(&GameLook::accent);

inline ImU32 accent_of(GameId game) {
    return GAME_ACCENTS[index_of(game)];
}

}  // namespace vm::ui
