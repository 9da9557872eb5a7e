// How each game looks in the wizard, in one record per game; the per-game colour and text tables
// of the pages (GAME_ACCENTS, GAME_CREDITS, EDITION_LABELS) are views of these records. What the
// game is, its title and description among it, is the engine's record.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "app/toolkit/layout.h"
#include "engine/game_records.h"

namespace vm::ui {

struct GameLook {
    engine::GameId id;
    ImU32 accent;  // the heart, the install-method cards and the buttons that act on the game
    std::string_view credits;
    std::string_view edition_label;
};

// In GameId order.
inline constexpr GameLook GAME_LOOKS[] = {
    {engine::GameId::Vellmoor, toolkit::colour(0xE83E4E), "Marrowby • Équipe Vellmoor FR",
     "Version Française v1.8"},
    {engine::GameId::Ostra, toolkit::colour(0xEEC852), "Tazel • Trad. & Dev FR",
     "Traduction Intégrale FR"},
    {engine::GameId::QuarnOstra, toolkit::colour(0xEB5C5C), "Ormund & Dravik • FR",
     "Traduction Intégrale FR"},
};

static_assert(std::size(GAME_LOOKS) == engine::GAME_COUNT, "every GameId needs its look");
static_assert(
    [] {
        for (std::size_t i = 0; i < engine::GAME_COUNT; ++i) {
            if (engine::index_of(GAME_LOOKS[i].id) != i)
                return false;
        }
        return true;
    }(),
    "the looks follow GameId order");

constexpr const GameLook& game_look(engine::GameId game) {
    return GAME_LOOKS[engine::index_of(game)];
}

// A per-game table read out of the looks, indexed by GameId.
template <typename Field>
constexpr auto per_game_look(Field GameLook::*field) {
    std::array<Field, engine::GAME_COUNT> table{};
    for (std::size_t i = 0; i < engine::GAME_COUNT; ++i)
        table[i] = GAME_LOOKS[i].*field;
    return table;
}

}  // namespace vm::ui
