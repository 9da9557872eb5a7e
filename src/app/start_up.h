// The program's start: the window library's video started, games found, shared state filled,
// preview applied, manifest thread started (its curl waits for the first frame), the icon the
// build decoded taken, and the main thread handed to the runner with the program's fonts and
// pictures and the root view that main hands in.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "app/run_options.h"
#include "app/runner_state.h"
#include "engine/detection.h"
#include "engine/shared_state.h"

namespace vm::app {

inline constexpr const char* APP_ID = "vellmoor-halvane-patcher";
inline constexpr const char* WINDOW_TITLE = "Vellmoor Halvane Patcher — Équipe Vellmoor FR";
inline constexpr const char* PREVIEW_VARIABLE = "VM_PATCHER_PREVIEW";
inline constexpr const char* PREVIEW_GAME_FOLDER = "/home/joueur/Bureau/Vellmoor Quarn & Ostra";
inline constexpr const char* PREVIEW_RESULT_FOLDER = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR";
inline constexpr const char* FATAL_PREFIX = "Erreur fatale GUI : ";
// The longest the manifest fetch waits for the window's first frame before it starts curl.
inline constexpr std::chrono::milliseconds MANIFEST_FETCH_DELAY_LIMIT{250};

// Game 1 when its folder was found, else game 2, else the base game.
engine::GameId choose_selected_game(const engine::DetectedGames& detected);

// The start-up values of the shared state for these detected folders.
engine::SharedState initial_shared_state(const engine::DetectedGames& detected);

// Presets a page from the preview variable's value (null when unset). Values outside the table
// change nothing; the lock is not taken when the value is not readable text.
void apply_preview(const engine::StateRef& state, const char* value);

// The window icon, or null when it did not decode.
std::shared_ptr<const IconImage> window_icon();

RunOptions build_run_options(std::shared_ptr<const IconImage> icon);

// Every start-up step, each frame drawing root_view; the process's exit status: 1 after a fatal
// runner error, else 0.
int run_program(RootView root_view);

}  // namespace vm::app
