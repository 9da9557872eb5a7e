// Every text of the wizard that more than one page shows: the per-game, per-screen and
// per-result tables.
#pragma once

#include <array>
#include <string_view>

#include "engine/game_records.h"
#include "ui/game_looks.h"

namespace vm::ui {

using vm::engine::GAME_TITLES;

inline constexpr auto GAME_CREDITS = per_game_look(&GameLook::credits);
inline constexpr auto EDITION_LABELS = per_game_look(&GameLook::edition_label);
// The same texts as the desktop entries' comments.
inline constexpr auto GAME_DESCRIPTIONS = engine::per_game(&engine::GameRecord::description);

// Indexed by Screen.
inline constexpr std::array<std::string_view, 5> SCREEN_TITLES = {
    "CHOISISSEZ VOTRE JEU", "CONFIGURATION DE L'INSTALLATION", "INSTALLATION EN COURS",
    "INSTALLATION TERMINÉE", "RAPPORT D'INSTALLATION"};

// Indexed by ResultKind.
inline constexpr std::array<std::string_view, 3> RESULT_TITLES = {
    "TRADUCTION INSTALLÉE AVEC SUCCÈS", "VOTRE JEU EST PRÊT", "VERSION ORIGINALE RÉTABLIE"};
inline constexpr std::array<std::string_view, 3> RESULT_STATUS_LINES = {
    "SAUVEGARDE PRÊTE", "STATUT : À JOUR", "STATUT : RESTAURÉ"};

inline constexpr std::array<std::string_view, 4> STEP_LABELS = {"1. Bibliothèque", "2. Options",
                                                                "3. Installation", "4. Terminé"};
inline constexpr std::string_view STEP_SEPARATOR = "›";

template <typename Table, typename Key>
constexpr std::string_view text_of(const Table& table, Key key) {
    return table[static_cast<std::size_t>(key)];
}

}  // namespace vm::ui
