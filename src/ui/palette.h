// Every colour the pages paint, named after what it paints, and the per-game accents.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

#include "app/toolkit/layout.h"
#include "engine/game.h"
#include "ui/game_looks.h"

namespace vm::ui {

using toolkit::colour;

// The text inks step down in brightness: 0xF5F5FA, 0xA8A8B8, 0x707080.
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
inline constexpr ImU32 SHADOW = colour(0x000000);

// The shell: bars, central panel, window buttons, step indicator.
inline constexpr ImU32 BAR_FILL = colour(0x0A0A0E);
inline constexpr ImU32 BAR_STROKE = colour(0x1C1C24);
inline constexpr ImU32 CENTRAL_PANEL_FILL = colour(0x09090D);
inline constexpr ImU32 WINDOW_BUTTON_FILL = colour(0x121218);
inline constexpr ImU32 CLOSE_BUTTON_HOVERED_FILL = colour(0xCD2830);
// Darker than the hovered fill in every channel, so a press reads as a step down from 0xCD2830.
inline constexpr ImU32 CLOSE_BUTTON_PRESSED_FILL = colour(0x9B1923);
inline constexpr ImU32 MINIMISE_BUTTON_HOVERED_FILL = colour(0x262630);
inline constexpr ImU32 STEP_SEPARATOR_INK = colour(0x444454);

// The widgets, by state.
inline constexpr ImU32 OPTION_CARD_FILL = colour(0x0C0C11);
// Card fills brighten from rest over hover to selection: 0x0C0C11, 0x121219, 0x14141D.
inline constexpr ImU32 OPTION_CARD_HOVERED_FILL = colour(0x121219);
inline constexpr ImU32 OPTION_CARD_HOVERED_STROKE = colour(0x9494AA);
inline constexpr ImU32 OPTION_CARD_SELECTED_FILL = colour(0x14141D);
inline constexpr ImU32 OPTION_CARD_TITLE_INK = colour(0xD4D4E0);
inline constexpr ImU32 CONTROL_HOVERED_FILL = colour(0x1A1A24);
inline constexpr ImU32 CHECKBOX_DISABLED_FILL = colour(0x0C0C10);
inline constexpr ImU32 CHECKBOX_DISABLED_STROKE = colour(0x23232D);
inline constexpr ImU32 BUTTON_FILL = colour(0x0E0E15);
inline constexpr ImU32 BUTTON_HOVERED_FILL = colour(0x1C1C28);
inline constexpr ImU32 BUTTON_STROKE = colour(0xE1E1EE);
// Almost the resting fill, 0x0D0D11 against 0x0E0E15; the stroke, 0x2C2C36 instead of 0xE1E1EE, is
// what sets a disabled button apart.
inline constexpr ImU32 BUTTON_DISABLED_FILL = colour(0x0D0D11);
inline constexpr ImU32 BUTTON_DISABLED_STROKE = colour(0x2C2C36);
inline constexpr ImU32 BUTTON_DISABLED_INK = colour(0x5A5A68);
inline constexpr ImU32 BUTTON_DISABLED_HEART = colour(0x50505C);
inline constexpr ImU32 ICON_BUTTON_FILL = colour(0x101017);

// The same colour at another opacity.
constexpr ImU32 faded(ImU32 opaque, std::uint8_t alpha) {
    // Replaces the alpha bits and leaves the other channels as they are: with alpha in the top
    // byte, 0xFF112233 at 0x80 becomes 0x80112233. Fading twice keeps the last alpha, not the
    // product. The cast comes before the shift because a promoted int could not hold 0x80 shifted
    // by 24.
    return (opaque & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

// Built at compile time from the looks, so an accent is changed in its GameLook record and not
// here.
inline constexpr auto GAME_ACCENTS = per_game_look(&GameLook::accent);

inline ImU32 accent_of(engine::GameId game) {
    // There is no range check: game must be one of the enumerated games.
    return GAME_ACCENTS[engine::index_of(game)];
}

}  // namespace vm::ui
